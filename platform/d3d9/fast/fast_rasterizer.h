// The fast rasterizer: draws are set up and binned into 64 x 64 screen tiles
// as they arrive, in batches of a few thousand triangles; a pool of workers
// rasterizes each batch's tiles in parallel while the application goes on
// drawing, each tile applying its clears and triangles in submission order,
// so the result is the reference rasterizer's to the byte. finish() waits
// for the last batch.
#pragma once

#include "platform/d3d9/rasterizer.h"

#include <memory>

namespace velmora::fast {

// threads <= 0: one worker per hardware thread.
std::unique_ptr<d3d9::Rasterizer> createFastRasterizer(const d3d9::RenderTarget& target, int threads);

}  // namespace velmora::fast

// The fast rasterizer: draws are set up and binned into 64 x 64 screen tiles
// as they arrive; finish() has a pool of workers rasterize the tiles in
// parallel, each tile applying its clears and triangles in submission order,
// so the result is the reference rasterizer's to the byte.
#pragma once

#include "platform/d3d9/rasterizer.h"

#include <memory>

namespace velmora::fast {

// threads <= 0: one worker per hardware thread.
std::unique_ptr<d3d9::Rasterizer> createFastRasterizer(const d3d9::RenderTarget& target, int threads);

}  // namespace velmora::fast

// The fast rasterizer: the device's thread only fetches each draw's
// triangles, in batches of a few thousand; a pool of workers sets each batch
// up with the shared rules, bins it into 128 x 128 screen tiles and
// rasterizes the tiles in parallel while the application goes on drawing.
// Each tile applies its clears and triangles in submission order, so the
// result is the reference rasterizer's to the byte. finish() waits for all.
#pragma once

#include "rasterizer.h"

#include <memory>

namespace velmora::fast {

// threads <= 0: one worker per hardware thread.
std::unique_ptr<d3d9::Rasterizer> createFastRasterizer(const d3d9::RenderTarget& target, int threads);

}  // namespace velmora::fast

// The rasterizers that do their work at once, on the calling thread: the
// reference one, which defines every pixel, and the null one, which draws
// nothing. Both capture a frame by copying the whole target.
#pragma once

#include "rasterizer.h"

#include <memory>

namespace velmora::d3d9 {

// The straightforward implementation of pixel_rules.h: one pixel at a time,
// on the calling thread, at once.
std::unique_ptr<Rasterizer> createReferenceRasterizer(const RenderTarget& target);

// Accepts everything and draws nothing (--device null): measures the cost of
// the program around the rasterizer. Captures copy the untouched target.
std::unique_ptr<Rasterizer> createNullRasterizer(const RenderTarget& target);

// Copies the whole target into `frame` (tight rows).
void copyTarget(const RenderTarget& target, uint32_t* frame);

}  // namespace velmora::d3d9

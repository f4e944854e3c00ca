// Rasterizer tests and benchmarks: a back buffer to draw into, and textures
// of random texels.
#pragma once

#include "rasterizer.h"
#include "texels.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace velmora::d3d9 {

// width x height pixels, all `background` to begin with, and the render
// target over them. Not copied: the target points into the pixels.
struct Canvas {
    Canvas(int width, int height, uint32_t background);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(target.width) + size_t(x)]; }

    std::vector<uint32_t> pixels;
    RenderTarget target;
};

// A width x height texture of random texels, with its full mip chain or
// only level 0; every third texel of a level is opaque, the others of any
// alpha.
std::shared_ptr<TexelStorage> randomTexture(std::mt19937& rng, int width, int height, bool chain);

}  // namespace velmora::d3d9

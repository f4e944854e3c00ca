/*
 * Sets up the memory that rasterizer tests draw into and sample from, reached through raw
 * pointers.
 */
#include "canvas.h"

namespace velmora::d3d9 {

Canvas::Canvas(int width, int height, uint32_t background) : pixels(size_t(width) * size_t(height), background) {
    target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    target.width = width;
    target.height = height;
    // Four bytes a pixel and no padding: a 10-pixel row takes 40 bytes.
    target.pitch = width * 4;
}

std::shared_ptr<TexelStorage> randomTexture(std::mt19937& rng, int width, int height, bool chain) {
    auto texture = std::make_shared<TexelStorage>(width, height, chain ? fullChainLevels(width, height) : 1);
    for (int l = 0; l < texture->levelCount(); ++l)
        for (int k = 0; k < texture->level(l).width * texture->level(l).height; ++k) {
            uint32_t texel = rng();
            // Texels 0, 3, 6 and so on get alpha 255.
            if (k % 3 == 0) texel |= 0xFF000000u;
            texture->levelTexels(l)[k] = texel;
        }
    return texture;
}

}  // namespace velmora::d3d9

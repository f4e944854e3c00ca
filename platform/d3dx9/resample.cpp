// Power-of-two stretching and mip levels, in exact integer arithmetic so that
// every run and every machine produces the same texels.
#include "image.h"

#include <algorithm>
#include <utility>

namespace velmora::d3dx {
namespace {

// Where destination texel d samples the source along one axis: the lower
// source texel, its neighbour (the same texel at the far edge) and the weight
// of the neighbour in 1/256.
struct Tap {
    uint32_t near;
    uint32_t far;
    uint32_t weight;
};

// Texel centres map onto texel centres: source position (d + 0.5) * s / D - 0.5,
// rounded to 1/256 texel and clamped to the first and last centre.
std::vector<Tap> taps(uint32_t source, uint32_t destination) {
    std::vector<Tap> result(destination);
    const int64_t s = source;
    const int64_t D = destination;
    for (int64_t d = 0; d < D; ++d) {
        const int64_t scaled = (2 * d + 1) * s * 256 - D * 256;  // position x 256 x 2D
        int64_t position = scaled <= 0 ? 0 : (scaled + D) / (2 * D);
        position = std::min(position, (s - 1) * 256);
        const auto near = static_cast<uint32_t>(position >> 8);
        result[d] = {near, std::min(near + 1, source - 1), static_cast<uint32_t>(position & 255)};
    }
    return result;
}

}  // namespace

uint64_t loadingBytes(uint32_t width, uint32_t height) {
    uint64_t texels = uint64_t{width} * height;
    uint64_t levelWidth = powerOfTwoAtLeast(width), levelHeight = powerOfTwoAtLeast(height);
    texels += levelWidth * levelHeight;
    while (levelWidth > 1 || levelHeight > 1) {
        levelWidth = nextLevelSide(levelWidth);
        levelHeight = nextLevelSide(levelHeight);
        texels += levelWidth * levelHeight;
    }
    return texels * 4;
}

// Bilinear filter: each destination texel blends the 2 x 2 source texels
// around its centre with 8-bit weights per axis, rounded to nearest. Images
// are only ever enlarged here (to at most twice a side), so bilinear taps see
// every source texel and no box prefilter is needed.
Image resampleToPowerOfTwo(Image image) {
    if (isPowerOfTwo(image.width) && isPowerOfTwo(image.height)) return image;

    Image result;
    result.width = powerOfTwoAtLeast(image.width);
    result.height = powerOfTwoAtLeast(image.height);
    result.texels.resize(size_t{result.width} * result.height * 4);

    const std::vector<Tap> columns = taps(image.width, result.width);
    const std::vector<Tap> rows = taps(image.height, result.height);
    const size_t sourcePitch = size_t{image.width} * 4;
    uint8_t* out = result.texels.data();
    for (const Tap& row : rows) {
        const uint8_t* top = &image.texels[row.near * sourcePitch];
        const uint8_t* bottom = &image.texels[row.far * sourcePitch];
        const uint32_t wy = row.weight;
        for (const Tap& column : columns) {
            const uint32_t wx = column.weight;
            const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy);
            const uint32_t w10 = (256 - wx) * wy, w11 = wx * wy;
            const size_t a = column.near * 4, b = column.far * 4;
            for (size_t c = 0; c < 4; ++c) {
                const uint32_t sum = top[a + c] * w00 + top[b + c] * w01 + bottom[a + c] * w10 +
                                     bottom[b + c] * w11;
                *out++ = static_cast<uint8_t>((sum + 32768) >> 16);
            }
        }
    }
    return result;
}

// Box filter: the average of each 2 x 2 block, rounded to nearest. Along a
// side of 1 the block is 1 x 2 or 2 x 1 (only index 0 exists on that side);
// counting each of its texels twice gives exactly the rounded average of the
// two.
Image halveImage(const Image& image) {
    Image result;
    result.width = nextLevelSide(image.width);
    result.height = nextLevelSide(image.height);
    result.texels.resize(size_t{result.width} * result.height * 4);

    const size_t pitch = size_t{image.width} * 4;
    const size_t stepX = image.width > 1 ? 4 : 0;
    const size_t stepY = image.height > 1 ? pitch : 0;
    uint8_t* out = result.texels.data();
    for (uint32_t y = 0; y < result.height; ++y) {
        const uint8_t* row = &image.texels[2 * y * pitch];
        for (uint32_t x = 0; x < result.width; ++x) {
            const uint8_t* block = row + 2 * x * size_t{4};
            for (size_t c = 0; c < 4; ++c) {
                const uint32_t sum =
                    block[c] + block[stepX + c] + block[stepY + c] + block[stepX + stepY + c];
                *out++ = static_cast<uint8_t>((sum + 2) >> 2);
            }
        }
    }
    return result;
}

}  // namespace velmora::d3dx

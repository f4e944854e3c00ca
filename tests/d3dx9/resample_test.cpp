// Power-of-two stretching and mip levels: sizes, exact rounding and channel
// independence.
#include "image.h"

#include <gtest/gtest.h>

namespace velmora::d3dx {
namespace {

using Bytes = std::vector<uint8_t>;

Image imageOf(uint32_t width, uint32_t height, Bytes texels) { return Image{width, height, std::move(texels)}; }

// A row of texels whose four channels differ, so that a mixed-up channel shows.
Bytes distinctChannels(const std::vector<uint8_t>& values) {
    Bytes texels;
    for (uint8_t v : values) texels.insert(texels.end(), {v, uint8_t(255 - v), uint8_t(v / 2), 255});
    return texels;
}

TEST(PowerOfTwoAtLeast, RoundsUp) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1},  {1, 1},   {2, 2},     {3, 4},      {20, 32},
                                                   {30, 32}, {64, 64}, {65, 128}, {8191, 8192}, {8192, 8192}};
    for (auto [side, expected] : cases) EXPECT_EQ(powerOfTwoAtLeast(side), expected) << side;
}

TEST(Resample, LeavesPowerOfTwoImagesAlone) {
    const Bytes texels = distinctChannels({1, 2, 3, 4, 5, 6, 7, 8});
    const Image result = resampleToPowerOfTwo(imageOf(4, 2, texels));
    EXPECT_EQ(result.width, 4u);
    EXPECT_EQ(result.height, 2u);
    EXPECT_EQ(result.texels, texels);
}

// Destination centres (d + 0.5) * 3 / 4 - 0.5 = 0, 0.625, 1.375, 2 (clamped),
// weights 160/256 and 96/256. Blue 0, 100, 200 gives 62.5 -> 63 and 137.5 -> 138;
// green 255, 155, 55 gives 192.5 -> 193 and 117.5 -> 118; red 0, 50, 100 gives
// 31.25 -> 31 and 68.75 -> 69.
TEST(Resample, InterpolatesBetweenTexelCentresWithRounding) {
    const Bytes expected = {0, 255, 0, 255, 63, 193, 31, 255, 138, 118, 69, 255, 200, 55, 100, 255};
    const Image across = resampleToPowerOfTwo(imageOf(3, 1, distinctChannels({0, 100, 200})));
    EXPECT_EQ(across.width, 4u);
    EXPECT_EQ(across.height, 1u);
    EXPECT_EQ(across.texels, expected);

    const Image down = resampleToPowerOfTwo(imageOf(1, 3, distinctChannels({0, 100, 200})));
    EXPECT_EQ(down.width, 1u);
    EXPECT_EQ(down.height, 4u);
    EXPECT_EQ(down.texels, expected);
}

// Both axes at once: the texel at (1, 1) of 3 x 3 -> 4 x 4 blends the four
// top-left source texels with weights 96 x 96, 160 x 96, 96 x 160, 160 x 160.
TEST(Resample, BlendsBothAxes) {
    Bytes texels;
    for (uint8_t v : {0, 40, 0, 80, 200, 0, 0, 0, 0}) texels.insert(texels.end(), {v, v, v, v});
    const Image result = resampleToPowerOfTwo(imageOf(3, 3, texels));
    ASSERT_EQ(result.texels.size(), 4u * 4 * 4);
    // (40 x 160 x 96 + 80 x 96 x 160 + 200 x 160 x 160) / 65536 = 106.25
    EXPECT_EQ(result.texels[(1 * 4 + 1) * 4], 106);
    EXPECT_EQ(result.texels[0], 0);
}

// The weights of every tap sum to one, so a flat image stays flat at any
// size, up to the largest side.
TEST(Resample, KeepsFlatImagesFlat) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{20, 30}, {1, 5}, {7, 1}, {129, 3}, {D3DX_MAX_IMAGE_SIDE - 1, 1}};
    for (auto [width, height] : sizes) {
        Bytes texels;
        for (uint32_t i = 0; i < width * height; ++i) texels.insert(texels.end(), {255, 0, 17, 255});
        const Image result = resampleToPowerOfTwo(imageOf(width, height, texels));
        EXPECT_EQ(result.width, powerOfTwoAtLeast(width));
        EXPECT_EQ(result.height, powerOfTwoAtLeast(height));
        Bytes expected;
        for (uint32_t i = 0; i < result.width * result.height; ++i) expected.insert(expected.end(), {255, 0, 17, 255});
        EXPECT_EQ(result.texels, expected) << width << " x " << height;
    }
}

struct HalveCase {
    const char* name;
    Image source;
    Image expected;
};

const HalveCase kHalveCases[] = {
    // (0 + 1 + 1 + 1 + 2) / 4 rounds down to 1; (1 + 2 + 2 + 2 + 2) / 4 = 2.25 -> 2;
    // (2 + 2 + 3 + 3 + 2) / 4 = 2.5 rounds up to 3; 255s stay 255.
    {"square", imageOf(2, 2, {0, 1, 2, 255, 1, 2, 2, 255, 1, 2, 3, 255, 1, 2, 3, 255}),
     imageOf(1, 1, {1, 2, 3, 255})},
    // A side of 1: the average of two, 0.5 rounding up.
    {"row", imageOf(4, 1, {0, 10, 255, 1, 1, 11, 255, 2, 100, 0, 0, 0, 50, 1, 0, 255}),
     imageOf(2, 1, {1, 11, 255, 2, 75, 1, 0, 128})},
    {"column", imageOf(1, 4, {0, 10, 255, 1, 1, 11, 255, 2, 100, 0, 0, 0, 50, 1, 0, 255}),
     imageOf(1, 2, {1, 11, 255, 2, 75, 1, 0, 128})},
    // Blocks are taken from the right rows and columns.
    {"wide", imageOf(4, 2, {4, 4, 4, 4, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                            4, 4, 4, 4, 8, 8, 8, 8, 100, 100, 100, 100, 100, 100, 100, 100}),
     imageOf(2, 1, {6, 6, 6, 6, 50, 50, 50, 50})},
};

class Halve : public testing::TestWithParam<HalveCase> {};

TEST_P(Halve, AveragesBlocksWithRounding) {
    const Image result = halveImage(GetParam().source);
    EXPECT_EQ(result.width, GetParam().expected.width);
    EXPECT_EQ(result.height, GetParam().expected.height);
    EXPECT_EQ(result.texels, GetParam().expected.texels);
}

INSTANTIATE_TEST_SUITE_P(Mip, Halve, testing::ValuesIn(kHalveCases),
                         [](const testing::TestParamInfo<HalveCase>& info) { return std::string(info.param.name); });

TEST(Mip, ChainOfARectangleEndsAtOneByOne) {
    Image level = imageOf(32, 4, Bytes(32 * 4 * 4, 9));
    const std::pair<uint32_t, uint32_t> sizes[] = {{16, 2}, {8, 1}, {4, 1}, {2, 1}, {1, 1}};
    for (auto [width, height] : sizes) {
        level = halveImage(level);
        EXPECT_EQ(level.width, width);
        EXPECT_EQ(level.height, height);
        EXPECT_EQ(level.texels, Bytes(size_t{width} * height * 4, 9));
    }
}

}  // namespace
}  // namespace velmora::d3dx

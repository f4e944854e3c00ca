// Colour and vector layout and the two colour conversions.
#include "color.h"
#include "vector2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Pins the memory layout of Color, ColorF and Vector2 by copying their bytes out with memcpy, and
// checks the conversions from Color to ColorF and back. The colour constructors take red, green,
// blue, alpha, while a Color lies in memory as blue, green, red, alpha, so on a little-endian
// machine its raw word equals what toD3DColor returns. The tests share no state and can run in any
// order.
TEST(ColorTest, BytesAreBlueGreenRedAlpha) {
    const Color c(0x11, 0x22, 0x33, 0x44);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    uint32_t word;
    std::memcpy(&word, &c, 4);
    EXPECT_EQ(word, 0x44112233u);
}

TEST(ColorTest, ToD3DColorIsAlphaRedGreenBlue) {
    struct Case {
        Color color;
        uint32_t expected;
    };
    const Case cases[] = {
        {Color(0x11, 0x22, 0x33, 0x44), 0x44112233u},
        {Color(64, 128, 255, 255), 0xff4080ffu},
        {Color(0, 0, 0, 0), 0u},
        {Color(0xff, 0, 0, 0), 0x00ff0000u},
        {Color(0, 0, 0, 0xff), 0xff000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.toD3DColor(), c.expected) << std::hex << c.expected;
        uint32_t word;
        std::memcpy(&word, &c.color, 4);
        EXPECT_EQ(word, c.expected);
    }
}

TEST(ColorTest, CopyKeepsAllFourBytes) {
    const Color original(1, 2, 3, 4);
    Color copy = original;
    EXPECT_EQ(copy.toD3DColor(), original.toD3DColor());
    // Starts from other values, so a channel that the assignment missed would keep its 9.
    Color assigned(9, 9, 9, 9);
    assigned = original;
    EXPECT_EQ(assigned.toD3DColor(), 0x04010203u);
}

TEST(ColorTest, ToColorFDividesBy255PerChannel) {
    const ColorF f = Color(255, 0, 128, 1).toColorF();
    EXPECT_EQ(f.r, 1.0f);
    EXPECT_EQ(f.g, 0.0f);
    EXPECT_EQ(f.b, 0.50196081f);
    EXPECT_EQ(f.a, float(1.0 / 255.0));
}

TEST(ColorTest, EveryChannelValueSurvivesTheRoundTrip) {
    // Each channel takes all 256 byte values once over the loop; v + 77 wraps, so v = 179 gives 0.
    // Because toColor truncates, a quotient whose product with 255 fell just below v would come
    // back as v - 1 and fail here.
    for (int v = 0; v < 256; ++v) {
        // Different values per channel so that a swapped channel shows.
        const Color c(uint8_t(v), uint8_t(255 - v), uint8_t(v ^ 0x5a), uint8_t(v + 77));
        const Color back = c.toColorF().toColor();
        EXPECT_EQ(back.toD3DColor(), c.toD3DColor()) << "value " << v;
    }
}

TEST(ColorTest, ToColorTruncatesAndWraps) {
    struct Case {
        float value;
        uint8_t expected;
    };
    // toColor multiplies by 255, drops the fraction and keeps the low byte, without clamping: 1.5
    // gives 382.5, then 382, then 382 - 256 = 126. NaN and the infinities must give 0, which a
    // plain cast to an integer would not guarantee, since C++ leaves it undefined for them.
    const Case cases[] = {
        {0.0f, 0},     {1.0f, 255},   {0.5f, 127},  // truncated, not rounded to 128
        {0.999f, 254}, {1.5f, 126},                 // 382 keeps its low byte
        {-0.5f, 129},                               // -127 wraps
        {-0.001f, 0},                               // -0.255 truncates toward zero
        {2.0f, 254},                                // 510
        // Products beyond 32 bits keep their low byte too.
        {1e7f, 128},   {9e6f, 192},   {-9e6f, 64},  // 2550000000, 2295000000, -2295000000
        {3e38f, 0},                                 // a multiple of 256
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        const Color red = ColorF(c.value, 0.0f, 0.0f, 0.0f).toColor();
        EXPECT_EQ(red.r, c.expected) << "value " << c.value;
        const Color alpha = ColorF(0.0f, 0.0f, 0.0f, c.value).toColor();
        EXPECT_EQ(alpha.a, c.expected) << "value " << c.value;
    }
}

TEST(ColorTest, ToColorMapsEachChannel) {
    const Color c = ColorF(1.0f, 0.5f, 0.25f, 0.0f).toColor();
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 127);
    EXPECT_EQ(c.b, 63);
    EXPECT_EQ(c.a, 0);
    EXPECT_EQ(ColorF(0.5f, 0.5f, 0.5f, 0.5f).toColor().toD3DColor(), 0x7f7f7f7fu);
}

TEST(ColorFTest, MemoryOrderIsAlphaRedGreenBlue) {
    // Alpha is passed last but lies first: the floats run in the reverse order of a Color's bytes.
    const ColorF f(0.25f, 0.5f, 0.75f, 1.0f);
    float floats[4];
    std::memcpy(floats, &f, sizeof floats);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.25f);
    EXPECT_EQ(floats[2], 0.5f);
    EXPECT_EQ(floats[3], 0.75f);
}

TEST(Vector2Test, MemoryOrderIsXY) {
    const Vector2 v(3.5f, -2.0f);
    float floats[2];
    std::memcpy(floats, &v, sizeof floats);
    EXPECT_EQ(floats[0], 3.5f);
    EXPECT_EQ(floats[1], -2.0f);
    Vector2 w(0.0f, 0.0f);
    w = v;
    EXPECT_EQ(w.x, 3.5f);
    EXPECT_EQ(w.y, -2.0f);
}

}  // namespace

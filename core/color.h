// Colour types shared by every subsystem. `Color` is laid out byte for byte as
// a Direct3D colour (blue, green, red, alpha), so it can be written straight
// into vertices; `ColorF` is the same colour as four floats.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ColorF;

struct Color {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;

    // Leaves the bytes unset: large arrays of colours (the sprite table) are
    // only allocated, then filled.
    Color() = default;
    Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : b(blue), g(green), r(red), a(alpha) {}

    // 0xAARRGGBB; on a little-endian machine the same as the four bytes read as one word.
    uint32_t toD3DColor() const {
        return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }

    ColorF toColorF() const;
};

// Alpha comes first in memory although the constructor takes it last.
struct ColorF {
    float a;
    float r;
    float g;
    float b;

    ColorF() = default;
    ColorF(float red, float green, float blue, float alpha) : a(alpha), r(red), g(green), b(blue) {}

    Color toColor() const;
};

static_assert(sizeof(Color) == 4);
static_assert(std::is_trivially_default_constructible_v<Color> && std::is_trivially_copyable_v<Color>);
static_assert(offsetof(Color, b) == 0 && offsetof(Color, g) == 1 && offsetof(Color, r) == 2 &&
              offsetof(Color, a) == 3);
static_assert(sizeof(ColorF) == 16);
static_assert(std::is_trivially_default_constructible_v<ColorF> && std::is_trivially_copyable_v<ColorF>);
static_assert(offsetof(ColorF, a) == 0 && offsetof(ColorF, r) == 4 && offsetof(ColorF, g) == 8 &&
              offsetof(ColorF, b) == 12);

namespace color_detail {

inline float toUnit(uint8_t c) { return float(double(c) / 255.0); }

// Truncates toward zero and keeps the low byte: no clamping, so values outside
// 0..1 wrap (1.5 -> 382 -> 126). Products beyond 32 bits wrap the same way;
// NaN and infinities, which have no low byte, give 0.
inline uint8_t toByte(float f) {
    const double scaled = double(f) * 255.0;
    if (scaled > -2147483648.0 && scaled < 2147483648.0) return uint8_t(uint32_t(int32_t(scaled)) & 0xff);
    if (!std::isfinite(scaled)) return 0;
    return uint8_t(int64_t(std::fmod(std::trunc(scaled), 256.0)) & 0xff);
}

}  // namespace color_detail

inline ColorF Color::toColorF() const {
    return ColorF(color_detail::toUnit(r), color_detail::toUnit(g), color_detail::toUnit(b),
                  color_detail::toUnit(a));
}

inline Color ColorF::toColor() const {
    return Color(color_detail::toByte(r), color_detail::toByte(g), color_detail::toByte(b),
                 color_detail::toByte(a));
}

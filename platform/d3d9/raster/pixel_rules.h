// The rendering rules every rasterizer of the device follows, byte for byte.
// Triangle setup (setupTriangle, in triangle_setup.cpp) turns three vertices
// into integer edge functions, integer attribute planes and a texture lookup;
// everything after it is integer arithmetic on those, written here as small
// inline functions so that a faster rasterizer can call or mirror them. The
// prose version, with the tests that pin each rule, is docs/rasterizer.md.
#pragma once

#include "texels.h"

#include <d3d9.h>

#include <cmath>
#include <cstdint>

namespace velmora::d3d9 {

// ---- Vertices and state -----------------------------------------------------

// The 32-byte pre-transformed vertex (FVF 0x1C4) without its specular colour,
// which has no effect.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // 0xAARRGGBB
    float u, v;
};

// The states a draw is rendered with, taken from the device when the draw is
// issued. Defaults are those of a fresh device.
struct DrawState {
    DWORD cullMode = D3DCULL_CCW;
    bool alphaBlend = false;  // true: SRCALPHA / INVSRCALPHA, whatever the blend factors
    DWORD minFilter = D3DTEXF_POINT;
    DWORD magFilter = D3DTEXF_POINT;
    DWORD mipFilter = D3DTEXF_NONE;
};

// POINT and NONE pick the nearest texel; every other filter value is bilinear.
inline bool isPointFilter(DWORD filter) { return filter == D3DTEXF_POINT || filter == D3DTEXF_NONE; }

// ---- Positions ----------------------------------------------------------------

// Sub-pixel precision of positions.
inline constexpr int subpixelBits = 8;
inline constexpr int subpixelOne = 1 << subpixelBits;

// Positions beyond this many pixels from the origin (or not finite) drop the
// triangle; inside it every edge product fits comfortably in 64 bits.
inline constexpr float guardBand = 16384.0f;

// Rounding without the library's calls, which on x86-64 stay out of line
// unless the build may assume SSE4.1 and make the caller keep its vector
// registers in memory around each (a triangle's setup rounds a dozen times).
// Both give what std::nearbyint and std::floor give in the default rounding
// mode, which nothing here changes.

// x rounded to the nearest integer, ties to even, for |x| < 2^51 (a zero
// comes out positive): x + 1.5 * 2^52 lies where the doubles are the
// integers, so the addition rounds x, and taking 1.5 * 2^52 away is exact.
inline double nearestInteger(double x) {
    constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
    return (x + shift) - shift;
}

// floor(x) of an x that a float holds, its sign kept. From 2^23 up every
// float is an integer (and infinities and NaN come back as they are).
inline double roundDown(double x) {
    if (!(std::fabs(x) < 8388608.0)) return x;
    const double r = nearestInteger(x);
    return std::copysign(r > x ? r - 1 : r, x);
}

// Screen position in 24.8 fixed point, rounded to nearest, ties to even.
// The caller has checked the guard band.
inline int32_t snapToFixed(float f) {
    return int32_t(nearestInteger(double(f) * subpixelOne));
}

inline bool insideGuardBand(float f) { return std::fabs(f) <= guardBand; }

// ---- Coverage -------------------------------------------------------------------

// E(px, py) = a * px + b * py + c at the centre of pixel (px, py), which lies at
// integer screen coordinates. The top-left rule is folded into c, so a pixel
// is covered exactly when E >= 0 for all three edges of its triangle.
struct EdgeFunction {
    int64_t a = 0, b = 0, c = 0;

    int64_t at(int px, int py) const { return a * px + b * py + c; }
};

// Edge from (ax, ay) to (bx, by), fixed-point coordinates, of a triangle whose
// vertices run clockwise on the screen (y down), so its inside is E > 0.
// A top edge (horizontal, running right) and a left edge (running up) also own
// the centres that lie exactly on them.
inline EdgeFunction makeEdge(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t dx = int64_t(bx) - ax;
    const int64_t dy = int64_t(by) - ay;
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    EdgeFunction e;
    e.a = -dy * subpixelOne;
    e.b = dx * subpixelOne;
    e.c = dy * ax - dx * ay - (topLeft ? 0 : 1);
    return e;
}

// ---- Attributes -------------------------------------------------------------------

// Attribute planes carry 32 fractional bits: a colour channel of 255 is
// 255 << 32, a texture coordinate of 1.0 is 1 << 32.
inline constexpr int planeBits = 32;

// A(px, py) = c + cx * px + cy * py, exact in 64 bits for every pixel of a
// render target up to 8192 x 8192, so any order of evaluation (per pixel,
// stepped along a row, per tile) gives the same integer.
struct AttributePlane {
    int64_t c = 0, cx = 0, cy = 0;

    int64_t at(int px, int py) const { return c + cx * px + cy * py; }
};

// Double-precision plane, used only for the perspective-correct case.
struct FloatPlane {
    double c = 0, cx = 0, cy = 0;

    double at(int px, int py) const { return c + cx * px + cy * py; }
};

// Which texels a triangle reads: level0 alone, or level0 and level1 blended
// with weight `fraction` / 256 on level1.
struct TextureLookup {
    int level0 = 0;
    int level1 = 0;
    int fraction = 0;  // 0..255
    bool bilinear = false;
};

struct TriangleSetup {
    EdgeFunction edges[3];
    int minX = 0, minY = 0, maxX = -1, maxY = -1;  // inclusive pixel bounds, clipped to the target

    // Affine case (all three rhw equal): integer planes.
    bool perspective = false;
    AttributePlane colour[4];  // blue, green, red, alpha
    AttributePlane u, v;
    // Perspective case: q = rhw and the products attribute * rhw.
    FloatPlane q;
    FloatPlane colourQ[4];
    FloatPlane uQ, vQ;

    TextureLookup lookup;
};

// Builds the setup of one triangle for a width x height target. Returns false
// when the triangle draws nothing: culled, zero area, outside the guard band
// or not overlapping the target. `texture` may be null (no texture bound).
bool setupTriangle(const ScreenVertex vertices[3], const DrawState& state, const TexelStorage* texture,
                   int targetWidth, int targetHeight, TriangleSetup& setup);

// What a flat triangle (one diffuse colour, no perspective) read through a
// bilinear lookup needs of its setup, which is TriangleSetup's for the same
// triangle: edges, bounds, texture planes and lookup, the diffuse colour that
// every colour plane is constant at, and the snapped positions in submission
// order (clockwise when their signed area is positive).
struct FlatTriangleSetup {
    EdgeFunction edges[3];
    int minX, minY, maxX, maxY;
    AttributePlane u, v;
    TextureLookup lookup;
    uint32_t diffuse;
    int32_t x[3], y[3];
    bool clockwise;
};

enum class FlatSetup {
    general,  // not flat or not bilinear: setupTriangle sets it up
    nothing,  // draws nothing (setupTriangle returns false)
    flat,     // set up
};

// setupTriangle cut down to flat, bilinear triangles, for the rasterizers
// that draw those apart: the setup of every other triangle is left to
// setupTriangle, and what it fills is what setupTriangle gives.
FlatSetup setupFlatTriangle(const ScreenVertex vertices[3], const DrawState& state, const TexelStorage& texture,
                            int targetWidth, int targetHeight, FlatTriangleSetup& setup);

inline bool covers(const TriangleSetup& s, int px, int py) {
    return s.edges[0].at(px, py) >= 0 && s.edges[1].at(px, py) >= 0 && s.edges[2].at(px, py) >= 0;
}

// Attributes at one pixel centre.
struct Interpolants {
    uint32_t diffuse = 0;  // 0xAARRGGBB
    uint32_t u = 0, v = 0;  // fraction of the texture coordinate in 1/2^32 (wrap addressing)
};

inline uint32_t roundPlaneChannel(int64_t value) {
    const int64_t c = (value + (int64_t(1) << (planeBits - 1))) >> planeBits;
    return uint32_t(c < 0 ? 0 : c > 255 ? 255 : c);
}

inline uint32_t roundFloatChannel(double value) {
    const double c = std::floor(value + 0.5);
    return uint32_t(!(c > 0) ? 0 : c > 255 ? 255 : c);
}

// Wrapped coordinate in 1/2^32: floor(frac(t) * 2^32).
inline uint32_t wrapFloatCoordinate(double t) {
    if (!std::isfinite(t)) return 0;
    const double f = t - std::floor(t);
    const double scaled = std::floor(f * 4294967296.0);
    return scaled >= 4294967296.0 ? 0u : uint32_t(scaled);
}

inline Interpolants interpolate(const TriangleSetup& s, int px, int py) {
    Interpolants out;
    if (!s.perspective) {
        for (int i = 0; i < 4; ++i) out.diffuse |= roundPlaneChannel(s.colour[i].at(px, py)) << (8 * i);
        out.u = uint32_t(uint64_t(s.u.at(px, py)));  // low 32 bits: the coordinate modulo 1
        out.v = uint32_t(uint64_t(s.v.at(px, py)));
        return out;
    }
    const double q = s.q.at(px, py);
    for (int i = 0; i < 4; ++i) out.diffuse |= roundFloatChannel(s.colourQ[i].at(px, py) / q) << (8 * i);
    out.u = wrapFloatCoordinate(s.uQ.at(px, py) / q);
    out.v = wrapFloatCoordinate(s.vQ.at(px, py) / q);
    return out;
}

// ---- Sampling ---------------------------------------------------------------------

inline uint32_t channel(uint32_t colour, int i) { return (colour >> (8 * i)) & 0xFF; }

// Nearest texel: index floor(u * W), wrapped.
inline uint32_t samplePoint(const TexelStorage& texture, int levelIndex, uint32_t u, uint32_t v) {
    const TexelLevel& level = texture.level(levelIndex);
    const int x = int((uint64_t(u) * uint64_t(level.width)) >> 32);
    const int y = int((uint64_t(v) * uint64_t(level.height)) >> 32);
    return texture.levelTexels(levelIndex)[size_t(y) * size_t(level.width) + size_t(x)];
}

// Position u * W - 0.5 in 8 fractional bits (floor), as a texel index with
// wrap and the 8-bit weight of the next texel.
struct BilinearAxis {
    int i0, i1;
    uint32_t weight;  // 0..255, weight of i1
};

inline BilinearAxis bilinearAxis(uint32_t t, int size) {
    const int64_t s = int64_t((uint64_t(t) * uint64_t(size)) >> 24) - 128;
    int i0 = int(s >> 8);
    int i1 = i0 + 1;
    if (i0 < 0) i0 += size;
    if (i1 >= size) i1 -= size;
    return {i0, i1, uint32_t(s & 0xFF)};
}

// Bilinear filter: per channel (sum of texel x (256 - fu or fu) x (256 - fv or fv) + 32768) >> 16.
// The bilinear weighting of a 2 x 2 footprint (t10 right of t00, t01 below
// it), fu and fv the 8-bit weights of the right and lower texels, per channel
// rounded to nearest.
inline uint32_t weighFootprint(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
    const uint32_t w00 = (256 - fu) * (256 - fv);
    const uint32_t w10 = fu * (256 - fv);
    const uint32_t w01 = (256 - fu) * fv;
    const uint32_t w11 = fu * fv;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t sum = channel(t00, i) * w00 + channel(t10, i) * w10 + channel(t01, i) * w01 +
                             channel(t11, i) * w11;
        out |= ((sum + 32768) >> 16) << (8 * i);
    }
    return out;
}

inline uint32_t sampleBilinear(const TexelStorage& texture, int levelIndex, uint32_t u, uint32_t v) {
    const TexelLevel& level = texture.level(levelIndex);
    const uint32_t* texels = texture.levelTexels(levelIndex);
    const BilinearAxis x = bilinearAxis(u, level.width);
    const BilinearAxis y = bilinearAxis(v, level.height);
    const size_t w = size_t(level.width);
    const uint32_t t00 = texels[size_t(y.i0) * w + size_t(x.i0)];
    const uint32_t t10 = texels[size_t(y.i0) * w + size_t(x.i1)];
    const uint32_t t01 = texels[size_t(y.i1) * w + size_t(x.i0)];
    const uint32_t t11 = texels[size_t(y.i1) * w + size_t(x.i1)];
    return weighFootprint(t00, t10, t01, t11, x.weight, y.weight);
}

inline uint32_t sampleLevel(const TexelStorage& texture, int level, bool bilinear, uint32_t u, uint32_t v) {
    return bilinear ? sampleBilinear(texture, level, u, v) : samplePoint(texture, level, u, v);
}

// Blend of two mip levels: per channel (a x (256 - f) + b x f + 128) >> 8.
inline uint32_t mipBlend(uint32_t a, uint32_t b, uint32_t fraction) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= ((channel(a, i) * (256 - fraction) + channel(b, i) * fraction + 128) >> 8) << (8 * i);
    return out;
}

// The texel a pixel sees; no texture is opaque white.
inline uint32_t sampleTexture(const TexelStorage* texture, const TextureLookup& lookup, uint32_t u, uint32_t v) {
    if (!texture) return 0xFFFFFFFFu;
    const uint32_t a = sampleLevel(*texture, lookup.level0, lookup.bilinear, u, v);
    if (lookup.fraction == 0) return a;
    const uint32_t b = sampleLevel(*texture, lookup.level1, lookup.bilinear, u, v);
    return mipBlend(a, b, uint32_t(lookup.fraction));
}

// ---- Colour -------------------------------------------------------------------------

// Texture stage 0: colour and alpha are texel x diffuse, (t x d + 127) / 255.
inline uint32_t modulate(uint32_t texel, uint32_t diffuse) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= ((channel(texel, i) * channel(diffuse, i) + 127) / 255) << (8 * i);
    return out;
}

// SRCALPHA / INVSRCALPHA on every channel, alpha included:
// (s x a + d x (255 - a) + 127) / 255 with a the source alpha.
inline uint32_t blendSourceAlpha(uint32_t source, uint32_t destination) {
    const uint32_t a = channel(source, 3);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= ((channel(source, i) * a + channel(destination, i) * (255 - a) + 127) / 255) << (8 * i);
    return out;
}

// The new value of a covered pixel whose old value is `destination`.
inline uint32_t shadePixel(const TriangleSetup& s, const DrawState& state, const TexelStorage* texture, int px,
                           int py, uint32_t destination) {
    const Interpolants in = interpolate(s, px, py);
    const uint32_t colour = modulate(sampleTexture(texture, s.lookup, in.u, in.v), in.diffuse);
    return state.alphaBlend ? blendSourceAlpha(colour, destination) : colour;
}

}  // namespace velmora::d3d9

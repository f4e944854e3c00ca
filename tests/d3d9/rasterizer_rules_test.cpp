// The rendering rules, pinned with exact bytes on the reference rasterizer
// and on the shared setup. Expected values are worked out by hand in the
// comments, not recomputed with the code under test.
#include "immediate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "canvas.h"
#include "draw_command.h"

namespace velmora::d3d9 {
namespace {

constexpr uint32_t white = 0xFFFFFFFF;

// A canvas that the reference rasterizer draws into.
struct ReferenceCanvas : Canvas {
    explicit ReferenceCanvas(int width, int height, uint32_t background = 0xFF102030)
        : Canvas(width, height, background), rasterizer(createReferenceRasterizer(target)) {}

    std::unique_ptr<Rasterizer> rasterizer;
};

ScreenVertex vertex(float x, float y, float u, float v, uint32_t diffuse = white, float rhw = 0.5f) {
    return ScreenVertex{x, y, 0.0f, rhw, diffuse, u, v};
}

// The renderer's states: blending on, linear filters and mip blending.
DrawState spriteState() {
    DrawState s;
    s.alphaBlend = true;
    s.minFilter = s.magFilter = s.mipFilter = D3DTEXF_LINEAR;
    return s;
}

// The renderer's quad: corners top-left, top-right, bottom-right, bottom-left,
// triangles (0, 1, 2) and (2, 3, 0), texture coordinates 0..1 (or scaled).
TestDraw quad(float x0, float y0, float x1, float y1, const DrawState& state,
              std::shared_ptr<const TexelStorage> texture, uint32_t diffuse = white, float uMin = 0,
              float uMax = 1) {
    return makeDraw({vertex(x0, y0, uMin, 0, diffuse), vertex(x1, y0, uMax, 0, diffuse),
                     vertex(x1, y1, uMax, 1, diffuse), vertex(x0, y1, uMin, 1, diffuse)},
                    {0, 1, 2, 2, 3, 0}, state, std::move(texture));
}

std::shared_ptr<TexelStorage> texture(int width, int height, int levels,
                                      const std::function<uint32_t(int level, int x, int y)>& texel) {
    auto t = std::make_shared<TexelStorage>(width, height, levels);
    for (int l = 0; l < levels; ++l)
        for (int y = 0; y < t->level(l).height; ++y)
            for (int x = 0; x < t->level(l).width; ++x)
                t->levelTexels(l)[size_t(y) * size_t(t->level(l).width) + size_t(x)] = texel(l, x, y);
    return t;
}

// A distinct opaque colour per texel of level 0; other levels a colour that
// would show if the wrong level were read.
uint32_t patternTexel(int level, int x, int y) {
    return level == 0 ? 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x * 7 + y * 13) & 0xFF)
                      : 0xFFFF00FFu;
}

// ---- RasterizerRules ------------------------------------------------------------

// The 64 x 32 sprite at (100, 50), rotation 0, with the half-pixel offset of
// the quad writer: corners (68.5, 34.5) .. (132.5, 66.5). Pixel (69 + x, 35 + y)
// samples u*W - 0.5 = x exactly, so it shows texel (x, y) unchanged, under
// either filter; everything else keeps the background.
TEST(RasterizerRules, TexelExactQuadAtRotationZero) {
    for (DWORD filter : {DWORD(D3DTEXF_LINEAR), DWORD(D3DTEXF_POINT)}) {
        SCOPED_TRACE(filter);
        ReferenceCanvas canvas(200, 100);
        DrawState state = spriteState();
        state.minFilter = state.magFilter = filter;
        canvas.rasterizer->draw(quad(68.5f, 34.5f, 132.5f, 66.5f, state, texture(64, 32, 7, patternTexel)));
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside = x >= 69 && x < 69 + 64 && y >= 35 && y < 35 + 32;
                const uint32_t expected = inside ? patternTexel(0, x - 69, y - 35) : 0xFF102030u;
                if (canvas.at(x, y) != expected && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << canvas.at(x, y)
                                  << " expected " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A 2 x 1 texture, black then white, stretched over the 4 pixels 10..13 of
// row 5 (magnified twice). Point: texel floor(u*2). Linear: positions
// u*2 - 0.5 = -0.25, 0.25, 0.75, 1.25 blend the two texels (wrapping) with
// white weights 64, 64, 192, 192 out of 256: 255*64*256 + 32768 >> 16 = 64,
// 255*192*256 + 32768 >> 16 = 191.
TEST(RasterizerRules, PointAndLinearFilters) {
    const auto blackWhite = texture(2, 1, 1, [](int, int x, int) { return x == 0 ? 0xFF000000u : white; });
    struct Case {
        DWORD filter;
        uint32_t grey[4];
    } cases[] = {
        {D3DTEXF_POINT, {0, 0, 255, 255}},
        {D3DTEXF_NONE, {0, 0, 255, 255}},
        {D3DTEXF_LINEAR, {64, 64, 191, 191}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ReferenceCanvas canvas(20, 10);
        DrawState state;
        state.magFilter = c.filter;
        state.minFilter = D3DTEXF_POINT;  // would show if the minification filter were used
        canvas.rasterizer->draw(quad(9.5f, 4.5f, 13.5f, 5.5f, state, blackWhite));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(canvas.at(10 + i, 5), 0xFF000000u | c.grey[i] * 0x010101u) << "pixel " << i;
        EXPECT_EQ(canvas.at(9, 5), 0xFF102030u);
        EXPECT_EQ(canvas.at(14, 5), 0xFF102030u);
    }
}

// Coordinates outside 0..1 repeat the texture: with u from uMin to uMax over
// 64 pixels of an 8-texel-wide texture, pixel x shows texel floor(u*8) mod 8.
TEST(RasterizerRules, WrapAddressing) {
    const auto ramp = texture(8, 1, 1, [](int, int x, int) { return 0xFF000000u | uint32_t(x * 30); });
    struct Case {
        float uMin, uMax;
        int firstTexel;  // texel of pixel 0; one texel every 64 / (8 (uMax - uMin)) pixels
        int pixelsPerTexel;
    } cases[] = {
        {0.0f, 2.0f, 0, 4},   // twice across
        {-1.0f, 0.0f, 0, 8},  // one whole repeat to the left of 0
        {2.5f, 3.5f, 4, 8},   // starts half-way
        {-0.25f, 7.75f, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uMin);
        ReferenceCanvas canvas(64, 1);
        DrawState state;
        canvas.rasterizer->draw(quad(-0.5f, -0.5f, 63.5f, 0.5f, state, ramp, white, c.uMin, c.uMax));
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(canvas.at(x, 0), 0xFF000000u | uint32_t(((c.firstTexel + x / c.pixelsPerTexel) % 8) * 30))
                << "pixel " << x;
    }
}

// A 64 x 64 texture with a full chain, each level one colour (level 0 black,
// 1 white, 2 grey 0x40, the rest red), drawn as squares of several sizes.
// ρ = 64 / size: 64 -> λ 0 (magnification, level 0); 32 -> λ 1, level 1;
// 16 -> level 2; 48 -> λ = log2(4/3), 256λ = 106.25 -> levels 0 and 1 with
// weight 106: (255 * 106 + 128) >> 8 = 106; 24 -> 256λ = 362.25, levels 1 and
// 2 with weight 106: (255 * 150 + 64 * 106 + 128) >> 8 = 176; 58, just
// minified (ρ² = 1.22) -> 256λ = 36.4, levels 0 and 1 with weight 36:
// (255 * 36 + 128) >> 8 = 36.
TEST(RasterizerRules, MipSelectionOnScaledQuads) {
    const uint32_t levelColour[7] = {0xFF000000, white, 0xFF404040, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000,
                                     0xFFFF0000};
    const auto mipped = texture(64, 64, 7, [&](int level, int, int) { return levelColour[level]; });
    struct Case {
        float size;
        DWORD mipFilter;
        uint32_t expected;
    } cases[] = {
        {64, D3DTEXF_LINEAR, 0xFF000000}, {128, D3DTEXF_LINEAR, 0xFF000000}, {32, D3DTEXF_LINEAR, white},
        {16, D3DTEXF_LINEAR, 0xFF404040}, {48, D3DTEXF_LINEAR, 0xFF6A6A6A}, {24, D3DTEXF_LINEAR, 0xFFB0B0B0},
        {58, D3DTEXF_LINEAR, 0xFF242424},
        {48, D3DTEXF_POINT, 0xFF000000},  // nearest level to λ 0.41 is 0
        {24, D3DTEXF_POINT, white},       // nearest to λ 1.41 is 1
        {16, D3DTEXF_NONE, 0xFF000000},   // no mipmapping: level 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " mip " << c.mipFilter);
        ReferenceCanvas canvas(140, 140);
        DrawState state = spriteState();
        state.mipFilter = c.mipFilter;
        canvas.rasterizer->draw(quad(2.5f, 2.5f, 2.5f + c.size, 2.5f + c.size, state, mipped));
        for (int y = 3; y < 3 + int(c.size); ++y)
            for (int x = 3; x < 3 + int(c.size); ++x) ASSERT_EQ(canvas.at(x, y), c.expected) << x << "," << y;
    }
}

// No texture samples opaque white, so the pixel is the diffuse colour; blending
// then mixes it with the background by its alpha: diffuse (a 128, r 200, g 100,
// b 0) over (a 255, r 0, g 255, b 50) gives r (25600 + 127) / 255 = 100,
// g (12800 + 32385 + 127) / 255 = 177, b (6350 + 127) / 255 = 25,
// a (16384 + 32385 + 127) / 255 = 191. Blending off writes the diffuse as it is.
TEST(RasterizerRules, NoTextureBlendOnAndOff) {
    for (bool blend : {true, false}) {
        SCOPED_TRACE(blend);
        ReferenceCanvas canvas(8, 8, 0xFF00FF32);
        DrawState state = spriteState();
        state.alphaBlend = blend;
        canvas.rasterizer->draw(quad(1.5f, 1.5f, 5.5f, 5.5f, state, nullptr, 0x80C86400));
        EXPECT_EQ(canvas.at(3, 3), blend ? 0xBF64B119u : 0x80C86400u);
        EXPECT_EQ(canvas.at(0, 0), 0xFF00FF32u);
    }
}

// Texel 0x80808080 x diffuse 0xFF808080: colour (128 * 128 + 127) / 255 = 64,
// alpha (128 * 255 + 127) / 255 = 128; over white: (64 * 128 + 255 * 127 +
// 127) / 255 = 159, alpha 191.
TEST(RasterizerRules, ModulateThenBlendOverWhite) {
    ReferenceCanvas canvas(4, 4, white);
    const auto grey = texture(4, 4, 1, [](int, int, int) { return 0x80808080u; });
    canvas.rasterizer->draw(quad(-0.5f, -0.5f, 3.5f, 3.5f, spriteState(), grey, 0xFF808080));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, y), 0xBF9F9F9Fu);
}

// Draws keep their order: the second quad blends over the first.
TEST(RasterizerRules, LaterDrawsBlendOverEarlierOnes) {
    ReferenceCanvas canvas(4, 1, 0xFF000000);
    canvas.rasterizer->draw(quad(-0.5f, -0.5f, 3.5f, 0.5f, spriteState(), nullptr, 0xFFFF0000));
    canvas.rasterizer->draw(quad(-0.5f, -0.5f, 1.5f, 0.5f, spriteState(), nullptr, 0x800000FF));
    // red 255 * 127 / 255 -> (32385 + 127) / 255 = 127; blue (255 * 128 + 127) / 255 = 128
    EXPECT_EQ(canvas.at(0, 0), 0xBF7F0080u);
    EXPECT_EQ(canvas.at(2, 0), 0xFFFF0000u);
}

TEST(RasterizerRules, ClearSetsEveryPixel) {
    ReferenceCanvas canvas(5, 3);
    canvas.rasterizer->clear(0xFF4080FF);
    for (uint32_t p : canvas.pixels) EXPECT_EQ(p, 0xFF4080FFu);
}

// Equal attributes stay exact also on the perspective path.
TEST(RasterizerRules, PerspectiveKeepsConstantAttributes) {
    ReferenceCanvas canvas(16, 16);
    const TestDraw c = makeDraw({vertex(0, 0, 0, 0, 0xFF336699, 1.0f), vertex(16, 0, 0, 0, 0xFF336699, 0.25f),
                                 vertex(0, 16, 0, 0, 0xFF336699, 0.5f)},
                                {0, 1, 2}, DrawState{});
    canvas.rasterizer->draw(c);
    EXPECT_EQ(canvas.at(2, 2), 0xFF336699u);
    EXPECT_EQ(canvas.at(14, 14), 0xFF102030u);
}

// A vertex index beyond the buffer drops that triangle only.
TEST(RasterizerRules, TriangleWithVertexOutsideBufferIsSkipped) {
    ReferenceCanvas canvas(4, 4);
    const TestDraw c = makeDraw({vertex(-0.5f, -0.5f, 0, 0), vertex(3.5f, -0.5f, 0, 0), vertex(3.5f, 3.5f, 0, 0)},
                                {0, 1, 7, 0, 1, 2}, DrawState{});
    canvas.rasterizer->draw(c);
    EXPECT_EQ(canvas.at(3, 0), white);
    ScreenVertex out[3];
    EXPECT_FALSE(fetchTriangle(c, 0, out));
    EXPECT_TRUE(fetchTriangle(c, 1, out));
}

// ---- Coverage ---------------------------------------------------------------------

struct Triangle {
    ScreenVertex v[3];
};

// How many of the triangles cover each pixel of a w x h target.
std::vector<int> coverageCounts(const std::vector<Triangle>& triangles, int w, int h, DrawState state = {}) {
    std::vector<int> counts(size_t(w) * size_t(h), 0);
    for (const Triangle& t : triangles) {
        TriangleSetup s;
        if (!setupTriangle(t.v, state, nullptr, w, h, s)) continue;
        for (int y = s.minY; y <= s.maxY; ++y)
            for (int x = s.minX; x <= s.maxX; ++x)
                if (covers(s, x, y)) ++counts[size_t(y) * size_t(w) + size_t(x)];
    }
    return counts;
}

std::vector<Triangle> quadTriangles(float x0, float y0, float x1, float y1) {
    const ScreenVertex a = vertex(x0, y0, 0, 0), b = vertex(x1, y0, 0, 0), c = vertex(x1, y1, 0, 0),
                       d = vertex(x0, y1, 0, 0);
    return {{{a, b, c}}, {{c, d, a}}};
}

// Axis-aligned quads: a pixel is covered once exactly when x0 <= px < x1 and
// y0 <= py < y1 (the top and left edges own their centres, bottom and right
// do not), and never twice across the shared diagonal.
TEST(Coverage, QuadCoversEachPixelOnceWithTopLeftRule) {
    struct Case {
        float x0, y0, x1, y1;
    } cases[] = {
        {2, 3, 10, 7}, {2.5f, 3.5f, 10.5f, 7.5f}, {1.3f, 2.7f, 11.9f, 9.1f}, {0.75f, 0.25f, 3.75f, 12.25f},
        {-3, -2, 4, 5},  // partly outside the target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        const std::vector<int> counts = coverageCounts(quadTriangles(c.x0, c.y0, c.x1, c.y1), 16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int expected = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 ? 1 : 0;
                ASSERT_EQ(counts[size_t(y) * 16 + size_t(x)], expected) << x << "," << y;
            }
    }
}

// Meshes that tile a region without gaps: a fan around a fractional centre,
// the rotated sprite of the quad writer's worked example, and quads sharing
// edges at fractional positions. Every pixel is covered at most once, and
// the number of covered pixels equals the pixels of the same region drawn as
// one outline (the fan's hexagon as a whole is compared with its triangles
// drawn separately through the union of both halves).
TEST(Coverage, SharedEdgesNeverCoverTwiceNorLeaveGaps) {
    const ScreenVertex centre = vertex(20.37f, 19.81f, 0, 0);
    std::vector<Triangle> fan;
    const float ring[6][2] = {{20.37f, 5.13f}, {33.9f, 12.5f}, {33.1f, 27.77f},
                              {20.5f, 34.6f},  {6.25f, 27.5f}, {7.01f, 12.49f}};
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        fan.push_back({{centre, vertex(ring[i][0], ring[i][1], 0, 0), vertex(ring[j][0], ring[j][1], 0, 0)}});
    }
    // The same hexagon split differently: a fan from ring vertex 0.
    std::vector<Triangle> fromCorner;
    for (int i = 1; i < 5; ++i)
        fromCorner.push_back({{vertex(ring[0][0], ring[0][1], 0, 0), vertex(ring[i][0], ring[i][1], 0, 0),
                               vertex(ring[i + 1][0], ring[i + 1][1], 0, 0)}});
    const std::vector<int> a = coverageCounts(fan, 40, 40);
    const std::vector<int> b = coverageCounts(fromCorner, 40, 40);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_LE(a[i], 1) << "pixel " << i % 40 << "," << i / 40;
        ASSERT_EQ(a[i], b[i]) << "pixel " << i % 40 << "," << i / 40;  // the same pixels however it is split
    }

    // The rotated sprite (position (100, 50), rotation 0.5) moved near the origin.
    const float sprite[4][2] = {{80.0881653f - 60, 21.1170616f - 15}, {136.253448f - 60, 51.8002968f - 15},
                                {120.911835f - 60, 79.8829346f - 15}, {64.7465515f - 60, 49.1997032f - 15}};
    std::vector<Triangle> rotated = {
        {{vertex(sprite[0][0], sprite[0][1], 0, 0), vertex(sprite[1][0], sprite[1][1], 0, 0),
          vertex(sprite[2][0], sprite[2][1], 0, 0)}},
        {{vertex(sprite[2][0], sprite[2][1], 0, 0), vertex(sprite[3][0], sprite[3][1], 0, 0),
          vertex(sprite[0][0], sprite[0][1], 0, 0)}}};
    std::vector<Triangle> otherDiagonal = {
        {{vertex(sprite[0][0], sprite[0][1], 0, 0), vertex(sprite[1][0], sprite[1][1], 0, 0),
          vertex(sprite[3][0], sprite[3][1], 0, 0)}},
        {{vertex(sprite[1][0], sprite[1][1], 0, 0), vertex(sprite[2][0], sprite[2][1], 0, 0),
          vertex(sprite[3][0], sprite[3][1], 0, 0)}}};
    const std::vector<int> r = coverageCounts(rotated, 80, 70);
    const std::vector<int> o = coverageCounts(otherDiagonal, 80, 70);
    int covered = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_LE(r[i], 1);
        ASSERT_EQ(r[i], o[i]) << "pixel " << i % 80 << "," << i / 80;
        covered += r[i];
    }
    EXPECT_NEAR(covered, 64 * 32, 64);  // about the sprite's area

    // Side by side at x = 7.3 and stacked at y = 4.6.
    std::vector<Triangle> grid;
    for (auto q : {quadTriangles(1.1f, 1.2f, 7.3f, 4.6f), quadTriangles(7.3f, 1.2f, 12.8f, 4.6f),
                   quadTriangles(1.1f, 4.6f, 7.3f, 9.9f), quadTriangles(7.3f, 4.6f, 12.8f, 9.9f)})
        grid.insert(grid.end(), q.begin(), q.end());
    const std::vector<int> g = coverageCounts(grid, 16, 16);
    const std::vector<int> whole = coverageCounts(quadTriangles(1.1f, 1.2f, 12.8f, 9.9f), 16, 16);
    EXPECT_EQ(g, whole);
}

// Snapping to 1/256 pixel rounds to nearest with ties to even.
TEST(Coverage, SnapRoundsTiesToEven) {
    struct Case {
        float in;
        int32_t out;
    } cases[] = {
        {0.5f / 256, 0}, {1.5f / 256, 2}, {2.5f / 256, 2}, {-0.5f / 256, 0}, {-1.5f / 256, -2},
        {0.7f / 256, 1}, {10.25f, 2624}, {-3.0f, -768},
    };
    for (const Case& c : cases) EXPECT_EQ(snapToFixed(c.in), c.out) << c.in;
}

// The setup's own rounding gives what the library's gives (the default
// rounding mode): ties, the ends of its range, signs, and a spread of
// magnitudes. nearestInteger may turn a negative zero positive.
TEST(Coverage, RoundingAsTheLibraryRounds) {
    const double below51 = 2251799813685248.0 - 0.5;  // 2^51 - 1/2, a tie
    const double nearest[] = {0.0,  -0.0,  0.5,   1.5,    2.5,    -0.5,        -1.5,    -2.5,
                              0.49999999999999994, -0.49999999999999994, 3.0000000001, -7.9999999,
                              below51, -below51, below51 - 1, 1e15 + 0.5, -1e15 - 0.5, 123456789.75};
    for (double x : nearest) EXPECT_EQ(nearestInteger(x), std::nearbyint(x)) << x;
    const float down[] = {0.0f, -0.0f, 0.3f, -0.3f, 1.0f, -1.0f, -1.5f, 2.75f, -1e-30f, 8388607.5f, -8388607.5f,
                          8388608.0f, -8388609.0f, 1e30f, -1e30f, INFINITY, -INFINITY};
    for (float f : down) {
        EXPECT_EQ(roundDown(f), std::floor(double(f))) << f;
        EXPECT_EQ(std::signbit(roundDown(f)), std::signbit(std::floor(double(f)))) << f;
    }
    EXPECT_TRUE(std::isnan(roundDown(NAN)));
    std::mt19937_64 random(27);
    for (int i = 0; i < 100000; ++i) {
        const double x = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), i % 52);
        ASSERT_EQ(nearestInteger(x), std::nearbyint(x)) << x;
        const float f = float(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), i % 30));
        ASSERT_EQ(roundDown(f), std::floor(double(f))) << f;
    }
}

TEST(Coverage, ZeroAreaAndOffGuardBandDrawNothing) {
    const Triangle cases[] = {
        {{vertex(1, 1, 0, 0), vertex(5, 5, 0, 0), vertex(9, 9, 0, 0)}},                   // collinear
        {{vertex(1, 1, 0, 0), vertex(1.001f, 1, 0, 0), vertex(1, 1.001f, 0, 0)}},         // one point after snapping
        {{vertex(1, 1, 0, 0), vertex(1, 1, 0, 0), vertex(8, 3, 0, 0)}},                   // repeated vertex
        {{vertex(0, 0, 0, 0), vertex(40000, 0, 0, 0), vertex(0, 8, 0, 0)}},               // beyond the guard band
        {{vertex(0, 0, 0, 0), vertex(std::nanf(""), 0, 0, 0), vertex(0, 8, 0, 0)}},      // not a number
        {{vertex(20, 20, 0, 0), vertex(30, 20, 0, 0), vertex(20, 30, 0, 0)}},             // off the target
    };
    for (const Triangle& t : cases) {
        TriangleSetup s;
        EXPECT_FALSE(setupTriangle(t.v, DrawState{}, nullptr, 16, 16, s));
    }
}

// Clockwise (on the screen) is drawn unless CW culling; counter-clockwise only
// with D3DCULL_NONE (or CW); both windings cover the same pixels when drawn.
TEST(Coverage, CullModesAndWindings) {
    const ScreenVertex a = vertex(1.5f, 1.5f, 0, 0), b = vertex(12.5f, 2.5f, 0, 0), c = vertex(3.5f, 11.5f, 0, 0);
    const std::vector<Triangle> clockwise = {{{a, b, c}}};
    const std::vector<Triangle> counterClockwise = {{{a, c, b}}};
    struct Case {
        DWORD cull;
        bool drawsClockwise, drawsCounterClockwise;
    } cases[] = {
        {D3DCULL_CCW, true, false},
        {D3DCULL_CW, false, true},
        {D3DCULL_NONE, true, true},
    };
    const std::vector<int> reference = coverageCounts(clockwise, 16, 16);
    const std::vector<int> none(reference.size(), 0);
    ASSERT_NE(reference, none);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cull);
        DrawState state;
        state.cullMode = k.cull;
        EXPECT_EQ(coverageCounts(clockwise, 16, 16, state), k.drawsClockwise ? reference : none);
        EXPECT_EQ(coverageCounts(counterClockwise, 16, 16, state), k.drawsCounterClockwise ? reference : none);
    }
}

// ---- PixelArithmetic --------------------------------------------------------------

TEST(PixelArithmetic, ModulateRoundsByAdding127) {
    struct Case {
        uint32_t texel, diffuse, expected;
    } cases[] = {
        {0xFFFFFFFF, 0x12345678, 0x12345678},  // white keeps the diffuse
        {0x80808080, 0x80808080, 0x40404040},  // (16384 + 127) / 255 = 64
        {0x01010101, 0x7F808081, 0x00010101},  // (127 + 127) / 255 = 0, (128 + 127) / 255 = 1
        {0xC8C8C8C8, 0x64646464, 0x4E4E4E4E},  // (20000 + 127) / 255 = 78
        {0x00FF00FF, 0xFFFFFFFF, 0x00FF00FF},
    };
    for (const Case& c : cases) EXPECT_EQ(modulate(c.texel, c.diffuse), c.expected) << std::hex << c.texel;
}

TEST(PixelArithmetic, BlendMixesEveryChannelBySourceAlpha) {
    struct Case {
        uint32_t source, destination, expected;
    } cases[] = {
        {0x80C86400, 0xFF00FF32, 0xBF64B119},  // worked out in NoTextureBlendOnAndOff
        {0xFF123456, 0xFFABCDEF, 0xFF123456},  // opaque source replaces
        {0x00123456, 0x7FABCDEF, 0x7FABCDEF},  // transparent source keeps the destination
        {0x01FFFFFF, 0x00000000, 0x00010101},  // (255 + 127) / 255 = 1, alpha (1 + 127) / 255 = 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendSourceAlpha(c.source, c.destination), c.expected) << std::hex << c.source;
}

// 2 x 1 texture black, white. u = 0.375: position 0.75 - 0.5 = 0.25, weight
// 64 on white: (255 * 64 * 256 + 32768) >> 16 = 64. u = 0: position -0.5
// wraps to texel 1 with weight 128 on texel 0: exactly 128. u = 0.25: texel
// 0 exactly.
TEST(PixelArithmetic, BilinearWeightsAndWrap) {
    const auto t = texture(2, 1, 1, [](int, int x, int) { return x == 0 ? 0xFF000000u : white; });
    struct Case {
        double u;
        uint32_t expected;
    } cases[] = {
        {0.375, 0xFF404040}, {0.0, 0xFF808080}, {0.25, 0xFF000000}, {0.75, white}, {0.875, 0xFFBFBFBF},
    };
    for (const Case& c : cases) {
        const uint32_t u = uint32_t(c.u * 4294967296.0);
        EXPECT_EQ(sampleBilinear(*t, 0, u, 0x80000000u), c.expected) << c.u;
    }
}

TEST(PixelArithmetic, MipBlendByEightBitFraction) {
    EXPECT_EQ(mipBlend(0xFF000000, 0xFFFFFFFF, 106), 0xFF6A6A6Au);  // (255 * 106 + 128) >> 8 = 106
    EXPECT_EQ(mipBlend(0x10203040, 0x10203040, 77), 0x10203040u);
    EXPECT_EQ(mipBlend(0x00000000, 0x000000FF, 1), 0x00000001u);    // (255 + 128) >> 8 = 1
}

}  // namespace
}  // namespace velmora::d3d9

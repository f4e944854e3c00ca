// The flat setup against the general one: for every triangle the flat setup
// takes, it must give exactly what setupTriangle gives (edges, bounds,
// texture planes, lookup, the constant colour) and the snapped corners; what
// it leaves to setupTriangle must be a triangle that is not flat or not
// bilinear; what it calls empty must be one setupTriangle drops. Checked on
// a table of shapes, states and textures, then on many random triangles.
#include "pixel_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velmora::d3d9 {
namespace {

constexpr int targetWidth = 800, targetHeight = 600;
// A filter value of none of the names: like every value but POINT and NONE, bilinear.
constexpr DWORD otherFilter = 3;

DrawState spriteState() {
    DrawState s;
    s.alphaBlend = true;
    s.minFilter = s.magFilter = s.mipFilter = D3DTEXF_LINEAR;
    return s;
}

ScreenVertex vertex(float x, float y, float u, float v, uint32_t diffuse = 0xC0FF8040u, float rhw = 0.5f) {
    return ScreenVertex{x, y, 0.0f, rhw, diffuse, u, v};
}

bool sameEdge(const EdgeFunction& a, const EdgeFunction& b) { return a.a == b.a && a.b == b.b && a.c == b.c; }
bool samePlane(const AttributePlane& a, const AttributePlane& b) { return a.c == b.c && a.cx == b.cx && a.cy == b.cy; }
bool sameLookup(const TextureLookup& a, const TextureLookup& b) {
    return a.level0 == b.level0 && a.level1 == b.level1 && a.fraction == b.fraction && a.bilinear == b.bilinear;
}

// The colour every colour plane of `s` is constant at, or false.
bool constantColour(const TriangleSetup& s, uint32_t& colour) {
    colour = 0;
    for (int i = 0; i < 4; ++i) {
        if (s.colour[i].cx != 0 || s.colour[i].cy != 0) return false;
        colour |= roundPlaneChannel(s.colour[i].c) << (8 * i);
    }
    return true;
}

// Runs both setups on one triangle and checks that they agree; returns what
// the flat setup made of it.
FlatSetup compareSetups(const ScreenVertex v[3], const DrawState& state, const TexelStorage& texture,
                        const std::string& what) {
    SCOPED_TRACE(what);
    FlatTriangleSetup flat;
    const FlatSetup kind = setupFlatTriangle(v, state, texture, targetWidth, targetHeight, flat);
    TriangleSetup general;
    const bool drawn = setupTriangle(v, state, &texture, targetWidth, targetHeight, general);
    uint32_t colour = 0;
    const bool flatAndBilinear = drawn && !general.perspective && general.lookup.bilinear &&
                                 v[0].diffuse == v[1].diffuse && v[1].diffuse == v[2].diffuse;
    switch (kind) {
        case FlatSetup::nothing:
            EXPECT_FALSE(drawn);
            break;
        case FlatSetup::general:
            EXPECT_FALSE(flatAndBilinear) << "a flat, bilinear triangle was left to the general setup";
            break;
        case FlatSetup::flat: {
            EXPECT_TRUE(drawn);
            EXPECT_FALSE(general.perspective);
            EXPECT_TRUE(constantColour(general, colour));
            EXPECT_EQ(flat.diffuse, colour);
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameEdge(flat.edges[i], general.edges[i])) << "edge " << i;
            EXPECT_EQ(flat.minX, general.minX);
            EXPECT_EQ(flat.minY, general.minY);
            EXPECT_EQ(flat.maxX, general.maxX);
            EXPECT_EQ(flat.maxY, general.maxY);
            EXPECT_TRUE(samePlane(flat.u, general.u));
            EXPECT_TRUE(samePlane(flat.v, general.v));
            EXPECT_TRUE(sameLookup(flat.lookup, general.lookup));
            int32_t x[3], y[3];
            for (int i = 0; i < 3; ++i) {
                x[i] = snapToFixed(v[i].x);
                y[i] = snapToFixed(v[i].y);
                EXPECT_EQ(flat.x[i], x[i]) << "corner " << i;
                EXPECT_EQ(flat.y[i], y[i]) << "corner " << i;
            }
            const int64_t area = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) -
                                 (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
            EXPECT_EQ(flat.clockwise, area > 0);
            break;
        }
    }
    return kind;
}

// A texture's sizes and levels are all the setup reads of it.
const TexelStorage& image() {
    static const TexelStorage t(32, 32, 6);
    return t;
}
const TexelStorage& atlas() {
    static const TexelStorage t(128, 128, 8);
    return t;
}
const TexelStorage& wideOneLevel() {
    static const TexelStorage t(64, 16, 1);
    return t;
}

struct Case {
    const char* name;
    std::vector<ScreenVertex> v;
    FlatSetup expected;
    DrawState state = spriteState();
    const TexelStorage* texture = &image();
};

DrawState withCull(DWORD cull) {
    DrawState s = spriteState();
    s.cullMode = cull;
    return s;
}
DrawState withFilters(DWORD min, DWORD mag, DWORD mip) {
    DrawState s = spriteState();
    s.minFilter = min;
    s.magFilter = mag;
    s.mipFilter = mip;
    return s;
}

// A sprite's corner k of 4 (clockwise from top-left), centre (cx, cy), half
// side h, turned by `angle`, texture coordinates from (u0, v0) over `part`.
ScreenVertex corner(float cx, float cy, float h, float angle, int k, float u0 = 0, float v0 = 0, float part = 1) {
    static const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
    const float s = std::sin(angle), c = std::cos(angle);
    const float x = dx[k] * h, y = dy[k] * h;
    return vertex(cx + c * x - s * y, cy + s * x + c * y, u0 + part * (dx[k] + 1) / 2, v0 + part * (dy[k] + 1) / 2);
}

std::vector<Case> cases() {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<Case> c;
    // Sprite shapes, both triangles of each, as the renderer draws them.
    for (float angle : {0.0f, 0.3f, 0.7853982f, 1.5707964f, 2.5f, 4.0f}) {
        for (float h : {8.0f, 16.0f, 40.0f}) {
            const ScreenVertex q[4] = {corner(400.5f, 300.5f, h, angle, 0), corner(400.5f, 300.5f, h, angle, 1),
                                       corner(400.5f, 300.5f, h, angle, 2), corner(400.5f, 300.5f, h, angle, 3)};
            c.push_back({"sprite, first triangle", {q[0], q[1], q[2]}, FlatSetup::flat});
            c.push_back({"sprite, second triangle", {q[2], q[3], q[0]}, FlatSetup::flat});
        }
    }
    // An atlas part, magnified and minified (two mip levels blended).
    c.push_back({"atlas part, magnified",
                 {corner(100, 100, 30, 0.2f, 0, 0.25f, 0.5f, 0.25f), corner(100, 100, 30, 0.2f, 1, 0.25f, 0.5f, 0.25f),
                  corner(100, 100, 30, 0.2f, 2, 0.25f, 0.5f, 0.25f)},
                 FlatSetup::flat, spriteState(), &atlas()});
    c.push_back({"atlas part, minified",
                 {corner(100, 100, 5, 1.2f, 0, 0.25f, 0.5f, 0.25f), corner(100, 100, 5, 1.2f, 1, 0.25f, 0.5f, 0.25f),
                  corner(100, 100, 5, 1.2f, 2, 0.25f, 0.5f, 0.25f)},
                 FlatSetup::flat, spriteState(), &atlas()});
    c.push_back({"minified beyond the last level",
                 {vertex(10, 10, 0, 0), vertex(12, 10, 40, 0), vertex(12, 12, 40, 40)}, FlatSetup::flat});
    c.push_back({"one level, minified", {vertex(10, 10, 0, 0), vertex(20, 10, 3, 0), vertex(20, 14, 3, 2)},
                 FlatSetup::flat, spriteState(), &wideOneLevel()});
    c.push_back({"nearest mip level", {vertex(10, 10, 0, 0), vertex(14, 10, 1, 0), vertex(14, 14, 1, 1)},
                 FlatSetup::flat, withFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT)});
    c.push_back({"no mip levels", {vertex(10, 10, 0, 0), vertex(14, 10, 1, 0), vertex(14, 14, 1, 1)},
                 FlatSetup::flat, withFilters(otherFilter, D3DTEXF_LINEAR, D3DTEXF_NONE)});
    // Tiny ones: covering one centre, and none.
    c.push_back({"one pixel", {vertex(9.6f, 9.6f, 0, 0), vertex(10.4f, 9.6f, 1, 0), vertex(10.4f, 10.4f, 1, 1)},
                 FlatSetup::flat});
    c.push_back({"between centres", {vertex(9.1f, 9.1f, 0, 0), vertex(9.9f, 9.1f, 1, 0), vertex(9.9f, 9.9f, 1, 1)},
                 FlatSetup::nothing});
    c.push_back({"a few pixels thin",
                 {vertex(0, 0, 0, 0), vertex(799, 3, 5, 0), vertex(799, 3.02f, 5, 9)}, FlatSetup::flat});
    // Huge, at the guard band and past it.
    c.push_back({"huge", {vertex(-16000, -16000, 0, 0), vertex(16000, -15000, 1, 0), vertex(300, 16000, 1, 1)},
                 FlatSetup::flat});
    c.push_back({"on the guard band",
                 {vertex(-16384, -16384, 0, 0), vertex(16384, -16384, 7, 0), vertex(16384, 16384, 7, 7)},
                 FlatSetup::flat});
    c.push_back({"past the guard band",
                 {vertex(-16384.5f, 0, 0, 0), vertex(500, 0, 1, 0), vertex(500, 500, 1, 1)}, FlatSetup::nothing});
    c.push_back({"not finite", {vertex(nan, 0, 0, 0), vertex(500, 0, 1, 0), vertex(500, 500, 1, 1)},
                 FlatSetup::nothing});
    c.push_back({"outside the target",
                 {vertex(-50, 10, 0, 0), vertex(-10, 10, 1, 0), vertex(-10, 50, 1, 1)}, FlatSetup::nothing});
    c.push_back({"below the target",
                 {vertex(10, 600.6f, 0, 0), vertex(50, 600.6f, 1, 0), vertex(50, 650, 1, 1)}, FlatSetup::nothing});
    // Degenerate: a line, a point, corners that snap together.
    c.push_back({"collinear", {vertex(10, 10, 0, 0), vertex(20, 20, 1, 0), vertex(30, 30, 1, 1)},
                 FlatSetup::nothing});
    c.push_back({"one point", {vertex(10, 10, 0, 0), vertex(10, 10, 1, 0), vertex(10, 10, 1, 1)},
                 FlatSetup::nothing});
    c.push_back({"snapped together",
                 {vertex(10, 10, 0, 0), vertex(10.001f, 10, 1, 0), vertex(10.001f, 30, 1, 1)}, FlatSetup::nothing});
    // Winding and culling.
    const std::vector<ScreenVertex> ccw = {vertex(10, 10, 0, 0), vertex(10, 40, 0, 1), vertex(40, 40, 1, 1)};
    c.push_back({"counter-clockwise, culled", ccw, FlatSetup::nothing});
    c.push_back({"counter-clockwise, no culling", ccw, FlatSetup::flat, withCull(D3DCULL_NONE)});
    c.push_back({"counter-clockwise, clockwise culled", ccw, FlatSetup::flat, withCull(D3DCULL_CW)});
    c.push_back({"clockwise, clockwise culled",
                 {vertex(10, 10, 0, 0), vertex(40, 40, 1, 1), vertex(10, 40, 0, 1)}, FlatSetup::nothing,
                 withCull(D3DCULL_CW)});
    // Texture coordinates far from zero, negative, not finite.
    c.push_back({"coordinates far out",
                 {vertex(10, 10, 1e6f, -3e5f), vertex(40, 10, 1e6f + 1, -3e5f), vertex(40, 40, 1e6f + 1, -3e5f + 1)},
                 FlatSetup::flat});
    c.push_back({"coordinates not finite",
                 {vertex(10, 10, nan, 0), vertex(40, 10, 1, inf), vertex(40, 40, 1, 1)}, FlatSetup::flat});
    // rhw: equal, or not all valid, is affine; valid and different is not.
    c.push_back({"rhw not valid",
                 {vertex(10, 10, 0, 0, 0xFFFFFFFFu, 0), vertex(40, 10, 1, 0, 0xFFFFFFFFu, -1),
                  vertex(40, 40, 1, 1, 0xFFFFFFFFu, nan)},
                 FlatSetup::flat});
    c.push_back({"perspective",
                 {vertex(10, 10, 0, 0, 0xFFFFFFFFu, 0.5f), vertex(40, 10, 1, 0, 0xFFFFFFFFu, 0.25f),
                  vertex(40, 40, 1, 1, 0xFFFFFFFFu, 0.5f)},
                 FlatSetup::general});
    c.push_back({"perspective, culled",
                 {vertex(10, 10, 0, 0, 0xFFFFFFFFu, 0.5f), vertex(10, 40, 0, 1, 0xFFFFFFFFu, 0.25f),
                  vertex(40, 40, 1, 1, 0xFFFFFFFFu, 0.5f)},
                 FlatSetup::general});
    // Colours that vary; filters that are not bilinear where they apply.
    c.push_back({"diffuse varies",
                 {vertex(10, 10, 0, 0, 0xFFFFFFFFu), vertex(40, 10, 1, 0, 0xFFFFFFFFu), vertex(40, 40, 1, 1, 0xFEFFFFFFu)},
                 FlatSetup::general});
    const std::vector<ScreenVertex> magnified = {vertex(10, 10, 0, 0), vertex(100, 10, 1, 0), vertex(100, 100, 1, 1)};
    const std::vector<ScreenVertex> minified = {vertex(10, 10, 0, 0), vertex(14, 10, 1, 0), vertex(14, 14, 1, 1)};
    c.push_back({"magnified, point", magnified, FlatSetup::general,
                 withFilters(D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR)});
    c.push_back({"magnified, minification point", magnified, FlatSetup::flat,
                 withFilters(D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR)});
    c.push_back({"minified, point", minified, FlatSetup::general,
                 withFilters(D3DTEXF_NONE, D3DTEXF_LINEAR, D3DTEXF_LINEAR)});
    c.push_back({"minified, magnification point", minified, FlatSetup::flat,
                 withFilters(D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR)});
    return c;
}

TEST(FlatSetup, TableOfTrianglesMatchesTheGeneralSetup) {
    for (const Case& c : cases()) {
        const ScreenVertex v[3] = {c.v[0], c.v[1], c.v[2]};
        EXPECT_EQ(compareSetups(v, c.state, *c.texture, c.name), c.expected) << c.name;
    }
}

// Sprite-like and arbitrary triangles, some past the guard band, with now
// and then a second colour, a second rhw or another state.
TEST(FlatSetup, RandomTrianglesMatchTheGeneralSetup) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0, 1);
    const DWORD filters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, otherFilter};
    const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    const TexelStorage* textures[] = {&image(), &atlas(), &wideOneLevel()};
    int flat = 0;
    for (int n = 0; n < 20000; ++n) {
        const bool sprite = n % 2 == 0;
        const float reach = n % 7 == 0 ? 17000.0f : 900.0f;
        ScreenVertex v[3];
        if (sprite) {
            const float h = 0.2f + unit(rng) * 60, angle = unit(rng) * 6.3f;
            const float cx = unit(rng) * 800, cy = unit(rng) * 600, u0 = float(int(unit(rng) * 4)) / 4;
            const int k = int(unit(rng) * 4);
            for (int i = 0; i < 3; ++i) v[i] = corner(cx, cy, h, angle, (k + i) % 4, u0, 0.5f, 0.25f);
        } else {
            for (ScreenVertex& p : v)
                p = vertex(unit(rng) * 2 * reach - reach + 400, unit(rng) * 2 * reach - reach + 300,
                           unit(rng) * 8 - 4, unit(rng) * 8 - 4);
        }
        if (unit(rng) < 0.1f) v[int(unit(rng) * 3)].diffuse ^= 1u << int(unit(rng) * 32);
        if (unit(rng) < 0.1f) v[int(unit(rng) * 3)].rhw = unit(rng);
        DrawState state = spriteState();
        if (unit(rng) < 0.3f) {
            state.minFilter = filters[int(unit(rng) * 4)];
            state.magFilter = filters[int(unit(rng) * 4)];
            state.mipFilter = filters[int(unit(rng) * 3)];
            state.cullMode = culls[int(unit(rng) * 3)];
        }
        const FlatSetup kind = compareSetups(v, state, *textures[n % 3], "random triangle " + std::to_string(n));
        flat += kind == FlatSetup::flat;
        if (HasFailure()) break;
    }
    // About half are flat; a run that took none would have shown nothing.
    EXPECT_GT(flat, 5000);
}

}  // namespace
}  // namespace velmora::d3d9

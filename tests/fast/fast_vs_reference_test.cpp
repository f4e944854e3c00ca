// The fast rasterizer must leave exactly the reference rasterizer's bytes:
// the same random scenes go through both, at several thread counts and with
// each pixel loop, and every pixel is compared.
#include "each_pixel_loop.h"
#include "fast_rasterizer.h"
#include "immediate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "canvas.h"
#include "draw_command.h"

using namespace velmora;
using namespace velmora::d3d9;

namespace {

// Pixels no draw reaches keep it, on both sides.
constexpr uint32_t background = 0xDEADBEEFu;

// A scene is a sequence of calls on a rasterizer; `between` marks where the
// device would finish pending work (a texture about to be written).
using Scene = std::function<void(Rasterizer&, const std::function<void()>& between)>;

void expectSameBytes(const Scene& scene, int width, int height, const char* what) {
    Canvas reference(width, height, background);
    auto ref = createReferenceRasterizer(reference.target);
    scene(*ref, [] {});
    for (int threads : {1, 2, 8}) {
        Canvas fastTarget(width, height, background);
        auto fast = fast::createFastRasterizer(fastTarget.target, threads);
        scene(*fast, [&] { fast->finish(); });
        fast->finish();
        for (size_t i = 0; i < reference.pixels.size(); ++i)
            ASSERT_EQ(fastTarget.pixels[i], reference.pixels[i])
                << what << ", " << threads << " threads, pixel (" << i % width << ", " << i / width << ")";
    }
}

ScreenVertex vertex(float x, float y, uint32_t diffuse, float u, float v, float rhw = 0.5f) {
    return {x, y, 0.0f, rhw, diffuse, u, v};
}

DrawState spriteState() {
    DrawState s;
    s.alphaBlend = true;
    s.minFilter = s.magFilter = s.mipFilter = D3DTEXF_LINEAR;
    return s;
}

// Rotated, scaled, tinted quads as the benchmark draws them, in batches.
void spriteQuads(std::mt19937& rng, std::vector<ScreenVertex>& out, int count, float maxX, float maxY,
                 float minSize, float maxSize, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    std::uniform_real_distribution<float> px(-20, maxX + 20), py(-20, maxY + 20), size(minSize, maxSize),
        angle(0, 6.28f);
    for (int i = 0; i < count; ++i) {
        const float cx = px(rng), cy = py(rng), hw = size(rng) / 2, hh = size(rng) / 2, a = angle(rng);
        const float s = std::sin(a), c = std::cos(a);
        const float v1x = s * hh - c * hw, v1y = -(s * hw) - c * hh;
        const float v2x = s * hh + c * hw, v2y = s * hw - c * hh;
        const uint32_t colour = (rng() & 0x00FFFFFFu) | (uint32_t(rng() % 256) << 24);
        const ScreenVertex q[4] = {vertex(cx + v1x, cy + v1y, colour, u0, v0), vertex(cx + v2x, cy + v2y, colour, u1, v0),
                                   vertex(cx - v1x, cy - v1y, colour, u1, v1), vertex(cx - v2x, cy - v2y, colour, u0, v1)};
        for (int k : {0, 1, 2, 2, 3, 0}) out.push_back(q[k]);
    }
}

// Every scene that goes through expectSameBytes runs with each pixel loop.
class FastRasterizerLoop : public EachPixelLoop {};

}  // namespace

TEST_P(FastRasterizerLoop, SpriteBatchesMatchTheReference) {
    std::mt19937 rng(1);
    auto atlas = randomTexture(rng, 128, 128, true);
    auto small = randomTexture(rng, 32, 32, true);
    std::vector<ScreenVertex> quads, atlasQuads;
    spriteQuads(rng, quads, 600, 300, 200, 1, 90);
    spriteQuads(rng, atlasQuads, 600, 300, 200, 8, 80, 0.25f, 0.5f, 0.5f, 0.75f);
    const Scene scene = [&](Rasterizer& r, const auto&) {
        r.clear(0xFF4080FFu);
        r.draw(makeTriangleList(quads, spriteState(), small));
        r.draw(makeTriangleList(atlasQuads, spriteState(), atlas));
    };
    expectSameBytes(scene, 300, 200, "sprites");
}

// One lone triangle ahead of the sprites shifts every pair by one, so that
// the batch's set-up parts, cut at even triangles, end halfway through a
// sprite: that sprite's triangles must still both be drawn, apart.
TEST_P(FastRasterizerLoop, SpritesCutBetweenSetUpPartsMatchTheReference) {
    std::mt19937 rng(3);
    auto texture = randomTexture(rng, 32, 32, true);
    std::vector<ScreenVertex> lone, quads;
    spriteQuads(rng, quads, 700, 200, 150, 4, 40);
    lone.assign(quads.begin(), quads.begin() + 3);
    const Scene scene = [&](Rasterizer& r, const auto&) {
        r.clear(0xFF102030u);
        r.draw(makeTriangleList(lone, spriteState(), texture));
        r.draw(makeTriangleList(quads, spriteState(), texture));
    };
    expectSameBytes(scene, 200, 150, "sprites cut between parts");
}

// Enough triangles for several batches, drawn over each other with blending,
// so that any tile drawn out of batch order changes the picture.
TEST_P(FastRasterizerLoop, BatchesKeepTheirOrderInEveryTile) {
    std::mt19937 rng(4);
    auto texture = randomTexture(rng, 16, 16, true);
    std::vector<std::vector<ScreenVertex>> draws(6);
    for (auto& d : draws) spriteQuads(rng, d, 1500, 160, 120, 2, 24);
    const Scene scene = [&](Rasterizer& r, const auto&) {
        r.clear(0xFF808080u);
        for (size_t i = 0; i < draws.size(); ++i) {
            r.draw(makeTriangleList(draws[i], spriteState(), texture));
            if (i == 3) r.clear(0xFF204060u);
        }
    };
    expectSameBytes(scene, 160, 120, "batches");
}

// Quads drawn as two triangles (v0, v1, v2) and (v2, v3, v0) whose corners lie
// exactly on pixel centres, in every orientation: where the shared diagonal
// ends on a centre, the two triangles' rules decide that pixel.
TEST_P(FastRasterizerLoop, QuadsWithCornersOnPixelCentresMatchTheReference) {
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> coordinate(2, 60), extent(-12, 12);
    std::vector<ScreenVertex> tris;
    for (int q = 0; q < 400; ++q) {
        const float cx = float(coordinate(rng)), cy = float(coordinate(rng));
        // A parallelogram around (cx, cy), corners on whole pixels.
        const float ax = float(extent(rng)), ay = float(extent(rng)), bx = float(extent(rng)), by = float(extent(rng));
        ScreenVertex c[4] = {vertex(cx - ax - bx, cy - ay - by, 0xFFFFFFFFu, 0, 0),
                             vertex(cx + ax - bx, cy + ay - by, 0xFFFFFFFFu, 1, 0),
                             vertex(cx + ax + bx, cy + ay + by, 0xFFFFFFFFu, 1, 1),
                             vertex(cx - ax + bx, cy - ay + by, 0xFFFFFFFFu, 0, 1)};
        for (int k : {0, 1, 2, 2, 3, 0}) tris.push_back(c[k]);
    }
    auto texture = randomTexture(rng, 8, 8, false);
    DrawState state = spriteState();
    state.cullMode = D3DCULL_CCW;
    const Scene scene = [&](Rasterizer& r, const auto&) {
        r.clear(0xFF000000u);
        r.draw(makeTriangleList(tris, state, texture));
    };
    expectSameBytes(scene, 64, 64, "quads on pixel centres");
}

// Sprite quads whose shape decides how they reach the filtered loop: one
// record with 32-bit row bounds, two lone triangles (a diagonal along a row,
// three edges on one side), or the general loop (bounds that leave 32 bits
// near the guard band). Each kind is a table row of corners in clockwise
// order, drawn as the benchmark draws sprites.
TEST_P(FastRasterizerLoop, SpriteQuadsOfEveryShapeMatchTheReference) {
    using Corners = std::array<std::array<float, 2>, 4>;
    std::mt19937 rng(14);
    std::uniform_real_distribution<float> unit(0, 1);
    const int width = 240, height = 300;
    const auto around = [&](float cx, float cy, float hw, float hh, float angle) {
        const float s = std::sin(angle), c = std::cos(angle);
        Corners q;
        const float dx[4] = {-hw, hw, hw, -hw}, dy[4] = {-hh, -hh, hh, hh};
        for (int i = 0; i < 4; ++i) q[size_t(i)] = {cx + c * dx[i] - s * dy[i], cy + s * dx[i] + c * dy[i]};
        return q;
    };
    const auto x = [&] { return unit(rng) * (width + 40) - 20; };
    const auto y = [&] { return unit(rng) * (height + 40) - 20; };
    struct Kind {
        const char* name;
        std::function<Corners()> corners;
        bool mapped = false;  // coordinates from the position rather than the corners
    };
    const Kind kinds[] = {
        {"rotated", [&] { return around(x(), y(), 4 + unit(rng) * 40, 4 + unit(rng) * 40, unit(rng) * 6.3f); }},
        // Edges along rows and columns, on and off pixel centres and tile rows.
        {"axis-aligned",
         [&] {
             const float half = (rng() % 2) ? 0.5f : 0.0f;
             return around(float(rng() % width) + half, float(16 * (rng() % 12)) + half, float(1 + rng() % 30),
                           float(1 + rng() % 30), float(rng() % 4) * 1.5707964f);
         }},
        {"tiny", [&] { return around(x(), y(), unit(rng) * 1.5f, unit(rng) * 1.5f, unit(rng) * 6.3f); }},
        // The diagonal from the first corner to the third runs along a row
        // (coordinates as below).
        {"diagonal along a row",
         [&] {
             const float cx = x(), cy = float(int(y())) + 0.25f, w = 3 + unit(rng) * 30, h = 3 + unit(rng) * 30;
             return Corners{{{cx - w, cy}, {cx, cy - h}, {cx + w, cy}, {cx + unit(rng) * 4, cy + h}}};
         },
         true},
        // Three of its edges bound rows on the left; coordinates mapped from
        // the position, so that both triangles take the same mip levels and
        // would join.
        {"three edges on a side",
         [&] {
             const float cx = x(), cy = y(), w = 5 + unit(rng) * 30;
             return Corners{{{cx, cy - w}, {cx + w * 0.2f, cy + w}, {cx - w * 1.5f, cy + w * 0.4f},
                             {cx - w * 1.2f, cy - w * 0.3f}}};
         },
         true},
        // A top edge across the guard band that climbs 1/256 or 2/256 of a
        // pixel: down the target's rows its bound moves by more than 32 bits
        // hold, while the sprite still covers whole rows there.
        {"across the guard band",
         [&] {
             const float band = 16000, top = unit(rng) * 10, tilt = float(1 + rng() % 2) / 256;
             const float cx = unit(rng) * width;
             return Corners{{{-band, top}, {band, top + tilt}, {cx, float(height) - unit(rng) * 10},
                             {cx - 300, float(height) - 60}}};
         }},
        {"huge, rotated", [&] { return around(x(), y(), 2000 + unit(rng) * 12000, 5 + unit(rng) * 200, unit(rng) * 6.3f); }},
    };
    auto texture = randomTexture(rng, 32, 32, true);
    for (const Kind& kind : kinds) {
        std::vector<ScreenVertex> tris;
        for (int n = 0; n < 150; ++n) {
            const Corners q = kind.corners();
            const uint32_t colour = (rng() & 0x00FFFFFFu) | (uint32_t(128 + rng() % 128) << 24);
            const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
            for (int k : {0, 1, 2, 2, 3, 0}) {
                const float px = q[size_t(k)][0], py = q[size_t(k)][1];
                tris.push_back(vertex(px, py, colour, kind.mapped ? px / 32 : u[k], kind.mapped ? py / 32 : v[k]));
            }
        }
        const Scene scene = [&](Rasterizer& r, const auto&) {
            r.clear(0xFF204060u);
            r.draw(makeTriangleList(tris, spriteState(), texture));
        };
        expectSameBytes(scene, width, height, kind.name);
    }
}

TEST_P(FastRasterizerLoop, RandomTrianglesOfEveryShapeMatchTheReference) {
    std::mt19937 rng(2);
    std::vector<std::shared_ptr<TexelStorage>> textures = {
        nullptr, randomTexture(rng, 64, 64, true), randomTexture(rng, 16, 4, true), randomTexture(rng, 24, 10, true),
        randomTexture(rng, 1, 1, false)};
    const float huge = 16000.0f;
    struct Kind {
        const char* name;
        std::function<float(bool x)> coordinate;
        int width = 210, height = 150;
    };
    std::uniform_real_distribution<float> onScreen(-10, 210), far(-huge, huge);
    std::uniform_int_distribution<int> tileLine(0, 4);
    const Kind kinds[] = {
        {"medium", [&](bool) { return onScreen(rng); }},
        {"huge", [&](bool) { return far(rng); }},
        // Exactly on tile boundaries and pixel centres, so edges run along them.
        {"tile edges", [&](bool) { return float(tileLine(rng) * 64) + (rng() % 3 == 0 ? 0.5f : 0.0f); }},
        {"off screen", [&](bool x) { return (x ? 250.0f : 260.0f) + onScreen(rng); }},
        // Tiles are a whole row of a narrower target: a wide one has tiles
        // side by side, the boundary at 1024 inside the triangles.
        {"wide target",
         [&](bool x) {
             if (!x) return onScreen(rng) * 0.4f;
             return rng() % 3 == 0 ? 1024.0f : 900.0f + onScreen(rng);
         },
         1100, 80},
    };
    for (const Kind& kind : kinds) {
        std::vector<std::vector<ScreenVertex>> draws;
        std::vector<DrawState> states;
        std::vector<std::shared_ptr<TexelStorage>> drawTextures;
        for (int d = 0; d < 24; ++d) {
            std::vector<ScreenVertex> tris;
            for (int t = 0; t < 20; ++t) {
                const float x0 = kind.coordinate(true), y0 = kind.coordinate(false);
                for (int k = 0; k < 3; ++k) {
                    float x = kind.coordinate(true), y = kind.coordinate(false);
                    if (t % 5 == 0) {  // slivers: nearly collinear with the first vertex
                        x = x0 + (x - x0) * (k == 2 ? 1.001f : 1.0f);
                        y = y0 + (y - y0) * (k == 2 ? 0.999f : 1.0f);
                    }
                    if (t % 7 == 0) {  // tiny
                        x = x0 + float(int(rng() % 5)) * 0.25f;
                        y = y0 + float(int(rng() % 5)) * 0.25f;
                    }
                    const float rhw = d % 6 == 5 ? 0.2f + float(rng() % 100) / 100.0f : 0.5f;
                    const float u = float(int(rng() % 800) - 400) / 100.0f, v = float(int(rng() % 800) - 400) / 100.0f;
                    tris.push_back(vertex(x, y, d % 3 == 0 ? uint32_t(rng()) : 0xC0A08060u, u, v, rhw));
                }
            }
            DrawState s;
            s.cullMode = d % 4 == 0 ? D3DCULL_CCW : d % 4 == 1 ? D3DCULL_CW : D3DCULL_NONE;
            s.alphaBlend = d % 2 == 0;
            const DWORD filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR};
            s.minFilter = filters[rng() % 2];
            s.magFilter = filters[rng() % 2];
            s.mipFilter = d % 5 == 0 ? D3DTEXF_NONE : d % 5 == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
            draws.push_back(std::move(tris));
            states.push_back(s);
            drawTextures.push_back(textures[size_t(d) % textures.size()]);
        }
        const Scene scene = [&](Rasterizer& r, const auto&) {
            r.clear(0xFF102030u);
            for (size_t d = 0; d < draws.size(); ++d) {
                r.draw(makeTriangleList(draws[d], states[d], drawTextures[d]));
                if (d == 11) r.clear(0x80FFFFFFu);  // a clear in the middle of the work
            }
        };
        expectSameBytes(scene, kind.width, kind.height, kind.name);
    }
}

TEST_P(FastRasterizerLoop, TexturesWrittenBetweenDrawsAreSampledAsTheyAreAtEachDraw) {
    std::mt19937 rng(3);
    auto texture = randomTexture(rng, 32, 32, true);
    const auto original = *texture;
    std::vector<ScreenVertex> first, second;
    spriteQuads(rng, first, 40, 130, 130, 20, 60);
    spriteQuads(rng, second, 40, 130, 130, 20, 60);
    const Scene scene = [&](Rasterizer& r, const std::function<void()>& between) {
        *texture = original;
        r.clear(0xFF000000u);
        r.draw(makeTriangleList(first, spriteState(), texture));
        between();  // the device finishes queued work before a texture lock
        for (int l = 0; l < texture->levelCount(); ++l)
            for (int k = 0; k < texture->level(l).width * texture->level(l).height; ++k)
                texture->levelTexels(l)[k] ^= 0x00FF00FFu;
        r.draw(makeTriangleList(second, spriteState(), texture));
    };
    expectSameBytes(scene, 130, 130, "texture written between draws");
}

// Footprints live across frames: a texture rewritten between frames, one
// whose version changes while queued draws read it, and textures destroyed
// and replaced by new ones (likely at the same address) must all be sampled
// as they are at each draw.
TEST_P(FastRasterizerLoop, TexturesKeptAcrossFramesAreSampledAsTheyAreAtEachDraw) {
    std::mt19937 rng(8);
    auto kept = randomTexture(rng, 32, 32, true);
    const auto original = *kept;
    std::vector<ScreenVertex> first, second;
    spriteQuads(rng, first, 30, 100, 100, 20, 50);
    spriteQuads(rng, second, 30, 100, 100, 20, 50);
    const Scene scene = [&](Rasterizer& r, const std::function<void()>& between) {
        *kept = original;
        std::mt19937 replacements(9);
        for (int frame = 0; frame < 4; ++frame) {
            r.clear(0xFF000000u);
            r.draw(makeTriangleList(first, spriteState(), kept));
            if (frame == 1) kept->markChanged();  // same texels, new version, while queued work reads them
            auto replaced = randomTexture(replacements, 32, 32, true);
            r.draw(makeTriangleList(second, spriteState(), replaced));
            between();
            replaced.reset();
            if (frame == 2)
                for (int l = 0; l < kept->levelCount(); ++l)
                    for (int k = 0; k < kept->level(l).width * kept->level(l).height; ++k)
                        kept->levelTexels(l)[k] ^= 0x00FF00FFu;
        }
    };
    expectSameBytes(scene, 100, 100, "textures kept across frames");
}

// A texture rewritten every frame, where the batch that last drew it is
// done and recycled before the next rewrite (here: a frame without it comes
// between), is never written while queued work holds it, so the device has
// no reason to finish: the footprints built for the frames before must still
// be given back once no batch reads them, not kept until a finish.
TEST(FastRasterizer, FootprintCacheStaysFlatForATextureRewrittenEveryFrame) {
    Canvas t(64, 32, background);
    auto fast = fast::createFastRasterizer(t.target, 2);
    std::mt19937 rng(12);
    auto texture = randomTexture(rng, 16, 16, false);
    std::vector<ScreenVertex> sprite, other;
    spriteQuads(rng, sprite, 1, 64, 32, 8, 16);
    spriteQuads(rng, other, 1, 64, 32, 8, 16);
    std::vector<uint32_t> frame(t.pixels.size());
    const auto present = [&] { fast->captured(fast->capture(frame.data()), true); };
    size_t early = 0;
    for (int i = 0; i < 10000; ++i) {
        if (texture.use_count() > 1) fast->finish();  // as the device does before a lock that writes
        texture->levelTexels(0)[i % 256] ^= 0x00010101u;
        fast->clear(0xFF000000u);
        fast->draw(makeTriangleList(sprite, spriteState(), texture));
        present();
        fast->clear(0xFF000000u);
        fast->draw(makeTriangleList(other, spriteState(), nullptr));
        present();
        if (i == 99) early = fast::footprintCacheBytes(*fast);
    }
    EXPECT_GT(early, 0u);
    EXPECT_LE(fast::footprintCacheBytes(*fast), early) << "after 100 frames: " << early << " bytes";
}

// A draw whose last triangles all have a vertex outside the buffer: the
// texture must be let go by finish() like that of any other draw, also when
// the triangles inside the buffer fill whole batches (of 4096) and the
// skipped ones are left alone in the batch being filled. The triangles drawn
// still match the reference.
TEST_P(FastRasterizerLoop, DrawsSkippedForVerticesOutsideTheBufferLetTheirTextureGo) {
    const std::vector<ScreenVertex> vertices = {vertex(1, 1, 0x80FFFFFFu, 0, 0), vertex(9, 2, 0x80FFFFFFu, 1, 0),
                                                vertex(4, 9, 0x80FFFFFFu, 0, 1)};
    for (int inside : {0, 1, 4095, 4096, 8192}) {
        std::vector<uint16_t> indices;
        for (int i = 0; i < inside; ++i) indices.insert(indices.end(), {0, 1, 2});
        for (int i = 0; i < 10; ++i) indices.insert(indices.end(), {5, 6, 7});
        const Scene scene = [&](Rasterizer& r, const std::function<void()>&) {
            std::mt19937 rng(13);
            auto texture = randomTexture(rng, 16, 16, true);
            r.draw(makeDraw(vertices, indices, spriteState(), texture));
            r.finish();
            EXPECT_EQ(texture.use_count(), 1) << r.description() << ", " << inside << " triangles inside";
        };
        expectSameBytes(scene, 12, 12, "draw ending in skipped triangles");
    }
}

VELMORA_EACH_PIXEL_LOOP(FastRasterizerLoop);

TEST(FastRasterizer, NamesItselfWithItsThreadCount) {
    Canvas t(8, 8, background);
    EXPECT_EQ(fast::createFastRasterizer(t.target, 1)->description(), "fast, 1 thread");
    EXPECT_EQ(fast::createFastRasterizer(t.target, 3)->description(), "fast, 3 threads");
}

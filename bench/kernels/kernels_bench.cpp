// Cost of the fast rasterizer's pixel path, in time-stamp-counter cycles per
// pixel (the processor's own cycle counters are not readable in every machine
// this runs on; the TSC ticks at the nominal clock, so with boost the core
// runs a little more cycles than reported) and in pixels per second:
//   spanLoop/*   the filtered span loop alone on spans of 512, 40 and 15 pixels
//                (the AVX-512 loop only where the processor has it);
//   spriteSpans  the best loop on the row spans of sprites' visits to one
//                16-row strip, each sprite showing 32 x 32 texels of level 0
//                (minified ones blended with level 1), from one frame of a
//                128 x 128 atlas against the same sprites from a 32 x 32
//                texture, with one image or five as the program's (five
//                frames, or five textures), in alternating passes: what the
//                atlas's layout costs in the cache against textures of
//                their own;
//   wholeQuad/*  one large textured quad through the whole rasterizer, one worker;
//   batchSetUp   the set-up of a 64000-sprite frame's triangles (setup, quads,
//                binning) on one worker, in cycles a triangle;
//   spriteFrame  a 64000-sprite atlas frame like the benchmark's, its covered
//                pixels counted, at 1, 2, 4, 8 and all worker threads; with
//                the peaks measured earlier in the same run, its pixel rate
//                as a fraction of the rasterizer's own bilinear loop's on 512-pixel spans
//                ("of loop") and of one large quad's ("of quad").
#include "batch_setup.h"
#include "fast_rasterizer.h"
#include "immediate.h"
#include "span_kernels.h"
#include "canvas.h"
#include "draw_command.h"
#include "spread.h"

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>

using namespace velmora;
using namespace velmora::d3d9;

namespace {

std::shared_ptr<TexelStorage> randomTexture(int w, int h) {
    std::mt19937 rng(5);
    return d3d9::randomTexture(rng, w, h, true);
}

// Cycles a pixel of the bilinear peaks, once measured in this run.
double loopPeak = 0, quadPeak = 0;

double reportCycles(benchmark::State& state, uint64_t cycles, double pixels) {
    const double perPixel = double(cycles) / pixels;
    state.counters["cycles/px"] = perPixel;
    state.counters["px/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    return perPixel;
}

void spanLoop(benchmark::State& state, fast::FilteredSpanLoop loop, bool trilinear) {
    for (const fast::PixelLoop& l : fast::pixelLoops())
        if (l.spans == loop && !l.processorHas()) {
            state.SkipWithError((std::string("no ") + l.name + " on this processor").c_str());
            return;
        }
    const int length = int(state.range(0));
    auto tex = randomTexture(128, 128);
    fast::FootprintTexture footprints;
    footprints.build(*tex);
    std::vector<uint32_t> row(512, 0x80808080u);
    fast::FilteredTriangle triangle;
    triangle.du = 0x00E00000u;  // about 0.86 texels a pixel, as a magnified sprite
    triangle.dv = 0x00030000u;
    triangle.diffuse = 0xC0A0FF80u;
    triangle.level0 = &footprints.level(0);
    triangle.level1 = &footprints.level(1);
    triangle.fraction = trilinear ? 100 : 0;
    triangle.blend = true;
    fast::FilteredSpan span{};
    span.split = fast::noSplit;
    span.target = row.data();
    span.count = length;
    uint64_t cycles = 0;
    double pixels = 0;
    for (auto _ : state) {
        const uint64_t start = __rdtsc();
        for (int i = 0; i < 4096; ++i) {
            span.u = uint32_t(i) * 0x01000000u;
            span.v = uint32_t(i) * 0x00400000u;
            span.target = row.data() + (i * 8) % (512 - length + 1);
            loop(triangle, &span, 1);
        }
        cycles += __rdtsc() - start;
        pixels += 4096.0 * span.count;
        benchmark::DoNotOptimize(row.data());
    }
    const double perPixel = reportCycles(state, cycles, pixels);
    if (loop == fast::filteredSpanLoop() && !trilinear && length == 512) loopPeak = perPixel;
}

// The rows of one sprite's visit to a strip of `stripRows` rows of `width`
// pixels: a square of 32 x 32 texels scaled and rotated, its texel (s, t) at
// texel (x0 + s, y0 + t) of a level of side `side`, in the loop's wrapped
// coordinates; each row's pixels are those whose centres fall inside.
struct SpriteVisit {
    std::vector<fast::FilteredSpan> spans;
    fast::FilteredTriangle triangle;
};

SpriteVisit spriteVisit(std::mt19937& rng, uint32_t* strip, int width, int stripRows, int side, int x0, int y0) {
    std::uniform_real_distribution<double> unit(0, 1);
    const double scale = 0.5 + 2 * unit(rng), angle = 6.28 * unit(rng), radius = 23 * scale;
    const double cx = radius + (width - 2 * radius) * unit(rng), cy = -radius + (stripRows + 2 * radius) * unit(rng);
    const double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
    const double toWrapped = 4294967296.0 / side;
    const auto wrapped = [&](double texels) { return uint32_t(int64_t(std::floor(texels * toWrapped))); };
    SpriteVisit visit;
    visit.triangle.du = wrapped(c);
    visit.triangle.dv = wrapped(-s);
    visit.triangle.du2 = visit.triangle.du;
    visit.triangle.dv2 = visit.triangle.dv;
    visit.triangle.diffuse = (uint32_t(unit(rng) * 255) << 24) | (rng() & 0xFFFFFF);
    visit.triangle.blend = true;
    // Minified sprites blend level 0 with level 1 by the level of detail's fraction.
    visit.triangle.fraction = scale < 1 ? uint32_t(256 * std::log2(1 / scale)) : 0;
    for (int y = 0; y < stripRows; ++y) {
        // Texel coordinates at pixel centre (x + 0.5, y + 0.5): 16 + a + x * d.
        const double dy = y + 0.5 - cy, dx = 0.5 - cx;
        const double sAt0 = 16 + dx * c + dy * s, tAt0 = 16 - dx * s + dy * c;
        double lo = 0, hi = width;  // pixels x with 0 <= s, t < 32, lo <= x < hi
        for (const auto& [at0, step] : {std::pair{sAt0, c}, std::pair{tAt0, -s}}) {
            if (step == 0) {
                if (at0 < 0 || at0 >= 32) hi = lo;
                continue;
            }
            const double a = (0 - at0) / step, b = (32 - at0) / step;
            lo = std::max(lo, std::min(a, b));
            hi = std::min(hi, std::max(a, b));
        }
        const int first = int(std::ceil(lo)), end = int(std::ceil(hi));
        if (end <= first) continue;
        fast::FilteredSpan span{};
        span.target = strip + size_t(y) * size_t(width) + size_t(first);
        span.count = end - first;
        span.u = wrapped(x0 + sAt0 + first * c);
        span.v = wrapped(y0 + tAt0 - first * s);
        span.split = fast::noSplit;
        span.slack = std::min(16, width - end);
        visit.spans.push_back(span);
    }
    return visit;
}

// The visits of 2048 sprites to a strip, each taking one of `images` images
// in turn: from 32 x 32 textures of their own (side 32) or from the frames
// the atlas's quad tree gives five 32 x 32 images in a 128 x 128 atlas.
struct SpriteStrip {
    std::vector<fast::FootprintTexture> textures;
    std::vector<SpriteVisit> visits;
    double pixels = 0;

    SpriteStrip(uint32_t* strip, int width, int stripRows, int side, int images)
        : textures(size_t(side == 32 ? images : 1)) {
        const int frames[5][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}, {64, 0}};
        for (fast::FootprintTexture& t : textures) t.build(*randomTexture(side, side));
        std::mt19937 rng(7);  // the same sprites either way
        for (int i = 0; i < 2048; ++i) {
            const int image = i % images;
            const int x0 = side == 32 ? 0 : frames[image][0], y0 = side == 32 ? 0 : frames[image][1];
            SpriteVisit v = spriteVisit(rng, strip, width, stripRows, side, x0, y0);
            if (v.spans.empty()) continue;
            const fast::FootprintTexture& t = textures[side == 32 ? size_t(image) : 0];
            v.triangle.level0 = &t.level(0);
            v.triangle.level1 = &t.level(1);
            for (const fast::FilteredSpan& s : v.spans) pixels += s.count;
            visits.push_back(std::move(v));
        }
    }

    uint64_t draw(fast::FilteredSpanLoop loop) const {
        const uint64_t start = __rdtsc();
        for (const SpriteVisit& v : visits) loop(v.triangle, v.spans.data(), int(v.spans.size()));
        return __rdtsc() - start;
    }
};

// Argument: the images, 1 or 5. Each iteration draws the strip from the atlas
// and from the textures, in alternating order; "atlas/texture" is the median
// of the iterations' speed ratios, so that the machine's drift cancels.
void spriteSpans(benchmark::State& state) {
    const int images = int(state.range(0));
    const int width = 800, stripRows = 16;
    std::vector<uint32_t> strip(size_t(width) * stripRows, 0x80808080u);
    const SpriteStrip atlas(strip.data(), width, stripRows, 128, images);
    const SpriteStrip textures(strip.data(), width, stripRows, 32, images);
    const fast::FilteredSpanLoop loop = fast::filteredSpanLoop();
    uint64_t atlasCycles = 0, textureCycles = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const bool atlasFirst = ratios.size() % 2 == 0;
        const uint64_t first = (atlasFirst ? atlas : textures).draw(loop);
        const uint64_t second = (atlasFirst ? textures : atlas).draw(loop);
        const uint64_t a = atlasFirst ? first : second, t = atlasFirst ? second : first;
        atlasCycles += a, textureCycles += t;
        ratios.push_back(double(t) / double(a));
        benchmark::DoNotOptimize(strip.data());
    }
    const double n = double(state.iterations());
    state.counters["atlas cycles/px"] = double(atlasCycles) / (n * atlas.pixels);
    state.counters["texture cycles/px"] = double(textureCycles) / (n * textures.pixels);
    state.counters["atlas/texture"] = spreadOf(ratios).median;
}

// The benchmark's window.
struct Frame : Canvas {
    Frame() : Canvas(800, 600, 0) {}
};

// Quads (four corners each, drawn as triangles (0, 1, 2) and (2, 3, 0)),
// blended and filtered as the benchmark's sprites are.
TestDraw quadsDraw(const std::vector<ScreenVertex>& quads, std::shared_ptr<const TexelStorage> texture) {
    std::vector<uint16_t> indices;
    for (size_t q = 0; q < quads.size() / 4; ++q)
        for (int k : {0, 1, 2, 2, 3, 0}) indices.push_back(uint16_t(q * 4 + size_t(k)));
    DrawState state;
    state.alphaBlend = true;
    state.minFilter = state.magFilter = state.mipFilter = D3DTEXF_LINEAR;
    return makeDraw(quads, indices, state, std::move(texture));
}

// One quad covering 760 x 560 pixels, texture wrapped over it; `texels` per
// pixel picks magnification (bilinear on level 0) or minification between two
// levels (trilinear). The texture is the atlas's size; its footprints are
// built at the first frame and kept while it does not change.
void wholeQuad(benchmark::State& state, float texelsPerPixel) {
    auto tex = randomTexture(128, 128);
    Frame frame;
    auto r = fast::createFastRasterizer(frame.target, 1);
    const float u1 = 760 * texelsPerPixel / 128, v1 = 560 * texelsPerPixel / 128;
    const std::vector<ScreenVertex> quad = {{20, 20, 0, 0.5f, 0xFFC0A0E0u, 0, 0},
                                            {780, 20, 0, 0.5f, 0xFFC0A0E0u, u1, 0},
                                            {780, 580, 0, 0.5f, 0xFFC0A0E0u, u1, v1},
                                            {20, 580, 0, 0.5f, 0xFFC0A0E0u, 0, v1}};
    const TestDraw draw = quadsDraw(quad, tex);
    uint64_t cycles = 0;
    double pixels = 0;
    for (auto _ : state) {
        const uint64_t start = __rdtsc();
        r->draw(draw);
        r->finish();
        cycles += __rdtsc() - start;
        pixels += 760.0 * 560.0;
    }
    const double perPixel = reportCycles(state, cycles, pixels);
    if (texelsPerPixel < 1) quadPeak = perPixel;
}

// The benchmark's sprite field (sizes 16 to 80 pixels, rotated, translucent),
// 64000 sprites as quads, each showing 32 x 32 texels: from their parts of a
// 128 x 128 atlas (side 128) or the whole of a 32 x 32 texture (side 32).
std::vector<ScreenVertex> spriteField(int side) {
    const float part = 32.0f / float(side);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<ScreenVertex> quads;
    for (int i = 0; i < 64000; ++i) {
        const float y = unit(rng) * 600, x = unit(rng) * 800, scale = 2 * unit(rng) + 0.5f;
        const float alpha = unit(rng), angle = unit(rng) * 6.28f;
        const float hw = 16 * scale, hh = 16 * scale, s = std::sin(angle), c = std::cos(angle);
        const float v1x = s * hh - c * hw, v1y = -(s * hw) - c * hh, v2x = s * hh + c * hw, v2y = s * hw - c * hh;
        const uint32_t colour = (uint32_t(alpha * 255) << 24) | (rng() & 0xFFFFFF);
        const float u0 = side == 32 ? 0 : part * float(i % 4), v0 = side == 32 ? 0 : 0.5f;
        quads.push_back({x + 0.5f + v1x, y + 0.5f + v1y, 0, 0.5f, colour, u0, v0});
        quads.push_back({x + 0.5f + v2x, y + 0.5f + v2y, 0, 0.5f, colour, u0 + part, v0});
        quads.push_back({x + 0.5f - v1x, y + 0.5f - v1y, 0, 0.5f, colour, u0 + part, v0 + part});
        quads.push_back({x + 0.5f - v2x, y + 0.5f - v2y, 0, 0.5f, colour, u0, v0 + part});
    }
    return quads;
}

// The set-up of that field's 128000 triangles, one worker, all parts of one
// batch: triangle setup, joining into quads and binning, in cycles a
// triangle. The texture is the atlas (the level of detail and the levels are
// those of the frame).
void batchSetUp(benchmark::State& state) {
    auto atlas = randomTexture(128, 128);
    fast::FootprintTexture footprints;
    footprints.build(*atlas);
    const TestDraw draw = quadsDraw(spriteField(128), atlas);
    const DrawCommand command = draw;
    Frame frame;
    const fast::TileGrid grid(frame.target);
    fast::Batch b;
    b.commands.push_back({command.state, atlas, &footprints});
    for (uint32_t t = 0; t < command.triangleCount; ++t) {
        fast::FetchedTriangle f{};
        if (fetchTriangle(command, t, f.vertices)) b.fetched.push_back(f);
    }
    for (size_t begin = 0; begin < b.fetched.size(); begin += fast::partTriangles) {
        auto& p = *b.parts.emplace_back(std::make_unique<fast::Part>(grid.tileCount()));
        p.begin = begin;
        p.end = std::min(b.fetched.size(), begin + fast::partTriangles);
    }
    uint64_t cycles = 0;
    size_t quads = 0;
    for (auto _ : state) {
        for (auto& p : b.parts) {
            for (auto& bin : p->bins) bin.clear();
            p->triangles.clear();
            p->quads.clear();
            p->generals.clear();
        }
        const uint64_t start = __rdtsc();
        for (auto& p : b.parts) fast::setUpPart(b, *p, grid);
        cycles += __rdtsc() - start;
        quads = 0;
        for (auto& p : b.parts) quads += p->quads.size();
    }
    state.counters["cycles/triangle"] = double(cycles) / (double(state.iterations()) * double(b.fetched.size()));
    state.counters["quads"] = double(quads);
}

// A 64000-sprite atlas frame like the benchmark's (side 128), or the same
// sprites all from one 32 x 32 texture (side 32): the same pixels, levels and
// filter either way; its covered pixels counted, at 1, 2, 4, 8 and all worker
// threads.
void spriteFrame(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int side = int(state.range(1));
    auto atlas = randomTexture(side, side);
    const std::vector<ScreenVertex> quads = spriteField(side);
    // Covered pixels, counted once with the reference coverage rule.
    Frame count;
    double covered = 0;
    {
        auto ref = createReferenceRasterizer(count.target);
        ref->clear(0);
        const TestDraw all = quadsDraw(quads, nullptr);
        DrawCommand c = all;
        c.state = DrawState{};  // opaque white, no blending: cheap to count
        c.state.cullMode = D3DCULL_NONE;
        for (uint32_t t = 0; t < c.triangleCount; ++t) {
            ScreenVertex v[3];
            TriangleSetup s;
            if (!fetchTriangle(c, t, v) || !setupTriangle(v, c.state, nullptr, 800, 600, s)) continue;
            for (int py = s.minY; py <= s.maxY; ++py)
                for (int px = s.minX; px <= s.maxX; ++px) covered += covers(s, px, py);
        }
    }
    Frame frame;
    auto r = fast::createFastRasterizer(frame.target, threads);
    std::vector<TestDraw> batches;
    for (size_t first = 0; first < quads.size(); first += 10922 * 4) {
        const size_t end = std::min(quads.size(), first + 10922 * 4);
        batches.push_back(quadsDraw(std::vector<ScreenVertex>(quads.begin() + long(first), quads.begin() + long(end)), atlas));
    }
    uint64_t cycles = 0;
    double pixels = 0;
    for (auto _ : state) {
        const uint64_t start = __rdtsc();
        r->clear(0xFF4080FFu);
        for (const TestDraw& b : batches) r->draw(b);
        r->finish();
        cycles += __rdtsc() - start;
        pixels += covered;
    }
    const double perPixel = reportCycles(state, cycles, pixels);
    state.counters["covered px"] = covered;
    if (threads == 1 && side == 128 && loopPeak > 0) state.counters["of loop"] = loopPeak / perPixel;
    if (threads == 1 && side == 128 && quadPeak > 0) state.counters["of quad"] = quadPeak / perPixel;
}

}  // namespace

// Long spans for the loop's own rate; 15 and 40 pixels for sprite rows.
BENCHMARK_CAPTURE(spanLoop, scalar_bilinear, fast::filteredSpansScalar, false)->Arg(512);
BENCHMARK_CAPTURE(spanLoop, avx2_bilinear, fast::filteredSpansAvx2, false)->Arg(512)->Arg(40)->Arg(15);
BENCHMARK_CAPTURE(spanLoop, avx512_bilinear, fast::filteredSpansAvx512, false)->Arg(512)->Arg(40)->Arg(15);
BENCHMARK_CAPTURE(spanLoop, scalar_trilinear, fast::filteredSpansScalar, true)->Arg(512);
BENCHMARK_CAPTURE(spanLoop, avx2_trilinear, fast::filteredSpansAvx2, true)->Arg(512)->Arg(40)->Arg(15);
BENCHMARK_CAPTURE(spanLoop, avx512_trilinear, fast::filteredSpansAvx512, true)->Arg(512)->Arg(40)->Arg(15);
BENCHMARK(spriteSpans)->Arg(1)->Arg(5)->ArgName("images");
BENCHMARK_CAPTURE(wholeQuad, bilinear, 0.8f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(wholeQuad, trilinear, 1.5f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(batchSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(spriteFrame)
    ->ArgsProduct({{1, 2, 4, 8, int(std::max(1u, std::thread::hardware_concurrency()))}, {128, 32}})
    ->ArgNames({"threads", "side"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

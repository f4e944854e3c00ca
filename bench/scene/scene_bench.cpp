// What one frame of the benchmark costs the application itself: drawScene's
// 64000 draws, the batch and its flushes, with the null device behind them so
// that no pixel is rasterized. Reports nanoseconds per sprite and the heap
// allocations made per frame (counted by a replaced operator new).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <velmora/device_control.h>
#include <velmora/platform.h>
#include <velmora/window_control.h>

#include "app/benchmark.h"
#include "app/shell.h"
#include "render/renderer.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that the replaced operator new above is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The scene as the program sets it up: headless window, null device, the five
// images and the atlas.
bool setUpScene() {
    static bool ready = [] {
        velmora::platformOptions().quiet = true;
        velmora::platformOptions().device = "null";
        velmora::useHeadlessWindows();
        WNDCLASSA wc{};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = "Velmora";
        RegisterClassA(&wc);
        mainWindow = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                     200, 200, nullptr, nullptr, nullptr, nullptr);
        if (!mainWindow || chdir(VELMORA_IMAGES) != 0) return false;
        return setUpBenchmark();
    }();
    return ready;
}

// Arguments: sprite count, singleTexture, useTextureAtlas.
void BM_SceneFrame(benchmark::State& state) {
    if (!setUpScene()) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    scene::spritesCount = int(state.range(0));
    scene::singleTexture = state.range(1) != 0;
    scene::useTextureAtlas = state.range(2) != 0;
    boost::shared_ptr<Renderer> renderer = getRenderer();
    renderer->renderFrame();  // the first frame may allocate what later ones reuse

    const long before = allocations.load();
    for (auto _ : state) renderer->renderFrame();
    const double frames = double(state.iterations());
    state.counters["ns_per_sprite"] =
        benchmark::Counter(frames * double(scene::spritesCount), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / frames;
    state.counters["draw_calls"] = double(velmora::lastFrameStats().drawCalls);
}

BENCHMARK(BM_SceneFrame)
    ->ArgNames({"sprites", "single", "atlas"})
    ->Args({64000, 0, 0})
    ->Args({64000, 0, 1})
    ->Args({64000, 1, 0})
    ->Args({64000, 1, 1})
    ->Args({1000, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What one frame of the benchmark costs the application itself: drawScene's
// 64000 draws, the batch and its flushes, with the null device behind them so
// that no pixel is rasterized. Reports nanoseconds per sprite and the heap
// allocations made per frame (counted by a replaced operator new). Where the
// timed frames allocate, the call chains that did it go to standard error.
#include <benchmark/benchmark.h>

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "device_control.h"
#include "headless_scene.h"

#include "benchmark.h"
#include "shell.h"
#include "renderer.h"
#include "texture.h"

namespace {

std::atomic<long> allocations{0};

// The call chains of allocations made while recording, kept in fixed storage
// so that keeping them allocates nothing.
constexpr int chainDepth = 12;
constexpr int chainCapacity = 4096;
struct Chain {
    void* frames[chainDepth];
    int depth;
};
Chain chains[chainCapacity];
std::atomic<int> chainCount{0};
std::atomic<bool> recording{false};
thread_local bool inRecording = false;

// Not inlined, so that the chain always starts with this and operator new.
__attribute__((noinline)) void recordChain() {
    if (!recording.load(std::memory_order_relaxed) || inRecording) return;
    const int slot = chainCount.fetch_add(1, std::memory_order_relaxed);
    if (slot >= chainCapacity) return;
    inRecording = true;
    chains[slot].depth = backtrace(chains[slot].frames, chainDepth);
    inRecording = false;
}

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    recordChain();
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

// "binary(mangled+0x1f) [0x...]" as the readable function name, or the line as it is.
std::string functionName(const char* symbol) {
    const char* open = std::strchr(symbol, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    if (!open || !plus || plus == open + 1) return symbol;
    const std::string mangled(open + 1, plus);
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return name;
}

// Per scene: the call chains that allocated in its last timed run (the
// measured one), alike chains together, each with its count; and that run's
// frame count. Kept until the end, so that the report follows the table.
struct AllocationReport {
    std::map<std::vector<std::string>, long> chains;
    double frames = 0;
};
std::map<std::string, AllocationReport> reports;

// The recorded chains down to the frame cycle (what calls renderFrame is the
// harness); recordChain and operator new themselves are left out.
void keepChains(const std::string& scene, double frames) {
    AllocationReport& report = reports[scene];
    report.chains.clear();
    report.frames = frames;
    const int count = std::min(chainCount.load(), chainCapacity);
    for (int i = 0; i < count; ++i) {
        char** symbols = backtrace_symbols(chains[i].frames, chains[i].depth);
        std::vector<std::string> names;
        for (int f = 2; f < chains[i].depth && symbols; ++f) {
            names.push_back(functionName(symbols[f]));
            if (names.back() == "Renderer::renderFrame()") break;
        }
        std::free(symbols);
        ++report.chains[names];
    }
}

void printReports() {
    for (const auto& [scene, report] : reports) {
        for (const auto& [names, times] : report.chains) {
            std::fprintf(stderr, "%s: %.4g allocations per frame (%ld in %.0f frames) from\n", scene.c_str(),
                         double(times) / report.frames, times, report.frames);
            for (const std::string& name : names) std::fprintf(stderr, "    %s\n", name.c_str());
        }
    }
}

// The scene as the program sets it up, on the null device.
bool setUpScene() {
    static bool ready = [] {
        // The first backtrace loads what it needs, allocating; not in a timed frame.
        void* frame[1];
        backtrace(frame, 1);
        return openHeadlessScene(velmora::DeviceKind::null, VELMORA_IMAGES);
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

    chainCount = 0;
    recording = true;
    const long before = allocations.load();
    for (auto _ : state) renderer->renderFrame();
    const long allocated = allocations.load() - before;
    recording = false;
    const double frames = double(state.iterations());
    char scene[80];
    std::snprintf(scene, sizeof scene, "sprites %d, single %d, atlas %d", scene::spritesCount,
                  int(scene::singleTexture), int(scene::useTextureAtlas));
    keepChains(scene, frames);
    state.counters["ns_per_sprite"] =
        benchmark::Counter(frames * double(scene::spritesCount), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocated) / frames;
    state.counters["draw_calls"] = double(velmora::lastFrameStats().drawCalls);
}

// What a change of texture costs by itself: the flush it causes (both buffer
// locks and copies, the draw call and its command) and the binding of the next
// texture, with one quad's room reserved between changes and nothing written.
// The frame around every 10000 changes (the rhw pass, Present) adds some 12 ns to each.
void BM_TextureChange(benchmark::State& state) {
    if (!setUpScene()) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    boost::shared_ptr<Renderer> renderer = getRenderer();
    const boost::shared_ptr<Texture> alternate[2] = {scene::textures[0][0], scene::textures[1][0]};
    constexpr int changesPerFrame = 10000;
    VertexReservation room;
    for (auto _ : state) {
        renderer->beginFrame();
        for (int i = 0; i < changesPerFrame; ++i) {
            renderer->setTexture(alternate[i & 1]);
            renderer->reserve(4, 6, room);
        }
        renderer->endFrame();
    }
    state.counters["ns_per_change"] = benchmark::Counter(double(state.iterations()) * changesPerFrame,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TextureChange)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_SceneFrame)
    ->ArgNames({"sprites", "single", "atlas"})
    ->Args({64000, 0, 0})
    ->Args({64000, 0, 1})
    ->Args({64000, 1, 0})
    ->Args({64000, 1, 1})
    ->Args({1000, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printReports();
    return 0;
}

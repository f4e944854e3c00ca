// Whole frames of the benchmark on the fast device, as the program draws them:
// drawScene through the renderer, the batch and Present, headless. Each run
// is one setting (sprite count, singleTexture, useTextureAtlas, threads) and
// reports frames per second. Sprite count 0 is a frame of only the clear and
// Present: the device's fixed cost of a frame. With wait = 1 every frame is
// delivered before the next is built (Present waiting for its own frame);
// with 0, as in the program, up to three frames are in flight.
//
// Each run also reports the CPU time a frame took on the device's workers
// (the process's CPU time less the application thread's), which a machine
// shared with other work inflates less than the frame rate; it includes the
// workers' looking for work before they sleep.
//
// Run with repetitions and random interleaving (the defaults below), so that
// the settings compared alternate within one run on a machine whose speed
// drifts. After the table come ratios of the medians, measured in this run:
// atlas against one texture at every count and thread count, and the speed-up
// of frames in flight over waiting for each frame.
//
// The atlas against one texture is also measured in turns: BM_AtlasTurns
// draws the two modes in alternating turns of a few frames each (about 50 ms,
// at least one frame), in rounds of one turn of each, the first of each
// round alternating too: as many rounds as fit in about 4 s, at least 15. Each round's ratio (atlas fps over one texture's,
// and the same of the workers' CPU time a frame) compares frames drawn within
// a fraction of a second of each other, so the machine's drift from one
// setting's repetition to the next does not enter it; the median of the
// rounds' ratios and their spread are printed last.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "options.h"
#include "present.h"
#include "window_control.h"

#include "benchmark.h"
#include "renderer.h"
#include "headless_scene.h"
#include "shell.h"

namespace {

const int allThreads = int(std::max(1u, std::thread::hardware_concurrency()));

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The scene on a fast device of `threads` workers; set up again when the
// thread count changes.
bool setUpScene(int threads) {
    static int current = -1;
    static bool ready = false;
    if (threads == current) return ready;
    velmora::mutablePlatformOptions().threads = threads;
    if (current < 0) {
        current = threads;
        ready = openHeadlessScene("fast", VELMORA_IMAGES);
        return ready;
    }
    tearDownBenchmark();
    current = threads;
    ready = setUpBenchmark();
    return ready;
}

// Arguments: sprites, singleTexture, useTextureAtlas, threads, wait.
void BM_Frame(benchmark::State& state) {
    if (!setUpScene(int(state.range(3)))) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    scene::spritesCount = int(state.range(0));
    scene::singleTexture = state.range(1) != 0;
    scene::useTextureAtlas = state.range(2) != 0;
    const bool wait = state.range(4) != 0;
    boost::shared_ptr<Renderer> renderer = getRenderer();
    renderer->renderFrame();  // footprints built, batches grown
    velmora::deliverPendingFrames();
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), application = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        renderer->renderFrame();
        if (wait) velmora::deliverPendingFrames();
    }
    // The frames still in flight belong to this run's time.
    velmora::deliverPendingFrames();
    const double workers = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) -
                           (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - application);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["workers ms"] = 1000 * workers / double(state.iterations());
}

const int counts[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 64000};

void settings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sprites", "single", "atlas", "threads", "wait"});
    for (int threads : {1, 2, allThreads}) {
        // Every count, atlas and one texture; the other two modes where the targets are.
        for (int n : counts) {
            b->Args({n, 0, 1, threads, 0});
            if (n > 0) b->Args({n, 1, 0, threads, 0});
        }
    }
    for (int n : {1000, 64000}) {
        b->Args({n, 0, 0, allThreads, 0});
        b->Args({n, 1, 1, allThreads, 0});
        b->Args({n, 0, 1, allThreads, 1});
    }
    b->Args({0, 0, 1, allThreads, 1});
}

BENCHMARK(BM_Frame)->Apply(settings)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The frames of one mode's turn: their time on the clock and the workers'
// CPU time, both in seconds.
struct Turn {
    double clock = 0, workers = 0;
};

Turn drawTurn(bool atlas, int frames) {
    scene::singleTexture = !atlas;
    scene::useTextureAtlas = atlas;
    boost::shared_ptr<Renderer> renderer = getRenderer();
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), application = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double start = cpuSeconds(CLOCK_MONOTONIC);
    for (int i = 0; i < frames; ++i) renderer->renderFrame();
    velmora::deliverPendingFrames();  // the turn's frames are all in its time
    Turn t;
    t.clock = cpuSeconds(CLOCK_MONOTONIC) - start;
    t.workers = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - application);
    return t;
}

// The median, lowest and highest of `values`.
struct Spread {
    double median, low, high;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

// Arguments: sprites, threads. One iteration: all the rounds.
void BM_AtlasTurns(benchmark::State& state) {
    if (!setUpScene(int(state.range(1)))) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    scene::spritesCount = int(state.range(0));
    // Footprints built, batches grown; then the frames a turn takes.
    drawTurn(true, 1);
    drawTurn(false, 1);
    const double frameSeconds = std::max(drawTurn(true, 2).clock, drawTurn(false, 2).clock) / 2;
    const int frames = std::max(1, int(std::lround(0.05 / frameSeconds)));
    const int rounds = std::max(15, int(4 / (2 * frames * frameSeconds)));
    std::vector<double> fpsRatios, cpuRatios;
    double atlasClock = 0, oneClock = 0, atlasWorkers = 0, oneWorkers = 0;
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r) {
            Turn atlas, one;
            if (r % 2) {
                one = drawTurn(false, frames);
                atlas = drawTurn(true, frames);
            } else {
                atlas = drawTurn(true, frames);
                one = drawTurn(false, frames);
            }
            fpsRatios.push_back(one.clock / atlas.clock);
            cpuRatios.push_back(one.workers / atlas.workers);
            atlasClock += atlas.clock, oneClock += one.clock;
            atlasWorkers += atlas.workers, oneWorkers += one.workers;
        }
    const Spread fps = spreadOf(fpsRatios), cpu = spreadOf(cpuRatios);
    state.counters["ratio"] = fps.median;
    state.counters["low"] = fps.low;
    state.counters["high"] = fps.high;
    state.counters["cpu ratio"] = cpu.median;
    state.counters["cpu low"] = cpu.low;
    state.counters["cpu high"] = cpu.high;
    state.counters["frames/turn"] = frames;
    state.counters["rounds"] = rounds;
    const double drawn = double(rounds * frames);
    state.counters["atlas fps"] = drawn / atlasClock;
    state.counters["one tex fps"] = drawn / oneClock;
    state.counters["atlas workers ms"] = 1000 * atlasWorkers / drawn;
    state.counters["one tex workers ms"] = 1000 * oneWorkers / drawn;
}

BENCHMARK(BM_AtlasTurns)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 16000, 32000, 64000}, {1, 2, allThreads}})
    ->ArgNames({"sprites", "threads"})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps the median fps of every setting for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Key = std::tuple<int, int, int, int, int>;  // the arguments
    std::map<Key, double> medians, workerMs;

    struct TurnsResult {
        int sprites, threads, rounds;
        Spread fps, cpu;
    };
    std::vector<TurnsResult> turns;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            int n = 0, threads = 0;
            if (std::sscanf(run.run_name.args.c_str(), "sprites:%d/threads:%d", &n, &threads) == 2 &&
                run.run_name.function_name == "BM_AtlasTurns" && !run.error_occurred) {
                const auto c = [&](const char* name) { return run.counters.at(name).value; };
                turns.push_back({n, threads, int(c("rounds")), {c("ratio"), c("low"), c("high")},
                                 {c("cpu ratio"), c("cpu low"), c("cpu high")}});
                continue;
            }
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const auto fps = run.counters.find("fps");
            if (fps == run.counters.end()) continue;
            int a[5];
            if (std::sscanf(run.run_name.args.c_str(), "sprites:%d/single:%d/atlas:%d/threads:%d/wait:%d", &a[0],
                            &a[1], &a[2], &a[3], &a[4]) != 5)
                continue;
            medians[{a[0], a[1], a[2], a[3], a[4]}] = fps->second.value;
            const auto ms = run.counters.find("workers ms");
            if (ms != run.counters.end()) workerMs[{a[0], a[1], a[2], a[3], a[4]}] = ms->second.value;
        }
    }

    double fps(int n, int single, int atlas, int threads, int wait) const {
        const auto it = medians.find({n, single, atlas, threads, wait});
        return it == medians.end() ? 0 : it->second;
    }

    void printRatios() const {
        std::printf("\nMedians of this run (frames per second):\n");
        std::printf("%8s %8s %10s %10s %8s\n", "threads", "sprites", "atlas", "one tex", "ratio");
        for (int threads : {1, 2, allThreads})
            for (int n : counts) {
                if (n == 0) continue;
                const double a = fps(n, 0, 1, threads, 0), s = fps(n, 1, 0, threads, 0);
                if (a > 0 && s > 0) std::printf("%8d %8d %10.1f %10.1f %8.3f\n", threads, n, a, s, a / s);
            }
        for (int threads : {1, 2, allThreads}) {
            const double f = fps(0, 0, 1, threads, 0);
            if (f > 0) std::printf("fixed cost of a frame, %d threads: %.3f ms (%.0f fps, frames in flight)\n", threads,
                                   1000 / f, f);
        }
        const double fw = fps(0, 0, 1, allThreads, 1);
        if (fw > 0) std::printf("fixed cost of a frame, %d threads, waiting for each: %.3f ms\n", allThreads, 1000 / fw);
        for (int n : {1000, 64000}) {
            std::printf("%d sprites, %d threads:", n, allThreads);
            const char* names[4] = {"separate", "atlas", "one texture", "one texture, atlas"};
            for (int m = 0; m < 4; ++m) std::printf(" %s %.1f fps;", names[m], fps(n, m >> 1, m & 1, allThreads, 0));
            const double inFlight = fps(n, 0, 1, allThreads, 0), waiting = fps(n, 0, 1, allThreads, 1);
            if (inFlight > 0 && waiting > 0)
                std::printf(" atlas frames in flight %.2f x waiting for each (%.1f fps)", inFlight / waiting, waiting);
            std::printf("\n");
            std::printf("%d sprites, atlas: workers' CPU time a frame", n);
            for (int threads : {1, 2, allThreads}) {
                const auto ms = workerMs.find({n, 0, 1, threads, 0});
                if (ms != workerMs.end()) std::printf(" %.2f ms on %d;", ms->second, threads);
            }
            std::printf("\n");
        }
        if (turns.empty()) return;
        std::vector<TurnsResult> sorted = turns;
        std::sort(sorted.begin(), sorted.end(), [](const TurnsResult& a, const TurnsResult& b) {
            return std::pair(a.threads, a.sprites) < std::pair(b.threads, b.sprites);
        });
        std::printf("\nAtlas against one texture in alternating turns: the median of the rounds' ratios "
                    "(lowest - highest)\n");
        std::printf("%8s %8s %7s %24s %24s\n", "threads", "sprites", "rounds", "fps ratio", "workers' CPU ratio");
        for (const TurnsResult& t : sorted)
            std::printf("%8d %8d %7d %8.3f (%.3f - %.3f) %8.3f (%.3f - %.3f)\n", t.threads, t.sprites, t.rounds, t.fps.median,
                        t.fps.low, t.fps.high, t.cpu.median, t.cpu.low, t.cpu.high);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Alternating repetitions, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    tearDownBenchmark();
    return 0;
}

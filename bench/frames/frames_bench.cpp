// Whole frames of the benchmark on the fast device, as the program draws them:
// drawScene through the renderer, the batch and Present, headless. Each run
// is one setting (sprite count, singleTexture, useTextureAtlas, threads) and
// reports frames per second. Sprite count 0 is a frame of only the clear and
// Present: the device's fixed cost of a frame. With wait = 1 every frame is
// delivered before the next is built (Present waiting for its own frame);
// with 0, as in the program, up to three frames are in flight.
//
// --pixel-loop NAME chooses the fast device's pixel loop as the program's
// option does (the widest the processor has by default); the first line
// printed names it, and the calibration runs the same loop.
//
// Each run also reports the CPU time a frame took on the device's workers
// (the process's CPU time less the application thread's), which a machine
// shared with other work inflates less than the frame rate; it includes the
// workers' looking for work before they sleep.
//
// BM_Frame runs with repetitions and random interleaving (the defaults
// below), so that the settings compared alternate within one run on a
// machine whose speed drifts. After the table come figures from the medians
// of this run: atlas against one texture at every count and thread count,
// the fixed cost of a frame, the speed-up of frames in flight over waiting
// for each frame, and the workers' CPU time of an atlas frame on 1, 2 and
// all threads.
//
// A machine whose speed drifts by tens of percent within a minute moves
// medians of repetitions taken seconds apart by as much, so the modes are
// also measured in turns. BM_ModeTurns (1000 and 64000 sprites on 1, 2 and
// all threads) draws the four modes, and BM_AtlasTurns (every other count on
// 1, 2 and all threads) the atlas and one texture, in turns of a few frames each
// (about 50 ms, at least one frame), in rounds of one turn of each mode,
// the order rotating from round to round; as many rounds as fit in about 8 s
// and 4 s, at least 15. After each round the machine's own speed is measured
// with the frame meter's calibration workload (a few milliseconds, outside
// the turns). The last lines printed are these rounds':
// - for the four modes, each mode's frames per second and workers' CPU time
//   a frame: the median over the rounds, with the lowest and highest round;
//   how busy the workers kept the threads (their CPU time over the turn's
//   clock time times the thread count, in percent: near 100 when the pixels
//   bound the frame and nothing else runs; other work on the machine takes
//   it down while the CPU time a frame hardly moves); the frame's pixel
//   rate (its covered pixels times fps) over the calibration's on as many
//   threads, in percent: how close the whole frame comes to the pixel
//   loop's own best case; each mode's fps over
//   the atlas's in the same round (median, lowest, highest), which the drift
//   mostly leaves alone; then the machine's speed over the same rounds, on
//   one thread and on all (million pixels a second: median, lowest, highest,
//   and the range over the median), so that a slow minute shows (the
//   calibration is the best of a few short rounds: it follows the
//   processors' own speed more than how much of them other work takes,
//   which the busy share shows);
// - for the atlas against one texture at every count on 1, 2 and all threads
//   (1000 and 64000 from the four-mode rounds), the median of
//   the rounds' ratios with the lowest and highest: atlas fps over one
//   texture's, and the same of the workers' CPU time a frame; and the
//   machine's speed over those rounds (median, lowest, highest). Each round's
//   ratio compares frames drawn within a fraction of a second of each other,
//   so the machine's drift from one turn to the next mostly cancels.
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

#include "calibration.h"
#include "fast_rasterizer.h"
#include "options.h"
#include "present.h"
#include "window_control.h"

#include "benchmark.h"
#include "renderer.h"
#include "headless_scene.h"
#include "spread.h"
#include "shell.h"

namespace {

const int allThreads = int(std::max(1u, std::thread::hardware_concurrency()));

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The device's workers' CPU time from when it is made: the process's CPU time
// less the application thread's, which is the one that makes it.
class WorkersClock {
public:
    double seconds() const {
        return (::seconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (::seconds(CLOCK_THREAD_CPUTIME_ID) - application);
    }

private:
    double process = ::seconds(CLOCK_PROCESS_CPUTIME_ID), application = ::seconds(CLOCK_THREAD_CPUTIME_ID);
};

// The pixels a frame of the first n sprites covers (every sprite is 32 x 32
// texels scaled, in every mode): the pixel centres inside each sprite's
// rotated rectangle, within the frame, counted once for all counts. The
// edges' own rounding moves a sprite's count by a pixel or so either way.
double coveredPixels(int n) {
    static std::vector<double> upTo;  // upTo[i]: the first i sprites
    if (upTo.empty()) {
        upTo.push_back(0);
        const int width = 800, height = 600;
        for (int i = 0; i < maxSprites; ++i) {
            const Sprite& sp = scene::sprites[i];
            const double half = 16.0 * sp.scale, c = std::cos(sp.rotation), s = std::sin(sp.rotation);
            const double reach = half * (std::fabs(c) + std::fabs(s));
            const double cx = sp.position.x + 0.5, cy = sp.position.y + 0.5;
            double count = 0;
            for (int y = std::max(0, int(cy - reach)); y <= std::min(height - 1, int(cy + reach)); ++y)
                for (int x = std::max(0, int(cx - reach)); x <= std::min(width - 1, int(cx + reach)); ++x) {
                    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    count += std::fabs(dx * c + dy * s) < half && std::fabs(dy * c - dx * s) < half;
                }
            upTo.push_back(upTo.back() + count);
        }
    }
    return upTo[size_t(n)];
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
        ready = openHeadlessScene(velmora::DeviceKind::fast, VELMORA_IMAGES);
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
    const WorkersClock workersClock;
    for (auto _ : state) {
        renderer->renderFrame();
        if (wait) velmora::deliverPendingFrames();
    }
    // The frames still in flight belong to this run's time.
    velmora::deliverPendingFrames();
    const double workers = workersClock.seconds();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["workers ms"] = 1000 * workers / double(state.iterations());
}

const int counts[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 64000};

// Every count, atlas and one texture; the four modes are compared in turns.
void settings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sprites", "single", "atlas", "threads", "wait"});
    for (int threads : {1, 2, allThreads})
        for (int n : counts) {
            b->Args({n, 0, 1, threads, 0});
            if (n > 0) b->Args({n, 1, 0, threads, 0});
        }
    for (int n : {0, 1000, 64000}) b->Args({n, 0, 1, allThreads, 1});
}

BENCHMARK(BM_Frame)->Apply(settings)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The scene's modes, numbered by their two switches: singleTexture is the
// high bit, useTextureAtlas the low one.
enum Mode { separateMode, atlasMode, oneTextureMode, oneTextureAtlasMode };
const char* const modeNames[] = {"separate textures", "atlas", "one texture", "one texture, atlas"};

// The frames of one mode's turn: their time on the clock and the workers'
// CPU time, both in seconds.
struct Turn {
    double clock = 0, workers = 0;
};

Turn drawTurn(Mode mode, int frames) {
    scene::singleTexture = (mode & 2) != 0;
    scene::useTextureAtlas = (mode & 1) != 0;
    boost::shared_ptr<Renderer> renderer = getRenderer();
    const WorkersClock workersClock;
    const double start = seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < frames; ++i) renderer->renderFrame();
    velmora::deliverPendingFrames();  // the turn's frames are all in its time
    Turn t;
    t.clock = seconds(CLOCK_MONOTONIC) - start;
    t.workers = workersClock.seconds();
    return t;
}

// One setting measured in turns, for the lines after the table.
struct TurnsResult {
    int sprites, threads, rounds;
    std::vector<Mode> modes;
    std::vector<Spread> fps, workersMs;  // in the order of `modes`
    std::vector<Spread> overAtlas;       // fps over the atlas's in the same round
    std::vector<Spread> busy;            // the workers' CPU time over the threads' clock time, %
    std::vector<Spread> overCalibration; // the frame's pixel rate over the calibration's, %
    Spread ratio, cpuRatio;              // atlas over one texture
    Spread machineOne, machineAll;       // the machine's speed on one thread and on all, Mpx/s
};

std::vector<TurnsResult> turnsResults;

// Arguments: sprites, threads. One iteration: all the rounds of `modes`,
// which include the atlas and one texture, for about `seconds` of turns.
void measureInTurns(benchmark::State& state, const std::vector<Mode>& modes, double seconds) {
    if (!setUpScene(int(state.range(1)))) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    scene::spritesCount = int(state.range(0));
    const size_t n = modes.size();
    // Footprints built, batches grown; then the frames a turn takes, from
    // the slowest mode.
    for (Mode m : modes) drawTurn(m, 1);
    double frameSeconds = 0;
    for (Mode m : modes) frameSeconds = std::max(frameSeconds, drawTurn(m, 2).clock / 2);
    const int frames = std::max(1, int(std::lround(0.05 / frameSeconds)));
    const int rounds = std::max(15, int(seconds / (double(n) * frames * frameSeconds)));
    const size_t atlas = size_t(std::find(modes.begin(), modes.end(), atlasMode) - modes.begin());
    const size_t one = size_t(std::find(modes.begin(), modes.end(), oneTextureMode) - modes.begin());
    const int threads = int(state.range(1));
    const double pixels = coveredPixels(scene::spritesCount);
    std::vector<std::vector<double>> fps(n), workersMs(n), overAtlas(n), busy(n), overCalibration(n);
    std::vector<double> ratios, cpuRatios, machineOne, machineAll;
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r) {
            std::vector<Turn> turns(n);
            for (size_t k = 0; k < n; ++k) {
                const size_t i = (size_t(r) + k) % n;
                turns[i] = drawTurn(modes[i], frames);
            }
            const velmora::MachineSpeed speed = velmora::fast::measureMachineSpeed();
            // The calibration's rate on as many threads: measured on one and
            // on all, and twice one's on two.
            const double calibration = threads == allThreads ? speed.allThreads : speed.oneThread * threads;
            for (size_t i = 0; i < n; ++i) {
                fps[i].push_back(frames / turns[i].clock);
                workersMs[i].push_back(1000 * turns[i].workers / frames);
                overAtlas[i].push_back(turns[atlas].clock / turns[i].clock);
                busy[i].push_back(100 * turns[i].workers / (turns[i].clock * threads));
                overCalibration[i].push_back(100 * pixels * frames / turns[i].clock / 1e6 / calibration);
            }
            ratios.push_back(turns[one].clock / turns[atlas].clock);
            cpuRatios.push_back(turns[one].workers / turns[atlas].workers);
            machineOne.push_back(speed.oneThread);
            machineAll.push_back(speed.allThreads);
        }
    TurnsResult result{int(state.range(0)), threads, rounds, modes, {}, {}, {}, {}, {}, spreadOf(ratios),
                       spreadOf(cpuRatios), spreadOf(machineOne), spreadOf(machineAll)};
    for (size_t i = 0; i < n; ++i) {
        result.fps.push_back(spreadOf(fps[i]));
        result.workersMs.push_back(spreadOf(workersMs[i]));
        result.overAtlas.push_back(spreadOf(overAtlas[i]));
        result.busy.push_back(spreadOf(busy[i]));
        result.overCalibration.push_back(spreadOf(overCalibration[i]));
    }
    state.counters["rounds"] = rounds;
    state.counters["frames/turn"] = frames;
    state.counters["ratio"] = result.ratio.median;
    state.counters["cpu ratio"] = result.cpuRatio.median;
    const char* const fpsNames[] = {"separate fps", "atlas fps", "one tex fps", "one tex atlas fps"};
    for (size_t i = 0; i < n; ++i) state.counters[fpsNames[modes[i]]] = result.fps[i].median;
    state.counters["machine all Mpx/s"] = result.machineAll.median;
    turnsResults.push_back(std::move(result));
}

// A turn ends with its frames delivered, so its first frame is built with no
// frame in flight; but the workers start on its batches while it is built:
// turns of 1, 2, 8 and 32 frames at 64000 sprites on all threads, and of 100
// and 500 at 1000, drew within about 1 % of each other's rate (medians of 40
// rounds' ratios), so turns of about 50 ms give the rate of frames in flight.
void BM_ModeTurns(benchmark::State& state) {
    measureInTurns(state, {separateMode, atlasMode, oneTextureMode, oneTextureAtlasMode}, 8);
}

void BM_AtlasTurns(benchmark::State& state) { measureInTurns(state, {atlasMode, oneTextureMode}, 4); }

void atlasTurnsSettings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sprites", "threads"});
    for (int threads : {1, 2, allThreads})
        for (int n : counts)
            if (n > 0 && n != 1000 && n != 64000) b->Args({n, threads});
}

void modeTurnsSettings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sprites", "threads"});
    for (int threads : {1, 2, allThreads})
        for (int n : {1000, 64000}) b->Args({n, threads});
}

BENCHMARK(BM_ModeTurns)
    ->Apply(modeTurnsSettings)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AtlasTurns)
    ->Apply(atlasTurnsSettings)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps the median fps of every setting for the figures after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Key = std::tuple<int, int, int, int, int>;  // the arguments
    std::map<Key, double> medians, workerMs;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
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
            const double inFlight = fps(n, 0, 1, allThreads, 0), waiting = fps(n, 0, 1, allThreads, 1);
            if (inFlight > 0 && waiting > 0)
                std::printf("%d sprites, %d threads: atlas frames in flight %.2f x waiting for each (%.1f fps)\n", n,
                            allThreads, inFlight / waiting, waiting);
            std::printf("%d sprites, atlas: workers' CPU time a frame", n);
            for (int threads : {1, 2, allThreads}) {
                const auto ms = workerMs.find({n, 0, 1, threads, 0});
                if (ms != workerMs.end()) std::printf(" %.2f ms on %d;", ms->second, threads);
            }
            std::printf("\n");
        }
        printTurns();
    }

private:
    static void printTurns() {
        if (turnsResults.empty()) return;
        std::vector<TurnsResult> sorted = turnsResults;
        std::sort(sorted.begin(), sorted.end(), [](const TurnsResult& a, const TurnsResult& b) {
            return std::pair(a.threads, a.sprites) < std::pair(b.threads, b.sprites);
        });
        bool header = false;
        for (const TurnsResult& t : sorted) {
            if (t.modes.size() < 4) continue;
            if (!header) {
                std::printf("\nThe four modes in alternating turns: the median of the rounds (lowest - highest)\n");
                std::printf("%8s %8s %7s %19s %26s %24s %16s %22s %24s\n", "threads", "sprites", "rounds", "mode", "fps",
                            "workers' CPU ms a frame", "threads busy %", "of calibration %", "fps over the atlas's");
                header = true;
            }
            for (size_t i = 0; i < t.modes.size(); ++i) {
                std::printf("%8d %8d %7d %19s %9.1f (%.1f - %.1f) %8.2f (%.2f - %.2f) %5.0f (%.0f - %.0f) %7.1f (%.1f - %.1f)",
                            t.threads, t.sprites, t.rounds, modeNames[t.modes[i]], t.fps[i].median, t.fps[i].low,
                            t.fps[i].high, t.workersMs[i].median, t.workersMs[i].low, t.workersMs[i].high,
                            t.busy[i].median, t.busy[i].low, t.busy[i].high, t.overCalibration[i].median,
                            t.overCalibration[i].low, t.overCalibration[i].high);
                if (t.modes[i] != atlasMode)
                    std::printf(" %8.3f (%.3f - %.3f)", t.overAtlas[i].median, t.overAtlas[i].low,
                                t.overAtlas[i].high);
                std::printf("\n");
            }
            // How far the machine moved over the rounds: the range against the median.
            const auto moved = [](const Spread& s) { return 100 * (s.high - s.low) / s.median; };
            std::printf("%8d %8d %7d  the machine's speed over these rounds (million pixels a second): "
                        "one thread %.0f (%.0f - %.0f, moved %.0f %%), all %.0f (%.0f - %.0f, moved %.0f %%)\n",
                        t.threads, t.sprites, t.rounds, t.machineOne.median, t.machineOne.low, t.machineOne.high,
                        moved(t.machineOne), t.machineAll.median, t.machineAll.low, t.machineAll.high,
                        moved(t.machineAll));
        }
        std::printf("\nAtlas against one texture in alternating turns: the median of the rounds' ratios "
                    "(lowest - highest)\n");
        std::printf("%8s %8s %7s %24s %24s %20s %20s\n", "threads", "sprites", "rounds", "fps ratio",
                    "workers' CPU ratio", "machine, one thread", "machine, all");
        for (const TurnsResult& t : sorted)
            std::printf("%8d %8d %7d %8.3f (%.3f - %.3f) %8.3f (%.3f - %.3f) %6.0f (%.0f - %.0f) %6.0f (%.0f - %.0f)\n",
                        t.threads, t.sprites, t.rounds, t.ratio.median, t.ratio.low, t.ratio.high, t.cpuRatio.median,
                        t.cpuRatio.low, t.cpuRatio.high, t.machineOne.median, t.machineOne.low, t.machineOne.high,
                        t.machineAll.median, t.machineAll.low, t.machineAll.high);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // --pixel-loop NAME, as the program takes it, before Google Benchmark's own.
    std::vector<char*> args(argv, argv + argc);
    std::string loop;
    for (size_t i = 1; i < args.size(); ++i) {
        if (std::string(args[i]) != "--pixel-loop") continue;
        if (i + 1 == args.size()) {
            std::fprintf(stderr, "velmora_bench_frames: --pixel-loop needs a loop's name\n");
            return 2;
        }
        loop = args[i + 1];
        args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        break;
    }
    std::string error;
    if (!velmora::fast::choosePixelLoop(loop, "--pixel-loop", error)) {
        std::fprintf(stderr, "velmora_bench_frames: %s\n", error.c_str());
        return 2;
    }
    std::printf("pixel loop: %s\n", velmora::fast::pixelLoopName());
    // Alternating repetitions, unless the command line says otherwise.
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

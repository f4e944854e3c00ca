// The calibration workload: blended, bilinear spans of 512 pixels from a fixed
// 64 x 64 texture into a row of the thread's own, the span loop's best case,
// so that the figure follows the processor rather than the memory system.
#include "calibration.h"

#include "span_kernels.h"
#include "texels.h"

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

namespace velmora::fast {
namespace {

constexpr int spanPixels = 512;
constexpr int spansPerRound = 1024;  // about a millisecond on one core
constexpr int rounds = 5;

struct Workload {
    FootprintTexture footprints;
    FilteredTriangle triangle;

    Workload() {
        d3d9::TexelStorage texture(64, 64, 1);
        uint32_t state = 0x12345678u;
        uint32_t* texels = texture.levelTexels(0);
        for (int i = 0; i < 64 * 64; ++i) {
            state = state * 1664525u + 1013904223u;
            texels[i] = state;
        }
        footprints.build(texture);
        triangle.du = 0x00E00000u;
        triangle.dv = 0x00030000u;
        triangle.diffuse = 0xC0A0FF80u;
        triangle.level0 = &footprints.level(0);
        triangle.level1 = &footprints.level(0);
        triangle.blend = true;
    }

    // One round; returns the pixels drawn.
    double run(std::vector<uint32_t>& row) const {
        const FilteredSpanLoop loop = filteredSpanLoop();
        FilteredSpan span{};
        span.split = noSplit;
        span.target = row.data();
        span.count = spanPixels;
        for (int i = 0; i < spansPerRound; ++i) {
            span.u = uint32_t(i) * 0x01000000u;
            span.v = uint32_t(i) * 0x00400000u;
            loop(triangle, &span, 1);
        }
        return double(spansPerRound) * spanPixels;
    }
};

const Workload& workload() {
    static const Workload w;
    return w;
}

// Millions of pixels a second with `threads` threads drawing at once: all
// start together, and the round lasts until the last is done.
double speed(int threads) {
    const Workload& w = workload();
    std::vector<std::vector<uint32_t>> rows(size_t(threads), std::vector<uint32_t>(spanPixels, 0x80808080u));
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        std::latch ready(threads), go(1);
        std::vector<std::thread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back([&, t] {
                ready.count_down();
                go.wait();
                w.run(rows[size_t(t)]);
            });
        ready.arrive_and_wait();
        const double start = meterClock();
        go.count_down();
        double pixels = w.run(rows[0]);
        for (std::thread& worker : workers) worker.join();
        pixels *= threads;
        best = std::max(best, pixels / (meterClock() - start) / 1e6);
    }
    return best;
}

}  // namespace

MachineSpeed measureMachineSpeed() {
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    const double start = meterClock();
    MachineSpeed s;
    s.oneThread = speed(1);
    s.allThreads = speed(all);
    s.seconds = meterClock() - start;
    return s;
}

}  // namespace velmora::fast

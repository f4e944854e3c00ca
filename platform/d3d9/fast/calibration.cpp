// The calibration workload: blended, bilinear spans of 512 pixels from a fixed
// 64 x 64 texture into a row of the thread's own, the span loop's best case,
// so that the figure follows the processor rather than the memory system.
#include "calibration.h"

#include "span_kernels.h"
#include "texels.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::fast {
namespace {

constexpr int spanPixels = 512;
// Each thread draws for about two milliseconds a round, in chunks of 64 spans
// (some 20 us) between looks at the clock; the best of seven rounds, on one
// thread and then on all, repeats to within a few percent on an idle machine.
constexpr double roundSeconds = 0.002;
constexpr int spansPerChunk = 64;
constexpr int rounds = 7;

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

    // One round on this thread: the pixels it drew a second, from the
    // round's common `start` to its own end, roundSeconds later or a chunk
    // after. Time the processor gave to something else counts against it.
    double run(std::vector<uint32_t>& row, double start) const {
        const FilteredSpanLoop loop = filteredSpanLoop();
        FilteredSpan span{};
        span.split = noSplit;
        span.target = row.data();
        span.count = spanPixels;
        double seconds = 0;
        uint32_t spans = 0;
        do {
            for (int i = 0; i < spansPerChunk; ++i, ++spans) {
                span.u = spans * 0x01000000u;
                span.v = spans * 0x00400000u;
                loop(triangle, &span, 1);
            }
            seconds = meterClock() - start;
        } while (seconds < roundSeconds);
        return double(spans) * spanPixels / seconds;
    }
};

const Workload& workload() {
    static const Workload w;
    return w;
}

// Threads kept for the calibration alone, made at its first use and parked
// between measurements, so that no measurement pays for creating threads or
// runs beside threads still starting up. A measurement wakes as many as it
// needs and lets them all start at once.
class Crew {
public:
    explicit Crew(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { loop(i + 1); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    int size() const { return static_cast<int>(threads_.size()) + 1; }

    // Runs work(t, start) for t from `first` to first + threads - 1, t = 0
    // on this thread and the others on the crew, all let go at the
    // meterClock() time `start`, and returns when the last one finished.
    template <typename Work>
    void run(int first, int threads, const Work& work) {
        const int helpers = threads - (first == 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = [this, &work](int t) { work(t, start_); };
            first_ = first;
            end_ = first + threads;
            ready_.store(0);
            running_.store(helpers);
            go_.store(false);
            ++generation_;
        }
        wake_.notify_all();
        // Everyone awake and waiting before any starts.
        while (ready_.load() < helpers) std::this_thread::yield();
        start_ = meterClock();
        go_.store(true);
        if (first == 0) work(0, start_);
        while (running_.load() > 0) {
        }
    }

private:
    void loop(int index) {
        uint64_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (index < first_ || index >= end_) continue;
            lock.unlock();
            ready_.fetch_add(1);
            while (!go_.load()) {
            }
            work_(index);
            running_.fetch_sub(1);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void(int)> work_;
    int first_ = 0, end_ = 0;  // the crew members taking part: [first_, end_)
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::atomic<int> ready_{0}, running_{0};
    std::atomic<bool> go_{false};
    double start_ = 0;  // written before go_, read after it
    std::vector<std::thread> threads_;
};

Crew& crew() {
    static Crew c(int(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return c;
}

struct Speed {
    double best = 0;    // millions of pixels a second, the best round's
    double spread = 0;  // (best - worst) / best
};

// Millions of pixels a second with `threads` threads drawing at once, or
// with one (threads 1) drawing alone: the sum of the threads' rates over the
// same stretch of time, so that one thread the processor gave less time
// lowers the figure by its share, as it lowers a frame whose tiles the other
// threads take over, rather than holding up the whole round. Alone, each
// round runs on another of the crew, so that the best round is one
// processor's speed even when the host starves the processor one of them
// happens to sit on (seen on a virtual machine: half speed for seconds).
Speed speed(int threads) {
    const Workload& w = workload();
    const int size = crew().size();
    std::vector<std::vector<uint32_t>> rows(size_t(size), std::vector<uint32_t>(spanPixels, 0x80808080u));
    std::vector<double> rates(static_cast<size_t>(size), 0.0);
    Speed out;
    double worst = 0;
    for (int r = 0; r < rounds; ++r) {
        const int first = threads == 1 ? r % size : 0;
        crew().run(first, threads, [&](int t, double start) { rates[size_t(t)] = w.run(rows[size_t(t)], start); });
        double mpx = 0;
        for (int t = first; t < first + threads; ++t) mpx += rates[size_t(t)] / 1e6;
        out.best = std::max(out.best, mpx);
        worst = r ? std::min(worst, mpx) : mpx;
    }
    out.spread = out.best > 0 ? (out.best - worst) / out.best : 0;
    return out;
}

}  // namespace

MachineSpeed measureMachineSpeed() {
    const double start = meterClock();
    MachineSpeed s;
    const Speed one = speed(1), all = speed(crew().size());
    s.oneThread = one.best;
    s.allThreads = all.best;
    s.roundsSpread = std::max(one.spread, all.spread);
    s.seconds = meterClock() - start;
    return s;
}

}  // namespace velmora::fast

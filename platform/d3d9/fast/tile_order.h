// Keeps each screen tile's batches in submission order across workers: the
// task for batch s of a tile waits until batch s - 1 has passed that tile.
// The pool hands out tasks of older batches first, so the one waited for is
// already running and the wait is short.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace velmora::fast {

class TileOrder {
public:
    explicit TileOrder(size_t tiles) : passed_(tiles) {}

    void waitTurn(size_t tile, uint64_t batch) {
        std::atomic<uint64_t>& p = passed_[tile];
        for (uint64_t seen = p.load(std::memory_order_acquire); seen != batch; seen = p.load(std::memory_order_acquire))
            p.wait(seen, std::memory_order_acquire);
    }

    void pass(size_t tile, uint64_t batch) {
        passed_[tile].store(batch + 1, std::memory_order_release);
        passed_[tile].notify_all();
    }

private:
    std::vector<std::atomic<uint64_t>> passed_;  // per tile: batches drawn
};

}  // namespace velmora::fast

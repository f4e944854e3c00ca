// Keeps each screen tile's batches in submission order across workers:
// batch s of a tile is drawn only after batch s - 1 has passed that tile.
// A worker whose batch comes next but is not yet due does not wait: it
// leaves the batch with the tile, and the worker passing the tile draws it
// (on a tile it has just drawn, so from a warm cache). Only a batch two or
// more behind waits, and the pool hands out tasks of older batches first,
// so that is rare and short.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace velmora::fast {

class TileOrder {
public:
    explicit TileOrder(size_t tiles) : tiles_(tiles) {}

    // True when `batch` is due at the tile: the caller draws it, then
    // passes. False when it was left with the tile for the worker drawing
    // the batch before it. Waits while batch - 1 is not due either.
    bool claim(size_t tile, uint64_t batch, const void* work) {
        Tile& t = tiles_[tile];
        uint64_t seen = t.state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t drawn = seen >> 1;
            if (drawn == batch) return true;
            if (drawn + 1 == batch && !(seen & 1)) {
                t.left[batch & 1] = work;
                if (t.state.compare_exchange_weak(seen, seen | 1, std::memory_order_acq_rel)) return false;
                continue;
            }
            t.state.wait(seen, std::memory_order_acquire);
            seen = t.state.load(std::memory_order_acquire);
        }
    }

    // Marks `batch` drawn at the tile. Returns the work of batch + 1 when
    // it was left with the tile (the caller draws it and passes it in
    // turn), else null.
    const void* pass(size_t tile, uint64_t batch) {
        Tile& t = tiles_[tile];
        const uint64_t before = t.state.exchange((batch + 1) << 1, std::memory_order_acq_rel);
        t.state.notify_all();
        // The slot of batch + 1 is written again only by batch + 3, once batch + 2 has passed.
        return (before & 1) ? t.left[(batch + 1) & 1] : nullptr;
    }

private:
    struct alignas(64) Tile {  // a line each: workers on neighbouring tiles do not share one
        std::atomic<uint64_t> state{0};   // batches drawn << 1 | the next one left here
        const void* left[2] = {};        // the work left, by the batch's parity
    };
    std::vector<Tile> tiles_;
};

}  // namespace velmora::fast

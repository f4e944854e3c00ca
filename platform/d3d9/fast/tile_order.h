// Keeps each screen tile's batches in submission order across workers:
// batch s of a tile is drawn only after batch s - 1 has passed that tile.
// A worker whose batch is not yet due does not wait: it leaves the batch
// with the tile, and the worker passing the tile to it draws it (on a tile
// it has just drawn, so from a warm cache). Up to `kLeft` batches may be
// left at a tile; only a batch further ahead than that waits, and as the
// pool holds only a few batches at a time that does not happen in the
// rasterizer.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace velmora::fast {

class TileOrder {
public:
    static constexpr int kLeft = 8;

    explicit TileOrder(size_t tiles) : tiles_(tiles) {}

    // True when `batch` is due at the tile: the caller draws it, then
    // passes. False when it was left with the tile for the worker that
    // will pass the tile to it.
    bool claim(size_t tile, uint64_t batch, const void* work) {
        Tile& t = tiles_[tile];
        uint64_t seen = t.state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t drawn = seen >> kLeft;
            if (drawn == batch) return true;
            const uint64_t ahead = batch - drawn - 1;
            if (ahead < uint64_t(kLeft)) {
                // The slot's last batch, kLeft before this one, was taken from it
                // by the pass that made it due.
                t.left[batch % kLeft] = work;
                if (t.state.compare_exchange_weak(seen, seen | (uint64_t(1) << ahead), std::memory_order_acq_rel))
                    return false;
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
        uint64_t seen = t.state.load(std::memory_order_acquire);
        // The batches left after batch + 1 move down a place.
        while (!t.state.compare_exchange_weak(seen, ((batch + 1) << kLeft) | ((seen & leftMask) >> 1),
                                              std::memory_order_acq_rel)) {
        }
        t.state.notify_all();
        return (seen & 1) ? t.left[(batch + 1) % kLeft] : nullptr;
    }

private:
    static constexpr uint64_t leftMask = (uint64_t(1) << kLeft) - 1;

    struct alignas(64) Tile {  // a line each: workers on neighbouring tiles do not share one
        // batches drawn << kLeft | bit i: batch drawn + 1 + i is left here
        std::atomic<uint64_t> state{0};
        const void* left[kLeft] = {};  // the work left, by the batch modulo kLeft
    };
    std::vector<Tile> tiles_;
};

}  // namespace velmora::fast

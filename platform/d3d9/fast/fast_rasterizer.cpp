// The fast rasterizer's front, on the device's thread: it fetches each
// draw's triangles into batches, sizes the batches and hands them to the
// workers, a set-up task then one task per tile, and keeps each tile's
// batches in order through the tile order. The rooms behind it:
// batch_setup.cpp (triangle setup, quads, binning, a part at a time), scene.h (batches and bin
// entries), tile_loop.cpp (clears and pixel loops), footprint_cache.cpp.
#include "fast_rasterizer.h"

#include "batch_setup.h"
#include "footprint_cache.h"
#include "scene.h"
#include "tile_loop.h"
#include "tile_order.h"
#include "worker_pool.h"

#include <algorithm>
#include <vector>

namespace velmora::fast {

using namespace velmora::d3d9;

// A batch goes to the workers once it holds this many triangles, so that
// rasterization overlaps the application's drawing of the rest of the frame.
constexpr size_t batchTriangles = 4096;
// How many batches' set-ups are queued before the first of their tiles.
constexpr size_t setUpAhead = 2;

class FastRasterizer final : public Rasterizer {
public:
    FastRasterizer(const RenderTarget& target, int threads)
        : grid(target),
          pool(threads),
          tiles(grid),
          order(grid.tileCount()),
          drawnBy(grid.tileCount()) {
        current = takeBatch();
    }

    ~FastRasterizer() override { pool.waitAll(); }

    HRESULT clear(uint32_t colour) override {
        // A clear opens a batch, so it comes before the batch's triangles.
        if (!current->fetched.empty()) submit();
        current->cleared = true;
        current->clearColour = colour;
        return D3D_OK;
    }

    HRESULT draw(const DrawCommand& command) override {
        // Queued work keeps the texture alive; only this rasterizer needs to.
        std::shared_ptr<const TexelStorage> texture = command.texture ? command.texture->shared_from_this() : nullptr;
        Batch* b = nullptr;
        uint32_t commandIndex = 0;
        size_t fetchedBefore = 0;  // the batch's triangles before this piece
        for (uint32_t t = 0; t < command.triangleCount; ++t) {
            // A long draw is split over several batches, so the workers start early.
            if (!b || b->fetched.size() >= batchTriangles) {
                if (b) submit();
                b = current;
                commandIndex = uint32_t(b->commands.size());
                fetchedBefore = b->fetched.size();
                // Looked up for each piece, so that the cache knows the last
                // batch that reads the footprints.
                const FootprintTexture* footprints = footprintCache.of(texture, b->sequence);
                // The draw's last piece takes over the texture reference: a
                // locked add less, which shows in a frame of many small draws.
                const bool last = command.triangleCount - t <= batchTriangles - b->fetched.size();
                b->commands.push_back({command.state, last ? std::move(texture) : texture, footprints});
            }
            // Fetched here and copied: an element made in place would be
            // zeroed first, a slow string store per triangle.
            FetchedTriangle f;
            f.command = commandIndex;
            if (fetchTriangle(command, t, f.vertices)) b->fetched.push_back(f);
        }
        // Only the last piece can be left with no triangle (the others fill
        // their batch): when its vertices all lie outside the buffer. Kept, it
        // would hold its texture past finish(), which does not submit a batch
        // without triangles, clears or capture.
        if (b && b->fetched.size() == fetchedBefore) b->commands.pop_back();
        if (current->fetched.size() >= batchTriangles) submit();
        return D3D_OK;
    }

    uint64_t capture(uint32_t* frame) override {
        // The capture closes its batch, and the batch's tiles go to the
        // workers now rather than when later batches push them along.
        current->capture = frame;
        submit();
        while (!settingUp.empty()) queueTiles();
        return running.back().ticket;
    }

    bool captured(uint64_t ticket, bool wait) override {
        if (!wait) return pool.done(ticket);
        pool.wait(ticket);
        return true;
    }

    void finish() override {
        submit();
        while (!settingUp.empty()) queueTiles();
        pool.waitAll();
        for (const Running& r : running) recycle(r.batch);
        running.clear();
        footprintCache.doneBefore(current->sequence);
    }

    std::string description() const override {
        return "fast, " + std::to_string(pool.size()) + (pool.size() == 1 ? " thread" : " threads");
    }

    size_t footprintBytes() const { return footprintCache.bytes(); }

private:
    // Numbered when taken: a batch is submitted before the next one is
    // taken, so the numbers of submitted batches follow one another, and
    // the footprint cache learns at each draw which batch will read it.
    Batch* takeBatch() {
        Batch* b = nullptr;
        if (spare.empty()) {
            b = batches.emplace_back(std::make_unique<Batch>()).get();
            b->owner = this;
            b->taken = std::vector<std::atomic<uint64_t>>((grid.tileCount() + 63) / 64);
        } else {
            b = spare.back();
            spare.pop_back();
        }
        b->sequence = nextSequence++;
        return b;
    }

    void recycle(Batch* b) {
        b->forget();
        spare.push_back(b);
    }

    void submit() {
        Batch* b = current;
        if (b->empty()) return;
        divide(*b);
        // Batches whose work is done give their memory back for the next ones.
        size_t done = 0;
        while (done < running.size() && pool.done(running[done].ticket)) recycle(running[done++].batch);
        if (done) footprintCache.doneBefore(running[done - 1].batch->sequence + 1);
        running.erase(running.begin(), running.begin() + long(done));
        // The pool hands out older jobs' tasks first, so a batch's tiles,
        // queued after its set-up, never wait for a task nobody has taken;
        // queued a few set-ups later, they seldom wait at all.
        pool.submit(runSetUp, b, int(b->partCount));
        settingUp.push_back(b);
        if (settingUp.size() > setUpAhead) queueTiles();
        current = takeBatch();
    }

    // Cuts the batch's triangles into parts of about partTriangles, as even
    // as whole pairs allow, so that no part's set-up holds the tiles up
    // much longer than another's.
    void divide(Batch& b) {
        const size_t n = b.fetched.size();
        b.partCount = (n + partTriangles - 1) / partTriangles;
        while (b.parts.size() < b.partCount) b.parts.push_back(std::make_unique<Part>(grid.tileCount()));
        const size_t pairs = (n + 1) / 2;
        for (size_t i = 0; i < b.partCount; ++i) {
            Part& p = *b.parts[i];
            p.begin = std::min(n, 2 * (pairs * i / b.partCount));
            p.end = std::min(n, 2 * (pairs * (i + 1) / b.partCount));
            p.binned.store(false, std::memory_order_relaxed);
        }
        for (std::atomic<uint64_t>& word : b.taken) word.store(0, std::memory_order_relaxed);
    }

    void queueTiles() {
        Batch* b = settingUp.front();
        settingUp.erase(settingUp.begin());
        running.push_back({b, pool.submit(runTile, b, int(grid.tileCount()))});
    }

    static void runSetUp(void* batch, int part, int) {
        const Batch& b = *static_cast<const Batch*>(batch);
        Part& p = *b.parts[size_t(part)];
        setUpPart(b, p, b.owner->grid);
        p.binned.store(true, std::memory_order_release);
        p.binned.notify_all();
    }

    static void runTile(void* batch, int, int worker) {
        Batch& b = *static_cast<Batch*>(batch);
        b.owner->rasterizeTile(b, b.owner->takeTile(b, worker), worker);
    }

    // The tile a task of b's tiles draws: each worker has a home stretch of
    // tiles, and takes the first of them not yet taken, else the last one
    // left of the stretches before its own. A tile then mostly stays with
    // one worker from batch to batch, its pixels in that worker's cache:
    // taken in task order, a tile went to another core nearly every batch,
    // and the pixel loop waited on its lines. There are as many tasks as
    // tiles, so every task finds one.
    int takeTile(Batch& b, int worker) const {
        const size_t tiles = grid.tileCount(), workers = size_t(pool.size());
        const size_t home = size_t(worker) * tiles / workers, homeEnd = (size_t(worker) + 1) * tiles / workers;
        const auto take = [&](size_t tile) {
            std::atomic<uint64_t>& word = b.taken[tile / 64];
            const uint64_t bit = uint64_t(1) << (tile % 64);
            return !(word.load(std::memory_order_relaxed) & bit) &&
                   !(word.fetch_or(bit, std::memory_order_relaxed) & bit);
        };
        // The home stretch upwards, then down from the tile before it.
        for (size_t k = 0;; ++k) {
            const size_t tile = home + k < homeEnd ? home + k : (home + tiles - 1 - (k - (homeEnd - home))) % tiles;
            if (take(tile)) return int(tile);
        }
    }

    // A batch left with the tile is drawn by the worker that passes the tile
    // to it, within that worker's task of an older batch, so a batch's tiles
    // are all drawn once the pool reports it and every older one done.
    // Waiting for a part's bins never stalls the pool: the set-up tasks are
    // queued before the batch's tiles, so they are all taken before any tile.
    // The tile's last drawer is read and written only by the worker holding
    // the tile, between its claim and its pass.
    void rasterizeTile(const Batch& b, int tile, int worker) const {
        if (!order.claim(size_t(tile), b.sequence, &b)) return;
        int& drawer = drawnBy[size_t(tile)].worker;
        for (const Batch* next = &b; next;) {
            tiles.draw(*next, tile, drawer == worker);
            drawer = worker;
            next = static_cast<const Batch*>(order.pass(size_t(tile), next->sequence));
        }
    }

    const TileGrid grid;
    WorkerPool pool;
    const TileLoop tiles;
    mutable TileOrder order;
    // The worker that drew each tile last, a line each as the tile order's.
    struct alignas(64) Drawer {
        int worker = -1;
    };
    mutable std::vector<Drawer> drawnBy;
    uint64_t nextSequence = 0;
    std::vector<std::unique_ptr<Batch>> batches;
    Batch* current = nullptr;       // being filled by the device's thread
    // A few batches each (the pool holds a handful of jobs), so vectors that
    // keep their storage: a deque would allocate as it wraps around.
    struct Running {
        Batch* batch;
        uint64_t ticket;  // of its tiles' job
    };
    std::vector<Batch*> settingUp;  // set-up queued, tiles not yet
    std::vector<Running> running;   // tiles queued, oldest first
    std::vector<Batch*> spare;
    // Built on the device's thread before a draw is binned.
    FootprintCache footprintCache;
};

std::unique_ptr<Rasterizer> createFastRasterizer(const RenderTarget& target, int threads) {
    return std::make_unique<FastRasterizer>(target, threads);
}

size_t footprintCacheBytes(const Rasterizer& fast) {
    return dynamic_cast<const FastRasterizer&>(fast).footprintBytes();
}

}  // namespace velmora::fast

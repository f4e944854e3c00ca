#include "platform/d3d9/fast/fast_rasterizer.h"

#include "platform/d3d9/fast/span_kernels.h"
#include "platform/d3d9/fast/span_walker.h"
#include "platform/d3d9/fast/tile_order.h"
#include "platform/d3d9/fast/worker_pool.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace velmora::fast {
namespace {

using namespace velmora::d3d9;

constexpr int tileShift = 7;
constexpr int tileSize = 1 << tileShift;

// A bin entry: a clear (index into the clear colours), or a triangle, with a
// flag when the triangle covers the whole tile so no edge needs testing.
constexpr uint32_t clearEntry = 1u << 31;
constexpr uint32_t fullTile = 1u << 30;
constexpr uint32_t indexMask = fullTile - 1;

struct Command {
    DrawState state;
    std::shared_ptr<const TexelStorage> texture;
    const FootprintTexture* footprints;  // null: the texture takes the general loop
};

// What a tile needs of a triangle. Sprites (affine, one diffuse colour,
// bilinear, power-of-two texture) take the filtered loop with what is here;
// everything else keeps its whole setup in `general`.
struct Triangle {
    Edge edges[3];  // inside: a*x + b*y + c > 0
    AttributePlane u, v;
    int32_t minX, minY, maxX, maxY;
    uint32_t command;
    int32_t general;  // index into generals, or -1
    uint32_t diffuse;
    uint8_t level0, level1;
    uint16_t fraction;
};

bool constantDiffuse(const TriangleSetup& s, uint32_t& diffuse) {
    diffuse = 0;
    for (int i = 0; i < 4; ++i) {
        if (s.colour[i].cx != 0 || s.colour[i].cy != 0) return false;
        diffuse |= roundPlaneChannel(s.colour[i].c) << (8 * i);
    }
    return true;
}

// Footprints of the textures sampled since the last finish(). Each entry
// shares its texture's storage, so that a lock that writes the texels makes
// the device call finish() (which drops the entry) even when no queued draw
// reads the texture any more. The objects are reused, so nothing is
// allocated once their storage has grown.
class FootprintCache {
public:
    const FootprintTexture* of(const std::shared_ptr<const TexelStorage>& texture) {
        if (!texture) return nullptr;
        for (size_t i = 0; i < used; ++i)
            if (entries[i].source == texture) return entries[i].valid ? &entries[i].footprints : nullptr;
        if (used == entries.size()) entries.emplace_back();
        Entry& e = entries[used++];
        e.source = texture;
        e.valid = e.footprints.build(*texture);
        return e.valid ? &e.footprints : nullptr;
    }
    void reset() {
        for (size_t i = 0; i < used; ++i) entries[i].source.reset();
        used = 0;
    }

private:
    struct Entry {
        std::shared_ptr<const TexelStorage> source;
        bool valid = false;
        FootprintTexture footprints;
    };
    std::deque<Entry> entries;  // stable addresses
    size_t used = 0;
};

class FastRasterizer;

// A stretch of submitted work, rasterized while the application goes on
// issuing the next: its own triangles, commands and one bin per tile, so the
// workers never read what the device's thread is appending. Tile t of a batch
// runs only after tile t of the batch before it.
struct Batch {
    const FastRasterizer* owner = nullptr;
    uint64_t sequence = 0;
    std::vector<std::vector<uint32_t>> bins;
    std::vector<Triangle> triangles;
    std::vector<TriangleSetup> generals;
    std::vector<uint32_t> clears;
    std::vector<Command> commands;

    bool empty() const { return triangles.empty() && clears.empty(); }
    void forget() {
        for (std::vector<uint32_t>& bin : bins) bin.clear();
        triangles.clear();
        generals.clear();
        clears.clear();
        commands.clear();
    }
};

// A batch goes to the workers once it holds this many triangles, so that
// rasterization overlaps the application's drawing of the rest of the frame.
constexpr size_t batchTriangles = 4096;

class FastRasterizer final : public Rasterizer {
public:
    FastRasterizer(const RenderTarget& target, int threads)
        : target(target),
          pool(threads),
          tilesX((target.width + tileSize - 1) >> tileShift),
          tilesY((target.height + tileSize - 1) >> tileShift),
          filtered(filteredSpanLoop()),
          order(size_t(tilesX) * size_t(tilesY)) {
        current = takeBatch();
    }

    ~FastRasterizer() override { pool.waitAll(); }

    void clear(uint32_t colour) override {
        Batch& b = *current;
        // A clear hides everything before it in this batch, so those entries can go.
        const uint32_t entry = clearEntry | uint32_t(b.clears.size());
        b.clears.push_back(colour);
        for (std::vector<uint32_t>& bin : b.bins) {
            bin.clear();
            bin.push_back(entry);
        }
    }

    void draw(DrawCommand command) override {
        const TexelStorage* texture = command.texture.get();
        const FootprintTexture* footprints = footprintCache.of(command.texture);
        Batch* b = nullptr;
        uint32_t commandIndex = 0;
        for (uint32_t t = 0; t < command.triangleCount; ++t) {
            // A long draw is split over several batches, so the workers start early.
            if (!b || b->triangles.size() >= batchTriangles) {
                if (b) submit();
                b = current;
                commandIndex = uint32_t(b->commands.size());
                b->commands.push_back({command.state, command.texture, footprints});
            }
            ScreenVertex vertices[3];
            TriangleSetup setup;
            if (!fetchTriangle(command, t, vertices) ||
                !setupTriangle(vertices, command.state, texture, target.width, target.height, setup))
                continue;
            Triangle tri;
            for (int i = 0; i < 3; ++i) tri.edges[i] = {setup.edges[i].a, setup.edges[i].b, setup.edges[i].c + 1};
            tri.u = setup.u;
            tri.v = setup.v;
            tri.minX = setup.minX;
            tri.minY = setup.minY;
            tri.maxX = setup.maxX;
            tri.maxY = setup.maxY;
            tri.command = commandIndex;
            tri.level0 = uint8_t(setup.lookup.level0);
            tri.level1 = uint8_t(setup.lookup.level1);
            tri.fraction = uint16_t(setup.lookup.fraction);
            tri.general = -1;
            if (setup.perspective || !footprints || !setup.lookup.bilinear || !constantDiffuse(setup, tri.diffuse)) {
                tri.general = int32_t(b->generals.size());
                b->generals.push_back(setup);
            }
            bin(*b, tri, uint32_t(b->triangles.size()));
            b->triangles.push_back(tri);
        }
        if (current->triangles.size() >= batchTriangles) submit();
    }

    void finish() override {
        submit();
        pool.waitAll();
        for (Batch* b : running) recycle(b);
        running.clear();
        tickets.clear();
        footprintCache.reset();
    }

    std::string description() const override {
        return "fast, " + std::to_string(pool.size()) + (pool.size() == 1 ? " thread" : " threads");
    }

private:
    Batch* takeBatch() {
        if (spare.empty()) {
            batches.push_back(std::make_unique<Batch>());
            Batch* b = batches.back().get();
            b->owner = this;
            b->bins.resize(size_t(tilesX) * size_t(tilesY));
            return b;
        }
        Batch* b = spare.back();
        spare.pop_back();
        return b;
    }

    void recycle(Batch* b) {
        b->forget();
        spare.push_back(b);
    }

    void submit() {
        Batch* b = current;
        if (b->empty()) return;
        // Batches whose work is done give their memory back for the next ones.
        while (!running.empty() && pool.done(tickets.front())) {
            tickets.pop_front();
            recycle(running.front());
            running.pop_front();
        }
        b->sequence = nextSequence++;
        running.push_back(b);
        tickets.push_back(pool.submit(runTile, b, int(b->bins.size())));
        current = takeBatch();
    }

    void bin(Batch& b, const Triangle& tri, uint32_t index) const {
        const int tx0 = tri.minX >> tileShift, tx1 = tri.maxX >> tileShift;
        const int ty0 = tri.minY >> tileShift, ty1 = tri.maxY >> tileShift;
        if (tx0 == tx1 && ty0 == ty1) {
            b.bins[size_t(ty0) * size_t(tilesX) + size_t(tx0)].push_back(index);
            return;
        }
        for (int ty = ty0; ty <= ty1; ++ty) {
            const int64_t y0 = int64_t(ty) << tileShift, y1 = std::min<int64_t>(y0 + tileSize, target.height) - 1;
            for (int tx = tx0; tx <= tx1; ++tx) {
                const int64_t x0 = int64_t(tx) << tileShift, x1 = std::min<int64_t>(x0 + tileSize, target.width) - 1;
                bool outside = false, inside = true;
                for (const Edge& e : tri.edges) {
                    const int64_t lo = e.c + std::min(e.a * x0, e.a * x1) + std::min(e.b * y0, e.b * y1);
                    const int64_t hi = e.c + std::max(e.a * x0, e.a * x1) + std::max(e.b * y0, e.b * y1);
                    outside = outside || hi <= 0;
                    inside = inside && lo > 0;
                }
                if (!outside)
                    b.bins[size_t(ty) * size_t(tilesX) + size_t(tx)].push_back(index | (inside ? fullTile : 0));
            }
        }
    }

    static void runTile(void* batch, int tile, int) {
        const Batch& b = *static_cast<const Batch*>(batch);
        b.owner->rasterizeTile(b, tile);
    }

    void rasterizeTile(const Batch& b, int tile) const {
        order.waitTurn(size_t(tile), b.sequence);
        drawTile(b, tile);
        order.pass(size_t(tile), b.sequence);
    }

    void drawTile(const Batch& b, int tile) const {
        const int tx = tile % tilesX, ty = tile / tilesX;
        const int x0 = tx << tileShift, x1 = std::min(x0 + tileSize, target.width) - 1;
        const int y0 = ty << tileShift, y1 = std::min(y0 + tileSize, target.height) - 1;
        for (const uint32_t entry : b.bins[size_t(tile)]) {
            if (entry & clearEntry) {
                const uint32_t colour = b.clears[entry & ~clearEntry];
                for (int y = y0; y <= y1; ++y) std::fill(target.row(y) + x0, target.row(y) + x1 + 1, colour);
                continue;
            }
            const Triangle& tri = b.triangles[entry & indexMask];
            int top = std::max(tri.minY, y0), bottom = std::min(tri.maxY, y1);
            const int left = std::max(tri.minX, x0), right = std::min(tri.maxX, x1);
            if (entry & fullTile) {
                for (int y = top; y <= bottom; ++y) shadeSpan(b, tri, y, left, right);
                continue;
            }
            if (!rowRange(tri.edges, 3, top, bottom)) continue;
            SpanWalker walker(tri.edges, 3, top);
            for (int y = top; y <= bottom; ++y, walker.next()) {
                int l, r;
                walker.span(left, right, l, r);
                if (l <= r) shadeSpan(b, tri, y, l, r);
            }
        }
    }

    void shadeSpan(const Batch& b, const Triangle& tri, int y, int left, int right) const {
        uint32_t* row = target.row(y);
        const Command& command = b.commands[tri.command];
        if (tri.general >= 0) {
            const TriangleSetup& setup = b.generals[size_t(tri.general)];
            for (int x = left; x <= right; ++x)
                row[x] = shadePixel(setup, command.state, command.texture.get(), x, y, row[x]);
            return;
        }
        FilteredSpan span;
        span.target = row + left;
        span.count = right - left + 1;
        span.u = uint32_t(uint64_t(tri.u.at(left, y)));
        span.du = uint32_t(uint64_t(tri.u.cx));
        span.v = uint32_t(uint64_t(tri.v.at(left, y)));
        span.dv = uint32_t(uint64_t(tri.v.cx));
        span.diffuse = tri.diffuse;
        span.level0 = &command.footprints->level(tri.level0);
        span.level1 = &command.footprints->level(tri.level1);
        span.fraction = tri.fraction;
        span.blend = command.state.alphaBlend;
        filtered(span);
    }

    const RenderTarget target;
    WorkerPool pool;
    const int tilesX, tilesY;
    const FilteredSpanLoop filtered;
    mutable TileOrder order;
    uint64_t nextSequence = 0;
    std::vector<std::unique_ptr<Batch>> batches;
    Batch* current = nullptr;       // being filled by the device's thread
    std::deque<Batch*> running;     // submitted, oldest first
    std::deque<uint64_t> tickets;   // their pool tickets
    std::vector<Batch*> spare;
    // Built on the device's thread before a draw is binned; valid until finish().
    FootprintCache footprintCache;
};

}  // namespace

std::unique_ptr<Rasterizer> createFastRasterizer(const RenderTarget& target, int threads) {
    return std::make_unique<FastRasterizer>(target, threads);
}

}  // namespace velmora::fast

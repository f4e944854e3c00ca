#include "fast_rasterizer.h"

#include "span_kernels.h"
#include "span_walker.h"
#include "tile_order.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace velmora::fast {
namespace {

using namespace velmora::d3d9;

// Tiles are strips 16 rows high and, up to 1024 pixels, the target's whole
// width: a row of a sprite stays one span, its set-up is not repeated in the
// tile beside it, and a frame still has enough strips for every worker
// (measured: 128 x 128 tiles scaled about 0.6 times as well on 15 workers at
// the same single-worker speed).
constexpr int tileShiftX = 10, tileShiftY = 4;
constexpr int tileWidth = 1 << tileShiftX, tileHeight = 1 << tileShiftY;

// A bin entry: a clear (index into the clear colours), the batch's capture,
// or a triangle, with a flag when the triangle covers the whole tile so no
// edge needs testing.
constexpr uint32_t clearEntry = 1u << 31;
constexpr uint32_t fullTile = 1u << 30;
constexpr uint32_t captureEntry = clearEntry | fullTile;
constexpr uint32_t indexMask = fullTile - 1;

struct Command {
    DrawState state;
    std::shared_ptr<const TexelStorage> texture;
    const FootprintTexture* footprints;  // null: the texture takes the general loop
};

// What a tile needs of a triangle. Sprites (affine, one diffuse colour,
// bilinear, power-of-two texture) take the filtered loop with what is here;
// everything else keeps its whole setup in `general`.
//
// The two triangles of a sprite usually become one entry, a quad, so a row
// is one span instead of two: its four outer edges decide coverage, and the
// shared diagonal's edge (`split`, that of the first triangle) which
// triangle's coordinates a pixel takes. That is the triangles' own result
// when the quad is strictly convex: a centre on the diagonal belongs to one
// triangle by the top-left rule, and at an end of the diagonal the two outer
// edges there own the centre exactly when one of the triangles does (the
// diagonal's direction lies between theirs). Other pairs stay triangles.
struct Triangle {
    Edge edges[4];  // inside: a*x + b*y + c > 0 for the first edgeCount
    Edge split;     // quads: inside the first triangle when > 0
    AttributePlane u, v;    // the first triangle's coordinates
    AttributePlane u2, v2;  // quads: the second triangle's
    int32_t edgeCount;
    int32_t minX, minY, maxX, maxY;
    uint32_t command;
    int32_t general;  // index into generals, or -1
    uint32_t diffuse;
    uint8_t level0, level1;
    uint16_t fraction;
};

// A triangle's snapped vertices in their original order, to pair triangles.
struct Corners {
    int32_t x[3], y[3];
    bool clockwise;  // in the original order (set up without reordering)
};

Corners corners(const ScreenVertex vertices[3]) {
    Corners c;
    for (int i = 0; i < 3; ++i) {
        c.x[i] = snapToFixed(vertices[i].x);
        c.y[i] = snapToFixed(vertices[i].y);
    }
    c.clockwise = (int64_t(c.x[1]) - c.x[0]) * (int64_t(c.y[2]) - c.y[0]) -
                      (int64_t(c.x[2]) - c.x[0]) * (int64_t(c.y[1]) - c.y[0]) >
                  0;
    return c;
}

int64_t turn(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy) {
    return (int64_t(bx) - ax) * (int64_t(cy) - by) - (int64_t(by) - ay) * (int64_t(cx) - bx);
}

// Whether second = (first.v2, v3, first.v0) joins first = (v0, v1, v2) into
// a quad with the same pixels and coordinates as the two triangles.
bool joins(const Triangle& first, const Corners& a, const Triangle& second, const Corners& b) {
    if (first.general >= 0 || second.general >= 0 || !a.clockwise || !b.clockwise) return false;
    if (first.diffuse != second.diffuse || first.level0 != second.level0 || first.level1 != second.level1 ||
        first.fraction != second.fraction || first.command != second.command)
        return false;
    if (b.x[0] != a.x[2] || b.y[0] != a.y[2] || b.x[2] != a.x[0] || b.y[2] != a.y[0]) return false;
    const int32_t qx[4] = {a.x[0], a.x[1], a.x[2], b.x[1]}, qy[4] = {a.y[0], a.y[1], a.y[2], b.y[1]};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        if (turn(qx[i], qy[i], qx[j], qy[j], qx[k], qy[k]) <= 0) return false;
    }
    return true;
}

Triangle quadOf(const Triangle& first, const Triangle& second) {
    Triangle q = first;
    q.edges[2] = second.edges[0];
    q.edges[3] = second.edges[1];
    q.edgeCount = 4;
    q.split = first.edges[2];
    q.u2 = second.u;
    q.v2 = second.v;
    q.minX = std::min(first.minX, second.minX);
    q.minY = std::min(first.minY, second.minY);
    q.maxX = std::max(first.maxX, second.maxX);
    q.maxY = std::max(first.maxY, second.maxY);
    return q;
}

bool constantDiffuse(const TriangleSetup& s, uint32_t& diffuse) {
    diffuse = 0;
    for (int i = 0; i < 4; ++i) {
        if (s.colour[i].cx != 0 || s.colour[i].cy != 0) return false;
        diffuse |= roundPlaneChannel(s.colour[i].c) << (8 * i);
    }
    return true;
}

// Footprints of the textures drawn with, kept across frames while the
// texture's version stays. Entries watch their texture without owning it, so
// they neither keep it alive nor make a lock wait. An entry that queued work
// may read (used since the last finish) is never rebuilt: a texture that
// changed meanwhile gets another entry. The objects are reused, so nothing
// is allocated once their storage has grown.
class FootprintCache {
public:
    const FootprintTexture* of(const std::shared_ptr<const TexelStorage>& texture) {
        if (!texture) return nullptr;
        Entry* e = find(texture);
        if (e && e->version != texture->version() && e->used) {
            e->source.reset();  // its footprints stay for the queued work
            e = nullptr;
        }
        if (!e) {
            e = free();
            e->source = texture;
            e->version = texture->version() - 1;  // anything but the texture's
        }
        if (e->version != texture->version()) {
            e->version = texture->version();
            e->valid = e->footprints.build(*texture);
        }
        e->used = true;
        return e->valid ? &e->footprints : nullptr;
    }

    // No queued work reads any entry now; entries of destroyed textures go.
    void finished() {
        for (Entry& e : entries) {
            e.used = false;
            if (e.source.expired()) {
                e.source.reset();
                e.footprints = FootprintTexture{};
            }
        }
    }

private:
    struct Entry {
        std::weak_ptr<const TexelStorage> source;  // empty: free (once not used)
        uint64_t version = 0;
        bool valid = false;
        bool used = false;
        FootprintTexture footprints;
    };

    Entry* find(const std::shared_ptr<const TexelStorage>& texture) {
        for (Entry& e : entries)
            if (!e.source.owner_before(texture) && !texture.owner_before(e.source)) return &e;
        return nullptr;
    }

    Entry* free() {
        for (Entry& e : entries)
            if (e.source.expired() && !e.used) return &e;
        return &entries.emplace_back();
    }

    std::deque<Entry> entries;  // stable addresses
};

class FastRasterizer;

// A triangle as fetched on the device's thread, for a worker to set up.
struct FetchedTriangle {
    ScreenVertex vertices[3];
    uint32_t command;
};

// A stretch of submitted work, set up and rasterized by the workers while the
// application goes on issuing the next: its own fetched triangles, commands,
// set-up triangles and one bin per tile, so the workers never read what the
// device's thread is appending. One worker sets the batch up and bins it;
// then its tiles run, tile t only after tile t of the batch before it.
struct Batch {
    const FastRasterizer* owner = nullptr;
    uint64_t sequence = 0;
    std::vector<FetchedTriangle> fetched;
    std::atomic<bool> binned{false};
    std::vector<std::vector<uint32_t>> bins;
    std::vector<Triangle> triangles;
    std::vector<TriangleSetup> generals;
    std::vector<uint32_t> clears;
    std::vector<Command> commands;
    uint32_t* capture = nullptr;  // the frame the batch ends with, if any

    bool empty() const { return fetched.empty() && clears.empty() && !capture; }
    void forget() {
        capture = nullptr;
        fetched.clear();
        for (std::vector<uint32_t>& bin : bins) bin.clear();
        triangles.clear();
        generals.clear();
        clears.clear();
        commands.clear();
    }
};

// A batch goes to the workers once it holds this many triangles, so that
// rasterization overlaps the application's drawing of the rest of the frame.
// After finish() the workers are idle: with more than one, the first
// batches are smaller (each twice the one before), so that their set-up, by
// one worker, keeps the others waiting only briefly; a single worker would
// only pay for the extra batches.
constexpr size_t batchTriangles = 4096;
constexpr size_t firstBatchTriangles = 256;
// How many batches' set-ups are queued before the first of their tiles.
constexpr size_t setUpAhead = 2;

class FastRasterizer final : public Rasterizer {
public:
    FastRasterizer(const RenderTarget& target, int threads)
        : target(target),
          pool(threads),
          tilesX((target.width + tileWidth - 1) >> tileShiftX),
          tilesY((target.height + tileHeight - 1) >> tileShiftY),
          filtered(filteredSpanLoop()),
          order(size_t(tilesX) * size_t(tilesY)),
          firstBatch(pool.size() > 1 ? firstBatchTriangles : batchTriangles),
          batchLimit(firstBatch) {
        current = takeBatch();
    }

    ~FastRasterizer() override { pool.waitAll(); }

    void clear(uint32_t colour) override {
        // A clear opens a batch, so its entries come before the batch's triangles.
        if (!current->fetched.empty()) submit();
        Batch& b = *current;
        // It hides everything before it in this batch, so those entries can go.
        const uint32_t entry = clearEntry | uint32_t(b.clears.size());
        b.clears.push_back(colour);
        for (std::vector<uint32_t>& bin : b.bins) {
            bin.clear();
            bin.push_back(entry);
        }
    }

    void draw(const DrawCommand& command) override {
        // Queued work keeps the texture alive; only this rasterizer needs to.
        std::shared_ptr<const TexelStorage> texture = command.texture ? command.texture->shared_from_this() : nullptr;
        const FootprintTexture* footprints = footprintCache.of(texture);
        Batch* b = nullptr;
        uint32_t commandIndex = 0;
        for (uint32_t t = 0; t < command.triangleCount; ++t) {
            // A long draw is split over several batches, so the workers start early.
            if (!b || b->fetched.size() >= batchLimit) {
                if (b) submit();
                b = current;
                commandIndex = uint32_t(b->commands.size());
                // The draw's last piece takes over the texture reference: a
                // locked add less, which shows in a frame of many small draws.
                const bool last = command.triangleCount - t <= batchLimit - b->fetched.size();
                b->commands.push_back({command.state, last ? std::move(texture) : texture, footprints});
            }
            // Fetched here and copied: an element made in place would be
            // zeroed first, a slow string store per triangle.
            FetchedTriangle f;
            f.command = commandIndex;
            if (fetchTriangle(command, t, f.vertices)) b->fetched.push_back(f);
        }
        if (current->fetched.size() >= batchLimit) submit();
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
        footprintCache.finished();
        batchLimit = firstBatch;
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
        b->binned.store(false, std::memory_order_relaxed);
        // Batches whose work is done give their memory back for the next ones.
        size_t done = 0;
        while (done < running.size() && pool.done(running[done].ticket)) recycle(running[done++].batch);
        running.erase(running.begin(), running.begin() + long(done));
        b->sequence = nextSequence++;
        // The pool hands out older jobs' tasks first, so a batch's tiles,
        // queued after its set-up, never wait for a task nobody has taken;
        // queued a few set-ups later, they seldom wait at all.
        pool.submit(runSetUp, b, 1);
        settingUp.push_back(b);
        if (settingUp.size() > setUpAhead) queueTiles();
        current = takeBatch();
        batchLimit = std::min(2 * batchLimit, batchTriangles);
    }

    void queueTiles() {
        Batch* b = settingUp.front();
        settingUp.erase(settingUp.begin());
        running.push_back({b, pool.submit(runTile, b, int(b->bins.size()))});
    }

    void bin(Batch& b, const Triangle& tri, uint32_t index) const {
        const int tx0 = tri.minX >> tileShiftX, tx1 = tri.maxX >> tileShiftX;
        const int ty0 = tri.minY >> tileShiftY, ty1 = tri.maxY >> tileShiftY;
        if (tx0 == tx1 && ty0 == ty1) {
            b.bins[size_t(ty0) * size_t(tilesX) + size_t(tx0)].push_back(index);
            return;
        }
        for (int ty = ty0; ty <= ty1; ++ty) {
            const int64_t y0 = int64_t(ty) << tileShiftY, y1 = std::min<int64_t>(y0 + tileHeight, target.height) - 1;
            for (int tx = tx0; tx <= tx1; ++tx) {
                const int64_t x0 = int64_t(tx) << tileShiftX, x1 = std::min<int64_t>(x0 + tileWidth, target.width) - 1;
                bool outside = false, inside = true;
                for (int i = 0; i < tri.edgeCount; ++i) {
                    const Edge& e = tri.edges[i];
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

    static void runSetUp(void* batch, int, int) {
        Batch& b = *static_cast<Batch*>(batch);
        b.owner->setUp(b);
        b.binned.store(true, std::memory_order_release);
        b.binned.notify_all();
    }

    // Sets up the batch's triangles with the shared rules, joins sprite
    // triangle pairs into quads and bins the result.
    void setUp(Batch& b) const {
        // A filtered triangle waits for the next one, which may join it into a quad.
        Triangle held{};
        Corners heldCorners{};
        bool holding = false;
        const auto emit = [&](const Triangle& tri) {
            bin(b, tri, uint32_t(b.triangles.size()));
            b.triangles.push_back(tri);
        };
        for (const FetchedTriangle& f : b.fetched) {
            const Command& command = b.commands[f.command];
            TriangleSetup setup;
            if (!setupTriangle(f.vertices, command.state, command.texture.get(), target.width, target.height, setup))
                continue;
            Triangle tri{};
            for (int i = 0; i < 3; ++i) tri.edges[i] = {setup.edges[i].a, setup.edges[i].b, setup.edges[i].c + 1};
            tri.edgeCount = 3;
            tri.u = setup.u;
            tri.v = setup.v;
            tri.minX = setup.minX;
            tri.minY = setup.minY;
            tri.maxX = setup.maxX;
            tri.maxY = setup.maxY;
            tri.command = f.command;
            tri.level0 = uint8_t(setup.lookup.level0);
            tri.level1 = uint8_t(setup.lookup.level1);
            tri.fraction = uint16_t(setup.lookup.fraction);
            tri.general = -1;
            if (setup.perspective || !command.footprints || !setup.lookup.bilinear ||
                !constantDiffuse(setup, tri.diffuse)) {
                tri.general = int32_t(b.generals.size());
                b.generals.push_back(setup);
            }
            const Corners c = corners(f.vertices);
            if (holding && joins(held, heldCorners, tri, c)) {
                emit(quadOf(held, tri));
                holding = false;
                continue;
            }
            if (holding) emit(held);
            holding = tri.general < 0 && c.clockwise;
            if (holding) {
                held = tri;
                heldCorners = c;
            } else {
                emit(tri);
            }
        }
        if (holding) emit(held);
        if (b.capture)
            for (std::vector<uint32_t>& bin : b.bins) bin.push_back(captureEntry);
    }

    static void runTile(void* batch, int tile, int) {
        const Batch& b = *static_cast<const Batch*>(batch);
        b.owner->rasterizeTile(b, tile);
    }

    // A batch left with the tile is drawn by the worker that passes the tile
    // to it, within that worker's task of an older batch, so a batch's tiles
    // are all drawn once the pool reports it and every older one done.
    void rasterizeTile(const Batch& b, int tile) const {
        while (!b.binned.load(std::memory_order_acquire)) b.binned.wait(false, std::memory_order_acquire);
        if (!order.claim(size_t(tile), b.sequence, &b)) return;
        for (const Batch* next = &b; next;) {
            drawTile(*next, tile);
            next = static_cast<const Batch*>(order.pass(size_t(tile), next->sequence));
        }
    }

    void drawTile(const Batch& b, int tile) const {
        const int tx = tile % tilesX, ty = tile / tilesX;
        const int x0 = tx << tileShiftX, x1 = std::min(x0 + tileWidth, target.width) - 1;
        const int y0 = ty << tileShiftY, y1 = std::min(y0 + tileHeight, target.height) - 1;
        const std::vector<uint32_t>& bin = b.bins[size_t(tile)];
        for (size_t i = 0; i < bin.size(); ++i) {
            const uint32_t entry = bin[i];
            // The next triangle was set up long ago, and most of a batch's
            // triangles are out of the cache by now: fetch it ahead.
            if (i + 1 < bin.size() && !(bin[i + 1] & clearEntry)) {
                const char* next = reinterpret_cast<const char*>(&b.triangles[bin[i + 1] & indexMask]);
                for (size_t line = 0; line < sizeof(Triangle); line += 64) __builtin_prefetch(next + line);
            }
            if (entry == captureEntry) {
                for (int y = y0; y <= y1; ++y)
                    std::copy(target.row(y) + x0, target.row(y) + x1 + 1, b.capture + size_t(y) * size_t(target.width) + x0);
                continue;
            }
            if (entry & clearEntry) {
                const uint32_t colour = b.clears[entry & ~clearEntry];
                for (int y = y0; y <= y1; ++y) std::fill(target.row(y) + x0, target.row(y) + x1 + 1, colour);
                continue;
            }
            const Triangle& tri = b.triangles[entry & indexMask];
            int top = std::max(tri.minY, y0), bottom = std::min(tri.maxY, y1);
            const int left = std::max(tri.minX, x0), right = std::min(tri.maxX, x1);
            const bool full = entry & fullTile;
            if (!full && !rowRange(tri.edges, tri.edgeCount, top, bottom)) continue;
            if (tri.general >= 0)
                drawGeneral(b, tri, full, top, bottom, left, right);
            else
                drawFiltered(b, tri, full, top, bottom, left, right, x1);
        }
    }

    void drawGeneral(const Batch& b, const Triangle& tri, bool full, int top, int bottom, int left,
                     int right) const {
        const TriangleSetup& setup = b.generals[size_t(tri.general)];
        const Command& command = b.commands[tri.command];
        SpanWalker walker(tri.edges, full ? 0 : tri.edgeCount, top);
        for (int y = top; y <= bottom; ++y, walker.next()) {
            int l, r;
            walker.span(left, right, l, r);
            uint32_t* row = target.row(y);
            for (int x = l; x <= r; ++x) row[x] = shadePixel(setup, command.state, command.texture.get(), x, y, row[x]);
        }
    }

    // Rows top..bottom of a sprite triangle or quad, clamped to left..right;
    // the row's pixels up to tileRight belong to this thread's tile. Only the
    // span's position and coordinates change from row to row. Coordinates
    // are kept modulo 2^32, the wrapped form the loop takes: the planes are
    // exact integers, so stepping them by rows and columns in 32 bits gives
    // the low bits of the plane's own value.
    void drawFiltered(const Batch& b, const Triangle& tri, bool full, int top, int bottom, int left, int right,
                      int tileRight) const {
        const Command& command = b.commands[tri.command];
        FilteredTriangle filteredTriangle;
        filteredTriangle.diffuse = tri.diffuse;
        filteredTriangle.level0 = &command.footprints->level(tri.level0);
        filteredTriangle.level1 = &command.footprints->level(tri.level1);
        filteredTriangle.fraction = tri.fraction;
        filteredTriangle.blend = command.state.alphaBlend;
        const bool quad = tri.edgeCount == 4;
        // Per triangle of the quad: the coordinates at column 0 of the row, their steps per column and row.
        struct Coordinates {
            uint32_t u, v, du, dv, rowU, rowV;
        };
        const auto coordinates = [top](const AttributePlane& u, const AttributePlane& v) {
            return Coordinates{uint32_t(uint64_t(u.c + u.cy * top)), uint32_t(uint64_t(v.c + v.cy * top)),
                               uint32_t(uint64_t(u.cx)), uint32_t(uint64_t(v.cx)), uint32_t(uint64_t(u.cy)),
                               uint32_t(uint64_t(v.cy))};
        };
        Coordinates first = coordinates(tri.u, tri.v), second = quad ? coordinates(tri.u2, tri.v2) : first;
        filteredTriangle.du = first.du;
        filteredTriangle.dv = first.dv;
        filteredTriangle.du2 = second.du;
        filteredTriangle.dv2 = second.dv;
        // The rows of a tile go to the loop together.
        FilteredSpan spans[tileHeight];
        int spanCount = 0;
        SpanWalker walker(tri.edges, full ? 0 : tri.edgeCount, top);
        const bool sloped = quad && tri.split.a != 0;
        SpanWalker firstWalker(&tri.split, sloped ? 1 : 0, top);
        for (int y = top; y <= bottom; ++y) {
            int l, r;
            walker.span(left, right, l, r);
            if (l <= r) {
                // The first triangle's part of the row: all of it for a triangle.
                int fl = l, fr = r;
                if (sloped)
                    firstWalker.span(l, r, fl, fr);
                else if (quad && tri.split.b * y + tri.split.c <= 0)
                    fl = r + 1;
                const bool firstEmpty = fl > fr;
                const bool firstOnLeft = !firstEmpty && fl == l;
                // The span's own first pixels take coordinates p; from `split` on, q.
                const Coordinates& p = firstOnLeft ? first : second;
                const Coordinates& q = firstOnLeft ? second : first;
                FilteredSpan& span = spans[spanCount++];
                span.target = target.row(y) + l;
                span.count = r - l + 1;
                span.u = p.u + p.du * uint32_t(l);
                span.v = p.v + p.dv * uint32_t(l);
                const int split = firstEmpty ? r + 1 : firstOnLeft ? fr + 1 : fl;
                span.split = split <= r ? split - l : noSplit;
                span.u2 = q.u + q.du * uint32_t(l);
                span.v2 = q.v + q.dv * uint32_t(l);
                span.startsInSecond = !firstOnLeft;
                span.slack = tileRight - r;
            }
            walker.next();
            firstWalker.next();
            first.u += first.rowU;
            first.v += first.rowV;
            second.u += second.rowU;
            second.v += second.rowV;
        }
        if (spanCount) filtered(filteredTriangle, spans, spanCount);
    }

    const RenderTarget target;
    WorkerPool pool;
    const int tilesX, tilesY;
    const FilteredSpanLoop filtered;
    mutable TileOrder order;
    uint64_t nextSequence = 0;
    const size_t firstBatch;
    size_t batchLimit;  // triangles of the batch being filled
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

}  // namespace

std::unique_ptr<Rasterizer> createFastRasterizer(const RenderTarget& target, int threads) {
    return std::make_unique<FastRasterizer>(target, threads);
}

}  // namespace velmora::fast

// Clears, captures and the two pixel loops, run per tile.
#include "tile_loop.h"

#include <algorithm>
#include <cstdint>

namespace velmora::fast {

using namespace velmora::d3d9;

namespace {

// Starts fetching a bin entry's record.
void prefetchEntry(const Part& part, uint32_t entry) {
    const char* at = entry & spriteEntry ? reinterpret_cast<const char*>(&part.quads[entry & indexMask])
                                         : reinterpret_cast<const char*>(&part.triangles[entry & indexMask]);
    const size_t size = entry & spriteEntry ? sizeof(SpriteQuad) : sizeof(Triangle);
    for (size_t line = 0; line < size; line += 64) __builtin_prefetch(at + line);
}

}  // namespace

void TileLoop::draw(const Batch& b, int tile, bool drewLast) const {
    const int tx = tile % grid.tilesX, ty = tile / grid.tilesX;
    const int x0 = tx << tileShiftX, x1 = std::min(x0 + tileWidth, grid.target.width) - 1;
    const int y0 = ty << tileShiftY, y1 = std::min(y0 + tileHeight, grid.target.height) - 1;
    if (b.cleared)
        for (int y = y0; y <= y1; ++y)
            std::fill(grid.target.row(y) + x0, grid.target.row(y) + x1 + 1, b.clearColour);
    // The parts are set up at once on other workers; the first is usually
    // binned by the time a tile gets here, the later ones while it draws.
    // Each bin is in another worker's cache: the bins binned by now are
    // fetched at once here rather than one after another as they come up.
    for (size_t p = 0; p < b.partCount; ++p) {
        const Part& part = *b.parts[p];
        if (part.binned.load(std::memory_order_acquire)) __builtin_prefetch(part.bins[size_t(tile)].data());
    }
    // A batch that clears the tile has just written every line of it from
    // this core: fetching them again only costs (about 3 % of a frame of
    // 1000 sprites on one thread). So does a tile this core drew last: its
    // lines are still in this core's caches or come back as the hardware
    // foresees them (asking for them anyway made a 64000-sprite frame on one
    // thread about 2 % slower).
    const bool fetchTarget = !b.cleared && !drewLast;
    for (size_t p = 0; p < b.partCount; ++p) {
        const Part& part = *b.parts[p];
        part.waitBinned();
        const std::vector<uint32_t>& bin = part.bins[size_t(tile)];
        // The entries were set up on another worker, and most of a part's
        // are out of this one's cache: each is fetched two entries ahead.
        constexpr size_t ahead = 2;
        for (size_t i = 0; i < std::min(ahead, bin.size()); ++i) prefetchEntry(part, bin[i]);
        for (size_t i = 0; i < bin.size(); ++i) {
            if (i + ahead < bin.size()) prefetchEntry(part, bin[i + ahead]);
            const uint32_t entry = bin[i];
            if (entry & spriteEntry) {
                const SpriteQuad& quad = part.quads[entry & indexMask];
                const int top = std::max(quad.minY, y0), bottom = std::min(quad.maxY, y1);
                drawSprite(quad, top, bottom, std::max(quad.minX, x0), std::min(quad.maxX, x1), x1, fetchTarget);
                continue;
            }
            const Triangle& tri = part.triangles[entry & indexMask];
            int top = std::max(tri.minY, y0), bottom = std::min(tri.maxY, y1);
            const bool full = entry & fullTile;
            if (!full && !rowRange(tri.edges, 3, top, bottom)) continue;
            drawGeneral(b, part.generals[tri.general], tri, full, top, bottom, std::max(tri.minX, x0),
                        std::min(tri.maxX, x1));
        }
    }
    if (b.capture)
        for (int y = y0; y <= y1; ++y)
            std::copy(grid.target.row(y) + x0, grid.target.row(y) + x1 + 1,
                      b.capture + size_t(y) * size_t(grid.target.width) + x0);
}

void TileLoop::drawGeneral(const Batch& b, const TriangleSetup& setup, const Triangle& tri, bool full, int top,
                           int bottom, int left, int right) const {
    const Command& command = b.commands[tri.command];
    SpanWalker walker(tri.edges, full ? 0 : 3, top);
    for (int y = top; y <= bottom; ++y, walker.next()) {
        int l, r;
        walker.span(left, right, l, r);
        uint32_t* row = grid.target.row(y);
        for (int x = l; x <= r; ++x) row[x] = shadePixel(setup, command.state, command.texture.get(), x, y, row[x]);
    }
}

// Rows top..bottom of a sprite, clamped to left..right; the row's pixels up
// to tileRight belong to this thread's tile. The bounds step in 32 bits
// without a branch, the side bounds four at once, and a row's span needs no
// choice of triangle: it starts in the left one, and the right one takes
// over at the split, which is 0 for a row wholly right of it and the count
// for one wholly left of it.
//
// With fetchTarget, each line of a span is asked for as the span is made,
// rows before the loop gets to it: on several workers a tile's previous
// batch was mostly drawn on another core, and the loop waited on its
// destination loads more than on anything else (the hardware does not
// foresee rows 4 KB apart). That took 8 to 12 % off the workers' time a
// frame at 64000 sprites on 15 threads, in every mode.
void TileLoop::drawSprite(const SpriteQuad& quad, int top, int bottom, int left, int right, int tileRight,
                          bool fetchTarget) const {
    const SpriteCoordinates &a = quad.leftCoordinates, &c = quad.rightCoordinates;
    // The loop's first triangle is the quad's left one, its second the right one.
    FilteredTriangle triangle;
    triangle.du = a.du;
    triangle.dv = a.dv;
    triangle.du2 = c.du;
    triangle.dv2 = c.dv;
    triangle.diffuse = quad.diffuse;
    triangle.level0 = quad.level0;
    triangle.level1 = quad.level1;
    triangle.fraction = quad.fraction;
    triangle.blend = quad.blend;
    // The bounds are set up at the sprite's first row: a tile holding that
    // row takes them as they are, the others move them down (a division each).
    const int k = top - quad.minY;
    RowBound sides[4], split;
    if (k == 0) {
        std::copy(quad.sides, quad.sides + 4, sides);
        split = quad.split;
    } else {
        for (int i = 0; i < 4; ++i) sides[i] = quad.sides[i].down(k);
        split = quad.split.down(k);
    }
    RowBoundLanes bounds(sides);
    // A left bound and the split are the column before the first they admit:
    // carrying them plus one saves the additions on every row.
    bounds.q += RowBoundLanes::Lanes{1, 1, 0, 0};
    ++split.q;
    // Both triangles' coordinates at column 0 of the current row, as the
    // lanes of one vector (u and v of the first, then of the second), so a
    // row's four start coordinates are one multiply-add.
    using Words = uint32_t __attribute__((vector_size(16)));
    const Words columnStep = {a.du, a.dv, c.du, c.dv}, rowStep = {a.rowU, a.rowV, c.rowU, c.rowV};
    Words rowStart = Words{a.u, a.v, c.u, c.v} + rowStep * uint32_t(top);
    // The rows of a tile go to the loop together; an empty row's span is
    // filled and then taken by the next.
    FilteredSpan spans[tileHeight];
    FilteredSpan* span = spans;
    for (int y = top; y <= bottom; ++y) {
        const int l = std::max({left, bounds.q[0], bounds.q[1]});
        const int r = std::min({right, bounds.q[2], bounds.q[3]});
        const Words at = rowStart + columnStep * uint32_t(l);
        span->target = grid.target.row(y) + l;
        span->count = r - l + 1;
        span->u = at[0];
        span->v = at[1];
        span->split = std::min(std::max(split.q, l), r + 1) - l;
        span->u2 = at[2];
        span->v2 = at[3];
        span->slack = tileRight - r;
        if (fetchTarget) {
            const uintptr_t lastByte = reinterpret_cast<uintptr_t>(span->target + span->count) - 1;
            for (uintptr_t line = reinterpret_cast<uintptr_t>(span->target) & ~uintptr_t(63); line <= lastByte;
                 line += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
        }
        span += l <= r;
        bounds.next();
        split.next();
        rowStart += rowStep;
    }
    if (span != spans) filtered(triangle, spans, int(span - spans));
}

}  // namespace velmora::fast

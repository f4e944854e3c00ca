// Clears, captures and the two pixel loops, run per tile.
#include "tile_loop.h"

#include <algorithm>

namespace velmora::fast {

using namespace velmora::d3d9;

void TileLoop::draw(const Batch& b, int tile) const {
    const int tx = tile % grid.tilesX, ty = tile / grid.tilesX;
    const int x0 = tx << tileShiftX, x1 = std::min(x0 + tileWidth, grid.target.width) - 1;
    const int y0 = ty << tileShiftY, y1 = std::min(y0 + tileHeight, grid.target.height) - 1;
    if (b.cleared)
        for (int y = y0; y <= y1; ++y)
            std::fill(grid.target.row(y) + x0, grid.target.row(y) + x1 + 1, b.clearColour);
    // The parts are set up at once on other workers; the first is usually
    // binned by the time a tile gets here, the later ones while it draws.
    for (size_t p = 0; p < b.partCount; ++p) {
        const Part& part = *b.parts[p];
        part.waitBinned();
        const std::vector<uint32_t>& bin = part.bins[size_t(tile)];
        for (size_t i = 0; i < bin.size(); ++i) {
            // The next triangle was set up on another worker, and most of a
            // part's triangles are out of this one's cache: fetch it ahead.
            if (i + 1 < bin.size()) {
                const char* next = reinterpret_cast<const char*>(&part.triangles[bin[i + 1] & indexMask]);
                for (size_t line = 0; line < sizeof(Triangle); line += 64) __builtin_prefetch(next + line);
            }
            const uint32_t entry = bin[i];
            const Triangle& tri = part.triangles[entry & indexMask];
            int top = std::max(tri.minY, y0), bottom = std::min(tri.maxY, y1);
            const int left = std::max(tri.minX, x0), right = std::min(tri.maxX, x1);
            const bool full = entry & fullTile;
            if (!full && !rowRange(tri.edges, tri.edgeCount, top, bottom)) continue;
            if (tri.general >= 0)
                drawGeneral(b, part.generals[size_t(tri.general)], tri, full, top, bottom, left, right);
            else
                drawFiltered(b, tri, full, top, bottom, left, right, x1);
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
    SpanWalker walker(tri.edges, full ? 0 : tri.edgeCount, top);
    for (int y = top; y <= bottom; ++y, walker.next()) {
        int l, r;
        walker.span(left, right, l, r);
        uint32_t* row = grid.target.row(y);
        for (int x = l; x <= r; ++x) row[x] = shadePixel(setup, command.state, command.texture.get(), x, y, row[x]);
    }
}

// Rows top..bottom of a sprite triangle or quad, clamped to left..right;
// the row's pixels up to tileRight belong to this thread's tile. Only the
// span's position and coordinates change from row to row. Coordinates
// are kept modulo 2^32, the wrapped form the loop takes: the planes are
// exact integers, so stepping them by rows and columns in 32 bits gives
// the low bits of the plane's own value.
void TileLoop::drawFiltered(const Batch& b, const Triangle& tri, bool full, int top, int bottom, int left,
                            int right, int tileRight) const {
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
            span.target = grid.target.row(y) + l;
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

}  // namespace velmora::fast

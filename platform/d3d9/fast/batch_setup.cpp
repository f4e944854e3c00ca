// Triangle setup, quad joining and binning for the fast rasterizer.
#include "batch_setup.h"

#include <algorithm>

namespace velmora::fast {
namespace {

using namespace velmora::d3d9;

// A triangle's snapped vertices in their original order, to pair triangles.
struct Corners {
    int32_t x[3], y[3];
    bool clockwise;  // in the original order (set up without reordering)
};

int64_t turn(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy) {
    return (int64_t(bx) - ax) * (int64_t(cy) - by) - (int64_t(by) - ay) * (int64_t(cx) - bx);
}

// A sprite triangle as set up, held until the next triangle shows whether
// the two join into a quad.
struct Sprite {
    Edge edges[3];
    int32_t minX, minY, maxX, maxY;  // minY..maxY within the edges along a row
    AttributePlane u, v;
    uint32_t command, diffuse;
    const FootprintLevel *level0, *level1;
    uint16_t fraction;
    bool blend;
    Corners corners;
};

// Whether second = (first.v2, v3, first.v0) joins first = (v0, v1, v2) into
// a quad with the same pixels and coordinates as the two triangles. That is
// the triangles' own result when the quad is strictly convex: a centre on
// the diagonal belongs to one triangle by the top-left rule, and at an end
// of the diagonal the two outer edges there own the centre exactly when one
// of the triangles does (the diagonal's direction lies between theirs).
// Other pairs stay triangles.
bool joins(const Sprite& first, const Sprite& second) {
    const Corners &a = first.corners, &b = second.corners;
    if (!a.clockwise || !b.clockwise) return false;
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

// Whether a shape of these edges fits a SpriteQuad on rows minY..maxY: at
// most two edges on a side, each with a 32-bit RowBound there and on the row
// after (which the tile loop steps to).
bool fitsSpriteQuad(const Edge* edges, int count, int minY, int maxY) {
    int lefts = 0, rights = 0;
    for (int i = 0; i < count; ++i) {
        const Edge& e = edges[i];
        if (e.a == 0) continue;
        if (!fitsRowBound(e, minY, maxY + 1)) return false;
        (e.a > 0 ? lefts : rights)++;
    }
    return lefts <= 2 && rights <= 2;
}

SpriteCoordinates wrapped(const AttributePlane& u, const AttributePlane& v) {
    return {uint32_t(uint64_t(u.c)),  uint32_t(uint64_t(v.c)),  uint32_t(uint64_t(u.cx)),
            uint32_t(uint64_t(v.cx)), uint32_t(uint64_t(u.cy)), uint32_t(uint64_t(v.cy))};
}

// The record of a sprite and, for a quad, the sprite after it, on rows
// minY..maxY; `split` is the first's diagonal, or null for a lone triangle.
SpriteQuad spriteQuad(const Sprite& first, const Sprite* second, const Edge* edges, int count, const Edge* split,
                      int minY, int maxY) {
    SpriteQuad q;
    int lefts = 0, rights = 0;
    for (int i = 0; i < count; ++i) {
        const Edge& e = edges[i];
        if (e.a > 0) q.sides[lefts++] = rowBound(e, minY);
        if (e.a < 0) q.sides[2 + rights++] = rowBound(e, minY);
    }
    while (lefts < 2) q.sides[lefts++] = RowBound::never(true);
    while (rights < 2) q.sides[2 + rights++] = RowBound::never(false);
    const SpriteCoordinates own = wrapped(first.u, first.v);
    q.split = split ? rowBound(*split, minY) : RowBound::never(false);
    q.leftCoordinates = q.rightCoordinates = own;
    if (second) {
        // Inside the first triangle is the split's positive side: right of
        // it when the split bounds on the left (a > 0).
        (split->a > 0 ? q.leftCoordinates : q.rightCoordinates) = wrapped(second->u, second->v);
    }
    q.minX = second ? std::min(first.minX, second->minX) : first.minX;
    q.maxX = second ? std::max(first.maxX, second->maxX) : first.maxX;
    q.minY = minY;
    q.maxY = maxY;
    q.diffuse = first.diffuse;
    q.level0 = first.level0;
    q.level1 = first.level1;
    q.fraction = first.fraction;
    q.blend = first.blend;
    return q;
}

// Adds a shape to every tile its bounds touch that its edges do not
// exclude, flagged where it covers the whole tile.
void bin(Part& part, const TileGrid& grid, const Edge* edges, int count, int minX, int minY, int maxX, int maxY,
         uint32_t entry) {
    const int tx0 = minX >> tileShiftX, tx1 = maxX >> tileShiftX;
    const int ty0 = minY >> tileShiftY, ty1 = maxY >> tileShiftY;
    if (tx0 == tx1 && ty0 == ty1) {
        part.bins[size_t(ty0) * size_t(grid.tilesX) + size_t(tx0)].push_back(entry);
        return;
    }
    // A sprite takes no flag, and a tile its edges would exclude draws
    // nothing of it anyway (its rows' spans are exact in any tile). In one
    // column of tiles that happens only at rows where the sprite lies wholly
    // beside the column (off a target one tile wide), too rarely to test
    // every tile of every sprite for.
    if (tx0 == tx1 && (entry & spriteEntry)) {
        for (int ty = ty0; ty <= ty1; ++ty) part.bins[size_t(ty) * size_t(grid.tilesX) + size_t(tx0)].push_back(entry);
        return;
    }
    // A column of tiles at a time (most targets are one tile wide), the
    // edges' least and greatest values over its columns taken once.
    for (int tx = tx0; tx <= tx1; ++tx) {
        const int64_t x0 = int64_t(tx) << tileShiftX, x1 = std::min<int64_t>(x0 + tileWidth, grid.target.width) - 1;
        int64_t columnLo[4], columnHi[4];
        for (int i = 0; i < count; ++i) {
            const Edge& e = edges[i];
            columnLo[i] = e.c + std::min(e.a * x0, e.a * x1);
            columnHi[i] = e.c + std::max(e.a * x0, e.a * x1);
        }
        for (int ty = ty0; ty <= ty1; ++ty) {
            const int64_t y0 = int64_t(ty) << tileShiftY, y1 = std::min<int64_t>(y0 + tileHeight, grid.target.height) - 1;
            bool outside = false, inside = true;
            for (int i = 0; i < count; ++i) {
                const int64_t b0 = edges[i].b * y0, b1 = edges[i].b * y1;
                outside |= columnHi[i] + std::max(b0, b1) <= 0;
                inside &= columnLo[i] + std::min(b0, b1) > 0;
            }
            if (!outside)
                part.bins[size_t(ty) * size_t(grid.tilesX) + size_t(tx)].push_back(entry | (inside ? fullTile : 0));
        }
    }
}

// Binning and storing the part's results, in submission order.
struct Emitter {
    Part& part;
    const TileGrid& grid;

    void triangle(const Triangle& t) {
        bin(part, grid, t.edges, 3, t.minX, t.minY, t.maxX, t.maxY, uint32_t(part.triangles.size()));
        part.triangles.push_back(t);
    }
    void quad(const SpriteQuad& q, const Edge* edges, int count) {
        bin(part, grid, edges, count, q.minX, q.minY, q.maxX, q.maxY, uint32_t(part.quads.size()) | spriteEntry);
        part.quads.push_back(q);
    }
    void lone(const Sprite& s) { quad(spriteQuad(s, nullptr, s.edges, 3, nullptr, s.minY, s.maxY), s.edges, 3); }
    // The pair as one quad when it joins and fits; false leaves both to the
    // caller. Only a triangle that fits a SpriteQuad on its own rows is a
    // sprite: the caller has asked that of first, not yet of second. Of a
    // second whose rows are among the quad's it follows from the quad's
    // fit: its outer edges are the quad's, and its diagonal is the split
    // run the other way, whose bound terms are the split's (the top-left
    // rule goes the other way too: c' = -c - 1 before set-up adds 1 to both).
    bool pair(const Sprite& first, const Sprite& second) {
        if (!joins(first, second)) return false;
        const Edge edges[4] = {first.edges[0], first.edges[1], second.edges[0], second.edges[1]};
        const Edge& split = first.edges[2];
        // Each triangle's rows are narrowed by its own edges along a row; the
        // quad's must be by all of them.
        int minY = std::min(first.minY, second.minY), maxY = std::max(first.maxY, second.maxY);
        if (!rowRange(edges, 4, minY, maxY))  // neither triangle has a pixel
            return fitsSpriteQuad(second.edges, 3, second.minY, second.maxY);
        if (split.a == 0 || !fitsSpriteQuad(edges, 4, minY, maxY) || !fitsRowBound(split, minY, maxY + 1))
            return false;
        if ((second.minY < minY || second.maxY > maxY) && !fitsSpriteQuad(second.edges, 3, second.minY, second.maxY))
            return false;
        quad(spriteQuad(first, &second, edges, 4, &split, minY, maxY), edges, 4);
        return true;
    }
};

}  // namespace

void setUpPart(const Batch& b, Part& part, const TileGrid& grid) {
    // A sprite triangle waits for the next one, which may join it into a
    // quad. A pair cut by the end of a part stays two triangles.
    Emitter emit{part, grid};
    // A triangle is set up in slots[next]; the other slot is the one held.
    Sprite slots[2];
    int next = 0;
    bool holding = false;
    for (size_t i = part.begin; i < part.end; ++i) {
        const FetchedTriangle& f = b.fetched[i];
        const Command& command = b.commands[f.command];
        // The filtered loop takes flat, bilinear triangles of textures with
        // footprints; the narrower setup of those is all a sprite needs.
        FlatTriangleSetup flat;
        const FlatSetup kind =
            command.footprints ? setupFlatTriangle(f.vertices, command.state, *command.texture, grid.target.width,
                                                   grid.target.height, flat)
                               : FlatSetup::general;
        if (kind == FlatSetup::nothing) continue;
        if (kind == FlatSetup::flat) {
            Sprite& sprite = slots[next];
            for (int k = 0; k < 3; ++k) sprite.edges[k] = {flat.edges[k].a, flat.edges[k].b, flat.edges[k].c + 1};
            int minY = flat.minY, maxY = flat.maxY;
            // The filtered loop takes the rows that the edges along a row
            // admit from here; a triangle they leave no row of draws nothing.
            if (!rowRange(sprite.edges, 3, minY, maxY)) continue;
            sprite.minX = flat.minX;
            sprite.minY = minY;
            sprite.maxX = flat.maxX;
            sprite.maxY = maxY;
            sprite.u = flat.u;
            sprite.v = flat.v;
            sprite.command = f.command;
            sprite.diffuse = flat.diffuse;
            sprite.level0 = &command.footprints->level(flat.lookup.level0);
            sprite.level1 = &command.footprints->level(flat.lookup.level1);
            sprite.fraction = uint16_t(flat.lookup.fraction);
            sprite.blend = command.state.alphaBlend;
            std::copy(flat.x, flat.x + 3, sprite.corners.x);
            std::copy(flat.y, flat.y + 3, sprite.corners.y);
            sprite.corners.clockwise = flat.clockwise;
            if (holding && emit.pair(slots[next ^ 1], sprite)) {
                holding = false;
                continue;
            }
            if (fitsSpriteQuad(sprite.edges, 3, minY, maxY)) {
                if (holding) emit.lone(slots[next ^ 1]);
                holding = sprite.corners.clockwise;
                if (holding)
                    next ^= 1;
                else
                    emit.lone(sprite);
                continue;
            }
            // Bounds too large for the filtered loop's record: the general loop.
        }
        TriangleSetup setup;
        if (!setupTriangle(f.vertices, command.state, command.texture.get(), grid.target.width, grid.target.height,
                           setup))
            continue;
        if (holding) emit.lone(slots[next ^ 1]);
        holding = false;
        Triangle t;
        for (int k = 0; k < 3; ++k) t.edges[k] = {setup.edges[k].a, setup.edges[k].b, setup.edges[k].c + 1};
        t.minX = setup.minX;
        t.minY = setup.minY;
        t.maxX = setup.maxX;
        t.maxY = setup.maxY;
        t.command = f.command;
        t.general = uint32_t(part.generals.size());
        part.generals.push_back(setup);
        emit.triangle(t);
    }
    if (holding) emit.lone(slots[next ^ 1]);
}

}  // namespace velmora::fast

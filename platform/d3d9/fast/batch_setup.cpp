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
// a quad with the same pixels and coordinates as the two triangles. That is
// the triangles' own result when the quad is strictly convex: a centre on
// the diagonal belongs to one triangle by the top-left rule, and at an end
// of the diagonal the two outer edges there own the centre exactly when one
// of the triangles does (the diagonal's direction lies between theirs).
// Other pairs stay triangles.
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

// Adds the triangle to every tile its bounds touch that its edges do not
// exclude, flagged where it covers the whole tile.
void bin(Part& part, const TileGrid& grid, const Triangle& tri, uint32_t index) {
    const int tx0 = tri.minX >> tileShiftX, tx1 = tri.maxX >> tileShiftX;
    const int ty0 = tri.minY >> tileShiftY, ty1 = tri.maxY >> tileShiftY;
    if (tx0 == tx1 && ty0 == ty1) {
        part.bins[size_t(ty0) * size_t(grid.tilesX) + size_t(tx0)].push_back(index);
        return;
    }
    for (int ty = ty0; ty <= ty1; ++ty) {
        const int64_t y0 = int64_t(ty) << tileShiftY, y1 = std::min<int64_t>(y0 + tileHeight, grid.target.height) - 1;
        for (int tx = tx0; tx <= tx1; ++tx) {
            const int64_t x0 = int64_t(tx) << tileShiftX, x1 = std::min<int64_t>(x0 + tileWidth, grid.target.width) - 1;
            bool outside = false, inside = true;
            for (int i = 0; i < tri.edgeCount; ++i) {
                const Edge& e = tri.edges[i];
                const int64_t lo = e.c + std::min(e.a * x0, e.a * x1) + std::min(e.b * y0, e.b * y1);
                const int64_t hi = e.c + std::max(e.a * x0, e.a * x1) + std::max(e.b * y0, e.b * y1);
                outside = outside || hi <= 0;
                inside = inside && lo > 0;
            }
            if (!outside)
                part.bins[size_t(ty) * size_t(grid.tilesX) + size_t(tx)].push_back(index | (inside ? fullTile : 0));
        }
    }
}

}  // namespace

void setUpPart(const Batch& b, Part& part, const TileGrid& grid) {
    // A filtered triangle waits for the next one, which may join it into a
    // quad. A pair cut by the end of a part stays two triangles.
    Triangle held{};
    Corners heldCorners{};
    bool holding = false;
    const auto emit = [&](const Triangle& tri) {
        bin(part, grid, tri, uint32_t(part.triangles.size()));
        part.triangles.push_back(tri);
    };
    for (size_t i = part.begin; i < part.end; ++i) {
        const FetchedTriangle& f = b.fetched[i];
        const Command& command = b.commands[f.command];
        TriangleSetup setup;
        if (!setupTriangle(f.vertices, command.state, command.texture.get(), grid.target.width, grid.target.height,
                           setup))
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
            tri.general = int32_t(part.generals.size());
            part.generals.push_back(setup);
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
}

}  // namespace velmora::fast

// The fast rasterizer's scene: the target cut into tiles, and the batches
// that carry submitted work from the device's thread to the workers. A
// batch holds its own fetched triangles, commands, set-up triangles and one
// bin per tile; each bin is an ordered list of 32-bit entries (clears,
// triangles, the batch's capture) that one worker runs start to finish, so
// draw order within a tile needs no lock on pixels.
//
// Who writes what: the device's thread fills `fetched`, `commands`,
// `clears`, `capture` and, for clears, the bins; batch_setup.cpp then fills
// `triangles`, `generals` and the rest of the bins on one worker, and
// publishes them through `binned`; the tile loop only reads.
#pragma once

#include "rasterizer.h"
#include "span_kernels.h"
#include "span_walker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::fast {

using d3d9::DrawState;
using d3d9::RenderTarget;
using d3d9::ScreenVertex;

// Tiles are strips 16 rows high and, up to 1024 pixels, the target's whole
// width: a row of a sprite stays one span, its set-up is not repeated in the
// tile beside it, and a frame still has enough strips for every worker
// (measured: 128 x 128 tiles scaled about 0.6 times as well on 15 workers at
// the same single-worker speed).
constexpr int tileShiftX = 10, tileShiftY = 4;
constexpr int tileWidth = 1 << tileShiftX, tileHeight = 1 << tileShiftY;

// The target and its tiles, numbered row by row.
struct TileGrid {
    explicit TileGrid(const RenderTarget& target)
        : target(target),
          tilesX((target.width + tileWidth - 1) >> tileShiftX),
          tilesY((target.height + tileHeight - 1) >> tileShiftY) {}

    size_t tileCount() const { return size_t(tilesX) * size_t(tilesY); }

    RenderTarget target;
    int tilesX, tilesY;
};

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
// triangle's coordinates a pixel takes (see batch_setup.cpp for when two
// triangles may join).
struct Triangle {
    Edge edges[4];  // inside: a*x + b*y + c > 0 for the first edgeCount
    Edge split;     // quads: inside the first triangle when > 0
    d3d9::AttributePlane u, v;    // the first triangle's coordinates
    d3d9::AttributePlane u2, v2;  // quads: the second triangle's
    int32_t edgeCount;
    int32_t minX, minY, maxX, maxY;
    uint32_t command;
    int32_t general;  // index into generals, or -1
    uint32_t diffuse;
    uint8_t level0, level1;
    uint16_t fraction;
};

// A triangle as fetched on the device's thread, for a worker to set up.
struct FetchedTriangle {
    ScreenVertex vertices[3];
    uint32_t command;
};

class FastRasterizer;

// A stretch of submitted work, set up and rasterized by the workers while the
// application goes on issuing the next, so the workers never read what the
// device's thread is appending. One worker sets the batch up and bins it;
// then its tiles run, tile t only after tile t of the batch before it.
struct Batch {
    const FastRasterizer* owner = nullptr;
    uint64_t sequence = 0;  // batches are numbered in submission order
    std::vector<FetchedTriangle> fetched;
    std::atomic<bool> binned{false};
    std::vector<std::vector<uint32_t>> bins;
    std::vector<Triangle> triangles;
    std::vector<d3d9::TriangleSetup> generals;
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

}  // namespace velmora::fast

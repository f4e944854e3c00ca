// The fast rasterizer's scene: the target cut into tiles, and the batches
// that carry submitted work from the device's thread to the workers. A
// batch's triangles are set up in parts, a few hundred triangles each, on as
// many workers at once; each part has one bin per tile, an ordered list of
// 32-bit triangle entries. One worker runs a tile's clear, its bins part by
// part and the capture, start to finish, so draw order within a tile needs
// no lock on pixels.
//
// Who writes what: the device's thread fills `fetched`, `commands`, the
// clear, `capture` and the parts' ranges; each set-up task then fills its
// part's `triangles`, `quads`, `generals` and bins, and publishes them through
// `binned`; the tile loop only reads.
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

// A bin entry: an index in its part, to a sprite quad when `spriteEntry` is
// set and to a triangle otherwise, with a flag when a triangle covers the
// whole tile so no edge needs testing.
constexpr uint32_t fullTile = 1u << 31;
constexpr uint32_t spriteEntry = 1u << 30;
constexpr uint32_t indexMask = spriteEntry - 1;

struct Command {
    DrawState state;
    std::shared_ptr<const TexelStorage> texture;
    const FootprintTexture* footprints;  // null: the texture takes the general loop
};

// A triangle for the general loop, its whole setup in `generals`.
struct Triangle {
    Edge edges[3];  // inside: a*x + b*y + c > 0
    int32_t minX, minY, maxX, maxY;
    uint32_t command;
    uint32_t general;  // index into generals
};

// A triangle's texture coordinates in the filtered loop's wrapped form: at
// pixel (0, 0), and their steps per column and per row, modulo 2^32. The
// planes are exact integers, so stepping in 32 bits gives the low bits of
// the plane's own value.
struct SpriteCoordinates {
    uint32_t u, v, du, dv, rowU, rowV;
};

// What a tile needs of a sprite (affine, one diffuse colour, bilinear,
// power-of-two texture): the filtered loop's record, read by every tile the
// sprite touches, so it holds only that and fills three cache lines. Its
// draw's levels and blend are resolved into it at set-up: a visit that went
// through the draw's Command for them waited on two dependent loads from
// memory another worker wrote (the command, then its footprints), with a
// draw per sprite nearly one command per record. The levels stay in the
// footprint cache for as long as the batch can read them (see
// footprint_cache.h).
//
// The two triangles of a sprite usually make one record, a quad, so a row is
// one span instead of two: its outer edges bound the rows (at most two on
// each side, as RowBounds at row minY), and the shared diagonal (`split`)
// divides a row between the triangle left of it and the one right of it (see
// batch_setup.cpp for when two triangles may join). A lone triangle is a
// record whose left triangle is all of it. Edges along a row are already in
// minY..maxY.
struct alignas(64) SpriteQuad {
    // Two left bounds, then two right: a row's first column is the largest
    // left q + 1, its last the smallest right q.
    RowBound sides[4];
    RowBound split;              // the right triangle's first column is q + 1
    SpriteCoordinates leftCoordinates, rightCoordinates;
    int32_t minX, minY, maxX, maxY;
    uint32_t diffuse;
    const FootprintLevel* level0;
    const FootprintLevel* level1;  // used when fraction > 0
    uint16_t fraction;             // weight of level1 in 1/256
    bool blend;                    // SRCALPHA / INVSRCALPHA
};
static_assert(sizeof(SpriteQuad) == 192, "a sprite record is three cache lines");

// A triangle as fetched on the device's thread, for a worker to set up.
struct FetchedTriangle {
    ScreenVertex vertices[3];
    uint32_t command;
};

class FastRasterizer;

// A batch is set up in parts of this many triangles, each a task of its own,
// so that a frame of a few thousand triangles is not set up by one worker
// while the others wait for its bins.
constexpr size_t partTriangles = 256;

// A stretch of a batch's fetched triangles, set up and binned by one task.
struct Part {
    explicit Part(size_t tiles) : bins(tiles) {}

    size_t begin = 0, end = 0;  // into the batch's `fetched`
    std::atomic<bool> binned{false};
    std::vector<std::vector<uint32_t>> bins;
    std::vector<Triangle> triangles;
    std::vector<SpriteQuad> quads;
    std::vector<d3d9::TriangleSetup> generals;

    void waitBinned() const {
        while (!binned.load(std::memory_order_acquire)) binned.wait(false, std::memory_order_acquire);
    }
};

// A stretch of submitted work, set up and rasterized by the workers while the
// application goes on issuing the next, so the workers never read what the
// device's thread is appending. Its parts are set up at once on several
// workers; tile t of the batch runs only after tile t of the batch before it,
// and takes the parts in order, each once it is binned.
struct Batch {
    const FastRasterizer* owner = nullptr;
    uint64_t sequence = 0;  // batches are numbered in submission order
    std::vector<FetchedTriangle> fetched;
    std::vector<Command> commands;
    // A clear hides everything before it, and a batch's clear comes before
    // its triangles, so one colour is all a batch needs.
    bool cleared = false;
    uint32_t clearColour = 0;
    uint32_t* capture = nullptr;  // the frame the batch ends with, if any
    std::vector<std::unique_ptr<Part>> parts;  // the first partCount are this batch's
    size_t partCount = 0;
    // The tiles whose task has begun, a bit each: the tile tasks pick their
    // tiles themselves (see FastRasterizer::takeTile).
    std::vector<std::atomic<uint64_t>> taken;

    bool empty() const { return fetched.empty() && !cleared && !capture; }
    void forget() {
        capture = nullptr;
        cleared = false;
        fetched.clear();
        commands.clear();
        for (size_t i = 0; i < partCount; ++i) {
            Part& p = *parts[i];
            for (std::vector<uint32_t>& bin : p.bins) bin.clear();
            p.triangles.clear();
            p.quads.clear();
            p.generals.clear();
        }
        partCount = 0;
    }
};

}  // namespace velmora::fast

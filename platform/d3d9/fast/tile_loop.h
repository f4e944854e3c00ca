// The fast rasterizer's tile loop: runs one batch in one tile into the
// target: its clear, its parts' bins entry by entry (triangles through the
// general loop, sprite triangles and quads through the filtered span loop)
// and its capture. A tile's pixels belong to the worker running it, so nothing here
// takes a lock.
#pragma once

#include "scene.h"

namespace velmora::fast {

class TileLoop {
public:
    explicit TileLoop(const TileGrid& grid) : grid(grid), filtered(filteredSpanLoop()) {}

    // Draws b in `tile`, waiting for each part to be binned; `drewLast`
    // when this thread drew the tile's batch before b.
    void draw(const Batch& b, int tile, bool drewLast) const;

private:
    void drawGeneral(const Batch& b, const d3d9::TriangleSetup& setup, const Triangle& tri, bool full, int top,
                     int bottom, int left, int right) const;
    void drawSprite(const SpriteQuad& quad, int top, int bottom, int left, int right, int tileRight,
                    bool fetchTarget) const;

    const TileGrid grid;
    const FilteredSpanLoop filtered;
};

}  // namespace velmora::fast

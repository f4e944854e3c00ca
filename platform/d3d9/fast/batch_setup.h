// Setting up a batch, a part on each of several workers: each fetched
// triangle of the part goes through the shared triangle setup (flat
// bilinear ones through its flat cut), sprite
// triangle pairs are joined into quads, and every result is binned into the
// tiles it may touch, in submission order.
#pragma once

#include "scene.h"

namespace velmora::fast {

// Fills part's triangles, generals and bins from its stretch of b.fetched.
void setUpPart(const Batch& b, Part& part, const TileGrid& grid);

}  // namespace velmora::fast

// Setting up a batch, on one worker: each fetched triangle goes through the
// shared triangle setup, sprite triangle pairs are joined into quads, and
// every result is binned into the tiles it may touch, in submission order.
#pragma once

#include "scene.h"

namespace velmora::fast {

// Fills b.triangles, b.generals and b.bins from b.fetched and b.commands,
// after the clears the device's thread has already binned; ends every bin
// with the capture when the batch has one.
void setUpBatch(Batch& b, const TileGrid& grid);

}  // namespace velmora::fast

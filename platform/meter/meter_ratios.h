// The figures that set one setting against another, taken round by round so
// that the machine's drift between rounds stays out of them: each mode's
// frame rate over separate textures' at the same count, and what a texture
// change costs, (time a frame with separate textures - with the atlas) /
// (draw calls a frame with separate textures - with the atlas).
#pragma once

#include "frame_meter.h"

#include <vector>

namespace velmora::meter {

// Fills overSeparate on the rows of the other modes and textureChangeUs on
// the separate-texture rows, from the rounds both settings were measured in.
void pairRounds(std::vector<FrameMeter::Row>& rows);

}  // namespace velmora::meter

// The machine's own speed, for telling a slower setting from a slower machine:
// the fast rasterizer's filtered span loop on fixed data for a few
// milliseconds, on one thread and then on every hardware thread at once. The
// frame meter runs it before and after every setting; on a shared machine
// the two disagree when something else took the processors meanwhile.
#pragma once

#include "meter.h"

namespace velmora::fast {

// Millions of pixels a second, the best of a few short rounds each (about
// 5 ms in all on a typical machine).
MachineSpeed measureMachineSpeed();

}  // namespace velmora::fast

// The machine's own speed, for telling a slower setting from a slower machine:
// the fast rasterizer's filtered span loop on fixed data for a few
// milliseconds, on one thread and then on every hardware thread at once, on
// threads of its own kept parked between measurements. The frame meter runs
// it a few times back to back at the start and then around every visit; on a
// shared machine they disagree when something else took the processors.
#pragma once

#include "meter.h"

namespace velmora::fast {

// Millions of pixels a second, the best of seven rounds of 2 ms each, with
// the rounds' spread (about 30 ms in all).
MachineSpeed measureMachineSpeed();

}  // namespace velmora::fast

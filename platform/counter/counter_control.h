// Control of the performance counter for tests: a clock that moves only when
// told. Programs never call it.
#pragma once

#include <cstdint>

namespace velmora {

// The performance counter reports `frequency` ticks a second and moves only by
// advancePerformanceCounter; useRealPerformanceCounter returns to the clock.
void useManualPerformanceCounter(int64_t frequency);
void advancePerformanceCounter(int64_t ticks);
void useRealPerformanceCounter();

}  // namespace velmora

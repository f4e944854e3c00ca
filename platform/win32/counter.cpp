// The performance counter: the meter's monotonic clock in nanoseconds, or,
// for tests, a counter that moves only when advanced.
#include "window_control.h"

#include "meter.h"

namespace {

constexpr int64_t realFrequency = 1'000'000'000;

struct Counter {
    bool manual = false;
    int64_t frequency = realFrequency;
    int64_t value = 0;
};

Counter& counter() {
    static Counter c;
    return c;
}

}  // namespace

namespace velmora {

void useManualPerformanceCounter(int64_t frequency) {
    counter() = Counter{true, frequency > 0 ? frequency : 1, 0};
}

void advancePerformanceCounter(int64_t ticks) {
    if (ticks > 0)
        counter().value += ticks;  // never backwards: the counter is monotonic
}

void useRealPerformanceCounter() { counter() = Counter{}; }

}  // namespace velmora

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = counter().frequency;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    const Counter& c = counter();
    if (c.manual) {
        count->QuadPart = c.value;
    } else {
        count->QuadPart = velmora::monotonicNanoseconds();
    }
    return TRUE;
}

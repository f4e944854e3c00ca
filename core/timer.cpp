/*
 * Counts elapsed time as a stored total plus, while running, the counter ticks since the last
 * start, scaled to seconds.
 */
#include "timer.h"

#include <windows.h>

Timer::Timer(bool startNow) : accumulated(0.0f), startCount(0), running(false) {
    LARGE_INTEGER pf;
    QueryPerformanceFrequency(&pf);
    secondsPerCount = float(1.0 / double(uint64_t(pf.QuadPart)));
    reset();
    if (startNow) {
        start();
    }
}

void Timer::start() {
    // A second start keeps the run in progress rather than restarting it.
    if (!running) {
        LARGE_INTEGER val;
        QueryPerformanceCounter(&val);
        startCount = val.QuadPart;
        running = true;
    }
}

void Timer::stop() {
    if (running) {
        // Must come before the flag drops: with running false, getElapsed returns the old total
        // and this run is lost.
        accumulated = getElapsed();
        running = false;
    }
}

Timer& Timer::reset() {
    accumulated = 0.0f;
    // startCount can stay stale, since start overwrites it before it is read again.
    running = false;
    return *this;
}

float Timer::getElapsed() const {
    if (!running) {
        return accumulated;
    }
    LARGE_INTEGER val;
    QueryPerformanceCounter(&val);
    const int64_t ticks = val.QuadPart - startCount;
    // At 10,000,000 counts a second, 25,000,000 ticks on top of 1.5 stored seconds give about 4.0.
    return float(double(ticks) * double(secondsPerCount) + double(accumulated));
}

float Timer::getElapsedMs() const { return float(double(getElapsed()) * 1000.0); }

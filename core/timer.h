// A stopwatch on the performance counter, in float seconds. Runs between a
// start and a stop add up; reset clears the total and stops the watch.
#pragma once

#include <cstdint>

class Timer {
public:
    explicit Timer(bool startNow);

    void start();
    void stop();
    // Returns the timer so that a caller can reset and start in one expression.
    Timer& reset();

    float getElapsed() const;
    float getElapsedMs() const;

private:
    float accumulated;
    float secondsPerCount;
    int64_t startCount;
    bool running;
};

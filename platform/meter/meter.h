// The frame meter: what the device measures at every Present, shown while the
// program runs and summarised when it ends. Internal to the platform: the
// device names itself, the window system hands over every frame and main()
// asks for the summary.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// What the device saw between two Presents.
struct FrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t textureChanges = 0;
};

// Names the device behind the frames, e.g. "fast, 15 threads"; shown in the
// status line and the summary.
void meterSetDevice(const std::string& description);

// The process's one monotonic clock, in nanoseconds: the meter's frames, and
// through QueryPerformanceCounter the script's waits and the application's
// own timer, all read it.
int64_t monotonicNanoseconds();

// The meter's clock: monotonicNanoseconds() in seconds.
double meterClock();

// One presented frame, with the window title that names the settings and the
// time of its Present, both as they were when the application presented it.
void meterFrame(const FrameStats& stats, const char* windowTitle, double presentedAt);

// Prints the summary table to standard output and writes the --report and
// --chart files. Returns 0, or non-zero after a message when a file could not
// be written.
int meterFinish();

}  // namespace velmora

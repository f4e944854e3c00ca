// The frame meter: what the device measures at every Present, shown while the
// program runs and summarised when it ends. Internal to the platform: the
// device names itself, the window system hands over every frame and main()
// asks for the summary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velmora {

// What the device saw between two Presents.
struct FrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t textureChanges = 0;
};

// Names the device behind the frames, e.g. "fast, 15 threads", or a device
// on a graphics library with the renderer its driver names; shown in the
// status line and in every report. `why` says why it was chosen ("the
// OpenGL driver here is llvmpipe, which renders on the processor"), for the
// first status line and the reports' headings; empty when the user chose.
void meterSetDevice(const std::string& description, const std::string& why = "");
std::string meterDevice();

// The machine's speed on a fixed workload, in millions of pixels a second,
// on one thread and on all hardware threads at once.
struct MachineSpeed {
    double oneThread = 0;
    double allThreads = 0;
    double seconds = 0;  // how long measuring took
};

// How the meter measures the machine's speed around every setting; the
// device gives it. Without one, no speed is reported.
void meterSetCalibration(std::function<MachineSpeed()> calibrate);

// What every report names beside its figures (the device comes from
// meterSetDevice).
struct MeterContext {
    std::string device;
    std::string deviceWhy;
    std::string processor;  // model and hardware threads
    std::string build;      // build type and commit
    std::string date;       // of the run, UTC
    int repeat = 1;         // runs of the script
};

// The process's one monotonic clock, in nanoseconds: the meter's frames, and
// through QueryPerformanceCounter the script's waits and the application's
// own timer, all read it.
int64_t monotonicNanoseconds();

// The meter's clock: monotonicNanoseconds() in seconds.
double meterClock();

// One presented frame, with the window title that names the settings and the
// time of its Present, both as they were when the application presented it.
void meterFrame(const FrameStats& stats, const char* windowTitle, double presentedAt);

// Whether the frame meter is measuring the setting named by `title` now,
// past its settling time: a frame presented next under that title counts.
bool meterMeasuring(const char* title);

// "64000 sprites, atlas" for a title of the benchmark's; other titles as
// they are.
std::string meterSettingName(const std::string& title);

// What --validate found for each setting, by title (see the validation's
// verdicts), for the table and the reports.
void meterSetValidation(std::map<std::string, std::string> byTitle);

// Takes the context from the options and the machine, and the number of
// settings a run of the script visits (0: no script), for the progress lines.
void meterStart(int settingsPerRun);

// The runs the reports name, when they are fewer than --repeat asked for (a
// stop ended the run early).
void meterSetRuns(int runs);

// Prints the summary table to standard output and writes the --report and
// --chart files, but only when a frame was measured: a run that ended before
// that (a failed start-up, an early stop) leaves files of those names as they
// were. Returns 0, or non-zero after a message when a file could not be
// written.
int meterFinish();

// Whether any frame was measured, so that meterFinish writes the files.
bool meterMeasured();

}  // namespace velmora

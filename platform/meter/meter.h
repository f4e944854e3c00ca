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

// What kind of device draws ("fast", "gl", "ref", "null") and the pixel loop
// the fast rasterizer draws sprites with ("AVX2"), from the device; reports
// name the loop when the device is the fast one.
void meterSetDeviceKind(const std::string& kind, const std::string& pixelLoop);

// The processor as CPUID names it.
struct ProcessorInfo {
    std::string brand;  // "AMD EPYC 7B13 64-Core Processor"; empty where CPUID has none
    int family = 0;     // with the extended family and model folded in
    int model = 0;
    unsigned hardwareThreads = 0;
};

// What every report names beside its figures (the device comes from
// meterSetDevice).
struct MeterContext {
    std::string device;
    std::string deviceWhy;
    std::string processor;  // model and hardware threads
    std::string build;      // build type and commit
    std::string date;       // of the run, UTC
    int repeat = 1;         // runs of the script
    // For the results file, each on its own.
    std::string deviceKind;  // --device: "fast", "gl", "ref", "null"; "direct3d" on Windows
    int threads = 0;         // the device's threads as asked for (0: every hardware thread)
    std::string pixelLoop;   // see meterSetDeviceKind
    ProcessorInfo processorInfo;
    std::string buildType, commit;
    std::string dateIso;          // 2027-01-01T01:32:05Z
    std::string operatingSystem;  // "Linux 6.1.0-28-cloud-amd64 x86_64", "Windows 10.0.19045"
    std::string wine;             // Wine's version ("8.0") when the program runs under Wine
    std::string scriptName;       // as given to --script, and a hash of its text (FNV-1a, 64 bits)
    std::string scriptHash;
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

// The process-wide frame meter: the device reports every Present here through
// the window system, and main() asks for the summary when WinMain returns.
#include "meter.h"

#include "frame_meter.h"
#include "meter_text.h"
#include "meter_context.h"
#include "output.h"

#include <velmora/platform.h>

#include "build_info.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora {

namespace {

// Made on first use, which is after main() has read the options.
FrameMeter& processMeter() {
    static FrameMeter instance(platformOptions().quiet ? nullptr : &std::cerr);
    return instance;
}

// Writes one output file; false after a message naming the file.
template <typename Write>
bool writeFile(const std::string& path, const char* what, Write write) {
    if (path.empty()) return true;
    std::ostringstream text;
    write(text);
    std::string error;
    if (!writeOutputFile(path, text.str(), error)) {
        std::cerr << "velmora: cannot write the " << what << " \"" << path << "\": " << error
                  << std::endl;
        return false;
    }
    return true;
}

// "AMD EPYC 7B13, 15 hardware threads", as the processor names itself.
std::string processor(const ProcessorInfo& p) {
    return (p.brand.empty() ? "unknown processor" : p.brand) + ", " + std::to_string(p.hardwareThreads) +
           " hardware threads";
}

// The time now, UTC, in `format` (strftime's).
std::string utcNow(const char* format) {
    std::time_t now = std::time(nullptr);
    char text[32] = "unknown";
    // Called once, from main(): the shared result of gmtime is safe here.
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, format, utc);
    return text;
}

}  // namespace

void meterSetDevice(const std::string& description, const std::string& why) {
    processMeter().setDevice(description, why);
}

void meterSetDeviceKind(const std::string& kind, const std::string& pixelLoop) {
    processMeter().setDeviceKind(kind, pixelLoop);
}

std::string meterDevice() { return processMeter().device(); }

// The calibration waits for meterStart: only a run of the program reports
// the machine's speed, and tests that make devices without one stay quick.
static bool started = false;
static std::function<MachineSpeed()> pendingCalibration;

void meterSetCalibration(std::function<MachineSpeed()> calibrate) {
    if (started)
        processMeter().setCalibration(std::move(calibrate));
    else
        pendingCalibration = std::move(calibrate);
}

void meterStart(int settingsPerRun) {
    started = true;
    if (pendingCalibration) processMeter().setCalibration(std::move(pendingCalibration));
    const PlatformOptions& options = platformOptions();
    FrameMeter& m = processMeter();
    MeterContext context;
    context.processorInfo = readProcessorInfo();
    context.processor = processor(context.processorInfo);
    context.build = VELMORA_BUILD;
    context.buildType = VELMORA_BUILD_TYPE;
    context.commit = VELMORA_COMMIT;
    context.date = utcNow("%Y-%m-%d %H:%M UTC");
    context.dateIso = utcNow("%Y-%m-%dT%H:%M:%SZ");
    context.repeat = options.repeat;
#ifdef _WIN32
    context.deviceKind = "direct3d";
#endif
    context.threads = options.threads;
    context.operatingSystem = readOperatingSystem();
    context.wine = readWineVersion();
    context.scriptName = options.scriptPath;
    if (!options.scriptPath.empty()) context.scriptHash = fileHash(options.scriptPath);
    m.setContext(context);
    m.setLongStatus(options.longStatus);
    m.setPlan(settingsPerRun);
}

int64_t monotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double meterClock() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

bool meterMeasuring(const char* title) { return processMeter().measuring(title ? title : ""); }

std::string meterSettingName(const std::string& title) { return meter::settingName(title); }

void meterSetValidation(std::map<std::string, std::string> byTitle) { processMeter().setValidation(std::move(byTitle)); }

void meterFrame(const FrameStats& stats, const char* windowTitle, double presentedAt) {
    processMeter().frame(stats, windowTitle, presentedAt);
}

bool meterMeasured() { return processMeter().measured(); }

void meterSetRuns(int runs) { processMeter().setRuns(runs); }

int meterFinish() {
    FrameMeter& m = processMeter();
    m.finish();
    // A run that never presented a frame (a failed start) has nothing to show.
    if (!m.rows().empty()) {
        m.writeTable(std::cout);
        std::cout.flush();
    }
    if (!m.measured())
        return 0;
    const PlatformOptions& options = platformOptions();
    bool ok = writeFile(options.reportPath, "report", [&m](std::ostream& out) { m.writeCsv(out); });
    ok = writeFile(options.chartPath, "chart", [&m](std::ostream& out) { m.writeSvg(out); }) && ok;
    ok = writeFile(options.resultsPath, "results", [&m](std::ostream& out) { m.writeResults(out); }) && ok;
    return ok ? 0 : 1;
}

}  // namespace velmora

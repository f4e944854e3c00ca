// The process-wide frame meter: the device reports every Present here through
// the window system, and main() asks for the summary when WinMain returns.
#include "meter.h"

#include "frame_meter.h"

#include <velmora/platform.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace velmora {

namespace {

// Made on first use, which is after main() has read the options.
FrameMeter& meter() {
    static FrameMeter instance(platformOptions().quiet ? nullptr : &std::cerr);
    return instance;
}

// Writes one output file; false after a message naming the file.
template <typename Write>
bool writeFile(const std::string& path, const char* what, Write write) {
    if (path.empty()) return true;
    std::ofstream out(path);
    if (out) write(out);
    if (out) out.close();
    if (!out) {
        std::cerr << "velmora: cannot write the " << what << " file '" << path
                  << "': " << std::strerror(errno) << std::endl;
        return false;
    }
    return true;
}

}  // namespace

void meterSetDevice(const std::string& description) { meter().setDevice(description); }

// The performance counter is the process's one monotonic clock: the meter's
// frames, the script's waits and the application's own timer all read it.
double meterClock() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void meterFrame(const FrameStats& stats, const char* windowTitle, double presentedAt) {
    meter().frame(stats, windowTitle, presentedAt);
}

int meterFinish() {
    FrameMeter& m = meter();
    // A run that never presented a frame (a failed start) has nothing to show.
    if (!m.rows().empty()) {
        m.writeTable(std::cout);
        std::cout.flush();
    }
    const PlatformOptions& options = platformOptions();
    bool ok = writeFile(options.reportPath, "report", [&m](std::ostream& out) { m.writeCsv(out); });
    ok = writeFile(options.chartPath, "chart", [&m](std::ostream& out) { m.writeSvg(out); }) && ok;
    return ok ? 0 : 1;
}

}  // namespace velmora

// The process-wide frame meter: the device reports every Present here through
// the window system, and main() asks for the summary when WinMain returns.
#include "meter.h"

#include "frame_meter.h"

#include <velmora/platform.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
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

int64_t monotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double meterClock() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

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

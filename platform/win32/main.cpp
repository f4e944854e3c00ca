// The process entry point: platform options off the command line, the script
// loaded and checked, then the application's WinMain; afterwards the
// --screenshot file, the check of the recorded frames (--validate) and the
// frame meter's summary. An output is written only when there is something
// to put in it: the screenshot needs a presented frame, the report and the
// chart a measured one, so a run that ends before (a failed start-up, an
// early stop) leaves files of those names as they were. The exit code says
// how the run ended: 0 after a close, 128 + the signal after a stop signal, 1
// when something failed (the display among them), 2 for bad options or a bad
// script, 3 when a frame was drawn wrong.
#include "fast_rasterizer.h"
#include "meter.h"
#include "options.h"
#include "present.h"
#include "standard_streams.h"
#include "validation.h"
#include "window_control.h"
#include "window_system.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The folder of the first report asked for, where difference images go
// beside it; "" (the working folder) without one.
std::string reportFolder(const velmora::PlatformOptions& options) {
    for (const std::string* path : {&options.resultsPath, &options.reportPath, &options.chartPath})
        if (!path->empty()) return std::filesystem::path(*path).parent_path().string();
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    // Before anything opens a file or a connection, which would otherwise
    // take a closed stream's number and receive what is printed there.
    win32::openClosedStandardStreams();
    win32::keepStandardStreamsMoving();
    PlatformOptions& options = mutablePlatformOptions();
    std::string commandLine;
    int rc = win32::parsePlatformOptions(argc, argv, options, commandLine, std::cout, std::cerr);
    if (rc >= 0)
        return rc;
    // The fast device's pixel loop is refused now if the processor lacks it,
    // before anything else starts.
    std::string error;
    if (!fast::choosePixelLoop(options.pixelLoop, "--pixel-loop", error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return 2;
    }
    if (options.checkDisplay) {
        std::string whyNot = "--headless";
        if (!options.headless && win32::displayUsable(whyNot))
            return 0;
        std::fprintf(stderr, "velmora: no usable display (%s)\n", whyNot.c_str());
        return 1;
    }
    win32::catchStopSignals();
    if (options.headless)
        useHeadlessWindows();
    if (!options.scriptPath.empty()) {
        if (!win32::loadScript(options.scriptPath, error)) {
            std::fprintf(stderr, "velmora: %s\n", error.c_str());
            return 2;
        }
    }
    const std::string clash = win32::outputClash(options, win32::scriptOutputs());
    if (!clash.empty()) {
        std::fprintf(stderr, "velmora: %s\n", clash.c_str());
        return 2;
    }

    meterStart(win32::scriptSettingCount());

    static char instance;
    int result = WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(),
                         SW_SHOWDEFAULT);
    // Frames still being drawn when the program ended count like the others.
    deliverPendingFrames();

    bool ok = !win32::scriptFailed() && deviceFailure().empty();
    const bool presented = presentedFrameCount() > 0;
    if (presented && !options.screenshotPath.empty() && !writeLastFrame(options.screenshotPath.c_str()))
        ok = false;
    bool wrongFrame = false;
    if (options.validate) {
        if (!options.quiet)
            std::fprintf(stderr, "velmora: checking one frame of each setting against the reference rasterizer\n");
        const validation::Checks checks = validation::checkRecordedFrames(reportFolder(options), meterSettingName);
        meterSetValidation(checks.byTitle);
        wrongFrame = checks.anyWrong;
        ok = checks.imagesWritten && ok;
    }
    meterSetRuns(win32::scriptRunsBegun());
    if (meterFinish() != 0)
        ok = false;
    const std::string unwritten = win32::unwrittenOutputs(options, presented, meterMeasured());
    if (!unwritten.empty())
        std::fprintf(stderr, "velmora: %s\n", unwritten.c_str());
    if (win32::displayLost())
        ok = false;
    win32::shutdownWindowSystem();
    if (result != 0)
        return result;
    if (!ok)
        return 1;
    if (wrongFrame)
        return 3;
    return win32::stopSignal() ? 128 + win32::stopSignal() : 0;
}

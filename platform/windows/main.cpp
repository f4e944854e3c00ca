// The process entry point on Windows, as main() is on Linux: the platform
// options off the command line, the console's stop events caught, the script
// loaded and the frame meter started before the application's WinMain, the
// --screenshot file and the frame meter's summary after it. The exit code
// says how the run ended: 0 after a close, 128 + the event's number after a
// stop event (130 Ctrl+C, 149 Ctrl+Break, 129 a closed console), 1 when
// something failed, 2 for bad options or a bad script. Also the
// application's message boxes: they go to standard error, like the Linux
// platform's, and on the screen as well unless a script drives the run.
#include "frames.h"

#include "options.h"
#include "window_control.h"
#include "window_system.h"

#include <windows.h>

#include "meter.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int WINAPI messageBox(HWND window, LPCSTR text, LPCSTR caption, UINT type) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
    if (!velmora::platformOptions().scriptPath.empty()) return IDOK;
    FARPROC real = GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxA");
    if (!real) return IDOK;
    return reinterpret_cast<decltype(&MessageBoxA)>(reinterpret_cast<void*>(real))(window, text, caption, type);
}

}  // namespace

// The import table's entry that the application's calls of MessageBoxA go
// through; defined here, it takes the place of user32's.
extern "C" {
decltype(&MessageBoxA) __imp_MessageBoxA = messageBox;
}

int main(int argc, char** argv) {
    using namespace velmora;
    PlatformOptions& options = mutablePlatformOptions();
    std::string commandLine;
    int rc = win32::parsePlatformOptions(argc, argv, options, commandLine, std::cout, std::cerr);
    if (rc >= 0) return rc;
    win32::catchStopSignals();
    if (!options.scriptPath.empty()) {
        std::string error;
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

    int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);

    bool ok = !win32::scriptFailed();
    const bool presented = presentedFrameCount() > 0;
    if (presented && !options.screenshotPath.empty() && !windows::writeFinalScreenshot()) ok = false;
    windows::releaseFrames();
    meterSetRuns(win32::scriptRunsBegun());
    if (meterFinish() != 0) ok = false;
    const std::string unwritten = win32::unwrittenOutputs(options, presented, meterMeasured());
    if (!unwritten.empty()) std::fprintf(stderr, "velmora: %s\n", unwritten.c_str());
    windows::stopEventsFinished();
    if (result != 0) return result;
    if (!ok) return 1;
    return win32::stopSignal() ? 128 + win32::stopSignal() : 0;
}

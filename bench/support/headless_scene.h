// The benchmarks of the program's scene: the program as it starts, in
// process, with headless windows, quiet, on the device named, with its main
// window, the images of `imagesDir` (the working folder from then on), the
// scene and the renderer. Call it once; false when any of it fails.
#pragma once

#include <unistd.h>

#include "options.h"
#include "window_control.h"

#include "benchmark.h"
#include "shell.h"

inline bool openHeadlessScene(velmora::DeviceKind device, const char* imagesDir) {
    velmora::mutablePlatformOptions().quiet = true;
    velmora::mutablePlatformOptions().device = device;
    velmora::useHeadlessWindows();
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = "Velmora";
    RegisterClassA(&wc);
    mainWindow = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 200,
                                 200, nullptr, nullptr, nullptr, nullptr);
    return mainWindow && chdir(imagesDir) == 0 && setUpBenchmark();
}

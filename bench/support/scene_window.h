// For benchmarks that drive the program's scene in process: the options a
// run would have (quiet, the given device), a headless main window of the
// program's own class, and the images' folder as the working directory, from
// where setUpBenchmark loads "tex\0.png" ...
#pragma once

#include <unistd.h>

#include "options.h"
#include "window_control.h"

#include "shell.h"

// False when the window or the folder could not be had.
inline bool openSceneWindow(const char* device, const char* imagesFolder) {
    velmora::mutablePlatformOptions().quiet = true;
    velmora::mutablePlatformOptions().device = device;
    velmora::useHeadlessWindows();
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = "Velmora";
    RegisterClassA(&wc);
    mainWindow = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 200,
                                 200, nullptr, nullptr, nullptr, nullptr);
    return mainWindow && chdir(imagesFolder) == 0;
}

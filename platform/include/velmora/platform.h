// Velmora's own platform controls, beside the Windows-style API: the options
// that main() takes off the command line before WinMain, and the hand-over of
// every presented frame from the device to the window system.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace velmora {

// Set once by main() from the command line; read by the backends.
struct PlatformOptions {
    bool headless = false;        // --headless: no display, even if one exists
    std::string scriptPath;       // --script FILE: scripted input
    bool quiet = false;           // --quiet: no status line
    bool perfHud = false;         // --perfhud: add an adapter named "... PerfHUD ..."
    std::string screenshotPath;   // --screenshot FILE: last presented frame as PNG at exit
    std::string reportPath;       // --report FILE: frame meter summary as CSV
    std::string chartPath;        // --chart FILE: frame meter chart as SVG
    std::string device = "fast";  // --device fast|ref|null: what backs D3DDEVTYPE_HAL
    int threads = 0;              // --threads N: rasterizer workers; 0 = all hardware threads
};

PlatformOptions& platformOptions();

// What the device saw between two Presents.
struct FrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t textureChanges = 0;
};

// Called by the device once per Present with the finished back buffer
// (A8R8G8B8, bytes blue, green, red, alpha). The window system shows it,
// keeps it for screenshots, counts it for the script's `frames` command and
// hands the statistics to the frame meter.
void presentFrame(HWND window, const void* pixels, int width, int height, int pitch,
                  const FrameStats& stats);

}  // namespace velmora

// Velmora's own platform options, beside the Windows-style API: what main()
// takes off the command line before WinMain. Programs may read them; they are
// set once, by main(), before WinMain runs, and do not change afterwards.
//
// The Direct3D object reads --device, --threads and --perfhud when
// Direct3DCreate9 makes it and tells every device it creates its backing, so
// that a device made earlier keeps what it was made with.
#pragma once

#include <string>

namespace velmora {

struct PlatformOptions {
    bool headless = false;        // --headless: no display, even if one exists
    std::string scriptPath;       // --script FILE: scripted input
    bool quiet = false;           // --quiet: no status line
    bool longStatus = false;      // --long-status: every figure in the status line
    int repeat = 1;               // --repeat N: run the script N times
    bool perfHud = false;         // --perfhud: add an adapter named "... PerfHUD ..." (its REF runs on --device)
    std::string screenshotPath;   // --screenshot FILE: last presented frame as PNG at exit
    std::string reportPath;       // --report FILE: frame meter summary as CSV
    std::string chartPath;        // --chart FILE: frame meter chart as SVG
    std::string device = "fast";  // --device fast|gl|ref|null: what backs D3DDEVTYPE_HAL (and PerfHUD's REF)
    int threads = 0;              // --threads N: rasterizer workers (llvmpipe's too); 0 = all hardware threads
};

const PlatformOptions& platformOptions();

}  // namespace velmora

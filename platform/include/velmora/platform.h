// Velmora's own platform options, beside the Windows-style API: what main()
// takes off the command line before WinMain. Programs may read them; they are
// set once, by main(), before WinMain runs, and do not change afterwards.
//
// The Direct3D object reads --device, --threads and --perfhud when
// Direct3DCreate9 makes it and tells every device it creates its backing, so
// that a device made earlier keeps what it was made with.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// What draws the frames of a D3DDEVTYPE_HAL device: the fast rasterizer on
// the processor, the machine's OpenGL driver, the reference rasterizer, or
// nothing at all (null: every call accepted, no pixel drawn).
enum class DeviceKind { fast, gl, ref, null };

// "fast", "gl", "ref" or "null", as --device takes them.
const char* deviceKindName(DeviceKind kind);
std::optional<DeviceKind> deviceKindNamed(const std::string& name);

struct PlatformOptions {
    bool headless = false;        // --headless: no display, even if one exists
    bool checkDisplay = false;    // --check-display: only say whether a window can be opened
    std::string scriptPath;       // --script FILE: scripted input
    bool quiet = false;           // --quiet: no status line
    bool longStatus = false;      // --long-status: every figure in the status line
    int repeat = 1;               // --repeat N: run the script N times
    bool perfHud = false;         // --perfhud: add an adapter named "... PerfHUD ..." (its REF on the device)
    std::string screenshotPath;   // --screenshot FILE: last presented frame as PNG at exit
    std::string reportPath;       // --report FILE: frame meter summary as CSV
    std::string chartPath;        // --chart FILE: frame meter chart as SVG
    std::string resultsPath;      // --results FILE: every figure and the run's context as JSON
    bool validate = false;        // --validate: one frame per setting checked against the reference
    // --device fast|gl|ref|null: what backs D3DDEVTYPE_HAL (and the PerfHUD
    // adapter's REF). Without it, the hardware device: OpenGL where the
    // driver renders on a GPU, the fast rasterizer where it renders on the
    // processor.
    std::optional<DeviceKind> device;
    int threads = 0;              // --threads N: rasterizer workers (llvmpipe's too); 0 = all hardware threads
    std::string pixelLoop;        // --pixel-loop scalar|avx2|avx512: the fast device's; empty = the widest here
};

const PlatformOptions& platformOptions();

}  // namespace velmora

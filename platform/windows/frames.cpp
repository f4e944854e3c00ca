// What happens at each Present of the application's device: the frame meter
// gets the frame, the script runs, and the back buffer is copied when a
// screenshot may want it. Screenshots are written by D3DX, as PNG.
#include "frames.h"

#include "window_system.h"

#include <windows.h>
#include <d3dx9.h>

#include "meter.h"
#include "window_control.h"
#include <velmora/platform.h>

#include <cstdio>

namespace velmora::windows {
namespace {

struct Frames {
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    int presented = 0;
    bool presenting = false;  // inside Present: the back buffer holds the frame
    // The last frame copied out of the back buffer, and its number.
    IDirect3DSurface9* copy = nullptr;
    int copied = 0;
};

Frames frames;

const char* failure(HRESULT hr) {
    static char text[32];
    std::snprintf(text, sizeof text, "error 0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// Copies the back buffer into system memory, where D3DX can read it.
HRESULT copyBackBuffer() {
    if (frames.copied == frames.presented) return D3D_OK;
    IDirect3DSurface9* back = nullptr;
    HRESULT hr = IDirect3DDevice9_GetBackBuffer(frames.device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (hr != D3D_OK) return hr;
    D3DSURFACE_DESC want{};
    IDirect3DSurface9_GetDesc(back, &want);
    D3DSURFACE_DESC have{};
    if (frames.copy) IDirect3DSurface9_GetDesc(frames.copy, &have);
    if (!frames.copy || have.Width != want.Width || have.Height != want.Height || have.Format != want.Format) {
        if (frames.copy) IDirect3DSurface9_Release(frames.copy);
        frames.copy = nullptr;
        hr = IDirect3DDevice9_CreateOffscreenPlainSurface(frames.device, want.Width, want.Height, want.Format,
                                                          D3DPOOL_SYSTEMMEM, &frames.copy, nullptr);
    }
    if (hr == D3D_OK) hr = IDirect3DDevice9_GetRenderTargetData(frames.device, back, frames.copy);
    IDirect3DSurface9_Release(back);
    if (hr == D3D_OK) frames.copied = frames.presented;
    return hr;
}

}  // namespace

void deviceCreated(IDirect3DDevice9* device, HWND window, const char* adapterDescription) {
    releaseFrames();
    frames.device = device;
    frames.window = window;
    meterSetDevice(adapterDescription);
}

void presenting(IDirect3DDevice9* device, HWND window, const FrameStats& stats) {
    frames.device = device;
    ++frames.presented;
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    meterFrame(stats, title, meterClock());
    frames.presenting = true;
    // A --screenshot at exit takes the last frame, which only the copy keeps.
    if (!platformOptions().screenshotPath.empty()) copyBackBuffer();
    win32::runScript();
    frames.presenting = false;
}

bool writeFinalScreenshot() { return writeLastFrame(platformOptions().screenshotPath.c_str()); }

void releaseFrames() {
    if (frames.copy) IDirect3DSurface9_Release(frames.copy);
    frames.copy = nullptr;
    frames.copied = 0;
}

}  // namespace velmora::windows

namespace velmora {

int presentedFrameCount() { return windows::frames.presented; }

bool writeLastFrame(const char* pngPath) {
    using windows::frames;
    HRESULT hr = frames.presenting ? windows::copyBackBuffer() : D3D_OK;
    if (frames.copied == 0) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": no frame has been presented\n", pngPath);
        return false;
    }
    if (hr == D3D_OK) hr = D3DXSaveSurfaceToFileA(pngPath, D3DXIFF_PNG, frames.copy, nullptr, nullptr);
    if (hr != D3D_OK) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": %s\n", pngPath, windows::failure(hr));
        return false;
    }
    return true;
}

}  // namespace velmora

namespace velmora::win32 {

HWND firstWindow() { return windows::frames.window; }

// The script runs inside Present: a message sent now would destroy the
// window under the device's feet, so it is posted and arrives when the
// application next looks at its queue.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(window, message, wParam, lParam);
}

}  // namespace velmora::win32

// What happens at each Present of the application's device: the frame meter
// gets the frame, the script runs, and the back buffer is copied when a
// screenshot may want it. Screenshots are encoded by D3DX as PNG, opaque as
// on Linux (the back buffer's alpha is what the blending left there, which
// the screen never shows), and written through the output writer, whole or
// not at all.
#include "frames.h"

#include "window_system.h"

#include <windows.h>
#include <d3dx9.h>

#include "meter.h"
#include "meter_context.h"
#include "output.h"
#include "window_control.h"
#include <velmora/platform.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::windows {
namespace {

struct Frames {
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    int presented = 0;
    bool presenting = false;  // inside Present: the back buffer holds the frame
    // The last frame copied out of the back buffer, and its number; the
    // result of the last attempt to copy one.
    IDirect3DSurface9* copy = nullptr;
    int copied = 0;
    HRESULT copyResult = D3D_OK;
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
    frames.copyResult = hr;
    return hr;
}

// Sets every pixel's alpha of the copy to opaque (32-bit formats; the others
// D3DX supports have no alpha or none the back buffer can have).
HRESULT makeOpaque(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9_GetDesc(surface, &desc);
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return D3D_OK;
    D3DLOCKED_RECT locked{};
    HRESULT hr = IDirect3DSurface9_LockRect(surface, &locked, nullptr, 0);
    if (hr != D3D_OK) return hr;
    for (UINT y = 0; y < desc.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) row[x] |= 0xFF000000u;
    }
    return IDirect3DSurface9_UnlockRect(surface);
}

// The copy as a PNG in `png`; false with the reason in `error`.
bool encodeCopy(std::string& png, std::string& error) {
    ID3DXBuffer* buffer = nullptr;
    HRESULT hr = makeOpaque(frames.copy);
    if (hr == D3D_OK) hr = D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_PNG, frames.copy, nullptr, nullptr);
    if (hr != D3D_OK) {
        error = std::string("D3DX cannot encode it: ") + failure(hr);
        return false;
    }
    png.assign(static_cast<const char*>(ID3DXBuffer_GetBufferPointer(buffer)), ID3DXBuffer_GetBufferSize(buffer));
    ID3DXBuffer_Release(buffer);
    return true;
}

}  // namespace

// The adapter's description names the device in the reports. Under Wine it
// is Wine's invention (a card from its own table for the OpenGL renderer it
// draws with), so the reports say so, and that the run was Wine's.
void deviceCreated(IDirect3DDevice9* device, HWND window, const char* adapterDescription) {
    releaseFrames();
    frames.device = device;
    frames.window = window;
    std::string description = adapterDescription;
    const std::string wine = readWineVersion();
    if (!wine.empty()) description += " (under Wine " + wine + ", which names the adapter)";
    meterSetDevice(description);
}

void presenting(IDirect3DDevice9* device, HWND window, const FrameStats& stats) {
    frames.device = device;
    ++frames.presented;
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    meterFrame(stats, title, meterClock());
    closeWindowIfStopped();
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

// Inside Present the frame is read now; at exit it was read at its Present
// (--screenshot copies every frame), and an older copy never stands in for a
// frame that could not be read.
bool writeLastFrame(const char* pngPath) {
    using windows::frames;
    if (frames.presenting) windows::copyBackBuffer();
    std::string error;
    std::string png;
    if (frames.presented == 0)
        error = "no frame has been presented";
    else if (frames.copied != frames.presented)
        error = std::string("the last frame could not be read from the back buffer: ") +
                windows::failure(frames.copyResult);
    else if (windows::encodeCopy(png, error))
        writeOutputFile(pngPath, png, error);  // leaves `error` empty once written
    if (!error.empty()) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": %s\n", pngPath, error.c_str());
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

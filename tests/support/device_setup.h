// Device tests: a fresh platform for each test (headless windows, no
// failure injected, default options) and the presentation parameters the
// renderer asks for (a windowed A8R8G8B8 back buffer, three back buffers, no
// vertical sync) at a size of the test's choosing.
#pragma once

#include <d3d9.h>

#include "device_control.h"
#include "options.h"
#include "window_control.h"

#include <cstring>

namespace velmora::testing {

inline void freshPlatform() {
    useHeadlessWindows();
    resetWindowSystem();
    resetDeviceControls();
    mutablePlatformOptions() = PlatformOptions{};
}

inline D3DPRESENT_PARAMETERS presentParameters(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p;
    std::memset(&p, 0, sizeof p);
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 3;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

}  // namespace velmora::testing

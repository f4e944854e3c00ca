// Device tests: the present parameters the renderer passes to CreateDevice,
// for making devices as the program makes them.
#pragma once

#include <d3d9.h>

#include <cstring>

namespace velmora {

// A windowed width x height A8R8G8B8 back buffer, three of them, discarded
// and presented without waiting for the display; every other member zero.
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

}  // namespace velmora

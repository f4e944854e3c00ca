// A Direct3D 9 stand-in that records every call with its arguments, for
// pinning the renderer's call sequences. The test's own Direct3DCreate9 hands
// it out. Objects count their references; liveObjects() tells whether every
// reference the renderer took was given back.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Config {
    bool noDirect3D = false;
    std::vector<std::string> adapters = {"Velmora software rasterizer"};
    // Result of the first and of the second CreateDevice call.
    HRESULT createDeviceResults[2] = {D3D_OK, D3D_OK};
    bool failVertexBuffer = false;
    bool failIndexBuffer = false;
    bool failVertexLock = false;
    bool failIndexLock = false;
    // CreateTexture hands out the same texture object every time.
    bool shareTextures = false;
};

extern Config config;
extern std::vector<std::string> calls;
// What the last CreateDevice call received.
extern D3DPRESENT_PARAMETERS presentParameters;
// The bytes written into the buffers by the last locks.
extern std::vector<uint8_t> vertexBytes;
extern std::vector<uint8_t> indexBytes;

// How the log names an object the fake handed out ("vb", "ib", "tex1", ...).
std::string nameOf(IUnknown* object);

// Forgets the log and restores the default configuration.
void reset();
int liveObjects();

}  // namespace fake

// A Direct3D 9 stand-in that keeps the state a real device would keep and
// records what the renderer's callers depend on: which objects were made and
// with what description, the frames presented, and for each draw the states,
// bindings and buffer contents in force when it was made. The test's own
// Direct3DCreate9 hands it out.
//
// Objects count their references and stay in memory until reset(), so that a
// Release after the last one is reported as a failure instead of touching
// freed memory; liveObjects() tells whether every reference was given back.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <map>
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

struct DeviceRequest {
    UINT adapter;
    D3DDEVTYPE type;
    HWND focusWindow;
    DWORD behaviour;
    D3DPRESENT_PARAMETERS parameters;
    bool made;
};

struct BufferRequest {
    UINT length;
    DWORD usage;
    DWORD fvf;          // vertex buffers
    D3DFORMAT format;   // index buffers
    D3DPOOL pool;
    bool sharedHandle;
};

struct TextureRequest {
    UINT width, height, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    bool sharedHandle;
    IDirect3DTexture9* made;
};

struct BufferLock {
    UINT offset, size;
    DWORD flags;
};

struct Clear {
    DWORD rectCount;
    bool wholeTarget;  // no rectangles given
    DWORD flags;
    D3DCOLOR color;
};

// A draw as the device saw it. Unset states read as kUnset.
constexpr DWORD kUnset = 0xDEADBEEF;

struct Draw {
    IDirect3DBaseTexture9* texture;  // on stage 0
    IDirect3DVertexBuffer9* streamSource;
    UINT streamOffset, streamStride;
    IDirect3DIndexBuffer9* indices;
    DWORD fvf;
    std::map<DWORD, DWORD> renderStates;
    std::map<DWORD, DWORD> stageStates;    // stage 0
    std::map<DWORD, DWORD> samplerStates;  // sampler 0
    bool inScene;
    bool buffersUnlocked;
    D3DPRIMITIVETYPE type;
    UINT vertexCount, primitiveCount;
    // What the draw reads: the vertices it names and the indices of its triangles.
    std::vector<uint8_t> vertexBytes;
    std::vector<uint16_t> indexValues;

    DWORD renderState(DWORD state) const;
    DWORD stageState(DWORD type) const;
    DWORD samplerState(DWORD type) const;
};

// What happened on the device from one Present (or its creation) to the next.
struct Frame {
    std::vector<Clear> clears;
    int beginScenes = 0;
    int endScenes = 0;
    std::vector<Draw> draws;
    bool clearedBeforeFirstDraw = false;
    bool endedAfterLastDraw = false;
    bool presentedWholeBackBuffer = false;  // Present with four null arguments
};

struct Record {
    UINT sdkVersion = 0;
    std::vector<DeviceRequest> devices;
    std::vector<BufferRequest> vertexBuffers, indexBuffers;
    std::vector<TextureRequest> textures;
    std::vector<BufferLock> vertexLocks, indexLocks;
    int adapterIdentifiersRead = 0;
    std::vector<Frame> presented;
    Frame current;  // not yet presented
    // Every call on the device or its buffers: a test compares two readings
    // to see that a step made none.
    int deviceCalls = 0;
};

extern Config config;
extern Record record;

// Forgets the record, frees the objects and restores the default configuration.
void reset();
int liveObjects();
// Buffers locked and not yet unlocked.
int lockedBuffers();
// The texture the device has on a stage now.
IDirect3DBaseTexture9* textureOnStage(DWORD stage);
// Sets a render state behind the renderer's back, as other code could.
void setRenderStateDirectly(D3DRENDERSTATETYPE state, DWORD value);

}  // namespace fake

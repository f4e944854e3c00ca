// The COM objects of the software device: the Direct3D object, the device and
// its resources. Internal to velmora_d3d9 (and its tests).
#pragma once

#include "frame_recording.h"
#include "present.h"
#include "rasterizer.h"

#include <d3d9.h>
#include <velmora/platform.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::d3d9 {

// What draws a device's frames: one of the rasterizers and, for the fast one,
// its worker threads (0: one per hardware thread); and why it was chosen,
// when the choice was the hardware device's, for the frame meter.
struct Backing {
    DeviceKind kind = DeviceKind::fast;
    int threads = 0;
    std::string why;
};

// What backs D3DDEVTYPE_HAL, and D3DDEVTYPE_REF on the PerfHUD adapter:
// --device and --threads, or the hardware device (device_choice.h);
// D3DDEVTYPE_REF on any other adapter is backed by the reference rasterizer.
Backing halBacking();

// What createRasterizer throws when the backing cannot be had (no OpenGL
// context); the message names what failed.
struct RasterizerUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The OpenGL rasterizer draws for `window` with up to `backBuffers` frames
// queued; the others ignore both.
std::unique_ptr<Rasterizer> createRasterizer(const Backing& backing, const RenderTarget& target, HWND window,
                                             int backBuffers);

// Live-object count behind velmora::liveDirect3DObjects.
void objectCreated();
void objectDestroyed();

// Reference counting shared by every object; the last Release deletes it.
template <class Interface>
class ComObject : public Interface {
public:
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() { objectCreated(); }
    ~ComObject() override { objectDestroyed(); }

private:
    ULONG references = 1;
};

class Device;

// The memory of a buffer as the device binds it. Draws read it before they
// return, so no lock ever waits or needs fresh memory: D3DLOCK_DISCARD and
// D3DLOCK_NOOVERWRITE hand out the same bytes as a plain lock.
struct BufferCore {
    UINT length = 0;
    BufferStorage storage;
    bool locked = false;

    // Lock(): validates the range; null on failure.
    uint8_t* lock(UINT offset, UINT size);
};

struct TextureCore {
    // The lock a level is under. Only one that may write gives the texels a
    // new version when it ends, so a read-only lock keeps what a rasterizer
    // derived from them.
    enum class Lock : uint8_t { none, reading, writing };

    std::shared_ptr<TexelStorage> storage;
    std::vector<Lock> locks;  // per level
    std::vector<TexelRect> locked;  // per level, what a lock that writes covers
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
};

// Vertex and index buffers differ only in their interface and resource type.
template <typename Interface, D3DRESOURCETYPE resourceType>
class Buffer final : public ComObject<Interface> {
public:
    Buffer(Device* device, std::shared_ptr<BufferCore> core);
    ~Buffer() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return resourceType; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;

    const std::shared_ptr<BufferCore> core;
    Device* const device;  // that made it, the only one that may bind it
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

class Texture final : public ComObject<IDirect3DTexture9> {
public:
    Texture(Device* device, std::shared_ptr<TextureCore> core);
    ~Texture() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    const std::shared_ptr<TextureCore> core;
    Device* const device;  // that made it, the only one that may bind it
};

// Cache-line aligned: the application thread writes it on every call, and no
// object the rasterizer's threads write may share its lines.
class alignas(64) Device final : public ComObject<IDirect3DDevice9> {
public:
    // `direct3d` gains a reference for the device's lifetime. Up to
    // `backBuffers` presented frames may be still being drawn.
    Device(IDirect3D9* direct3d, const Backing& backing, HWND window, int width, int height, int backBuffers);
    ~Device() override;

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;

    // Everything handed to the rasterizer is done and its references dropped.
    void finishPendingWork() { rasterizer->finish(); }
    // The back buffer after all pending work (for tests).
    const RenderTarget& backBuffer();

private:
    IDirect3D9* const direct3d;
    const HWND window;
    std::vector<uint32_t> pixels;
    RenderTarget target;
    std::unique_ptr<Rasterizer> rasterizer;

    // What the render and sampler states make of a draw; every other state
    // value changes nothing here and is not kept.
    DrawState state;
    std::shared_ptr<TextureCore> textures[8];
    std::shared_ptr<BufferCore> stream;
    UINT streamOffset = 0;
    UINT streamStride = 0;
    std::shared_ptr<BufferCore> indices;
    DWORD fvf = 0;
    bool inScene = false;
    FrameStats stats;
    // The frame being recorded for --validate; null for almost every frame.
    std::unique_ptr<validation::FrameRecording> recording;

    // Presented frames on their way to the window system, oldest first, in
    // a ring of one more than the back buffers.
    struct FrameInFlight {
        std::vector<uint32_t> pixels;
        uint64_t ticket = 0;
        PresentInfo info;
    };
    void deliverFrames(bool all);
    static void deliverAllFrames(void* device);
    const size_t backBuffers;
    std::vector<FrameInFlight> frames;
    size_t oldestFrame = 0;
    size_t framesInFlight = 0;
};

}  // namespace velmora::d3d9

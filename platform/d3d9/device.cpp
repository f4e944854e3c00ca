// The device: validates calls, keeps states and bindings, and hands clears and
// draws to its rasterizer with a snapshot of what they need.
#include "device.h"

#include "calibration.h"
#include "controls.h"
#include "fast_rasterizer.h"
#include "meter.h"
#include "validation.h"

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>

namespace velmora::d3d9 {
namespace {

constexpr DWORD screenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr UINT maxBufferLength = 1u << 28;

// The object behind an interface pointer when it is of the device's own
// class and made by `device`, else null. The classes are final, so comparing
// the type is enough, and it is much cheaper than dynamic_cast on the path of
// every draw. Another device's resource is refused as Direct3D 9 refuses it:
// that device's workers may still read its memory, and this one's locks
// would not wait for them.
template <class Object, class Interface>
Object* ownObject(Interface* object, const Device* device) {
    static_assert(std::is_final_v<Object>);
    if (typeid(*object) != typeid(Object)) return nullptr;
    auto* own = static_cast<Object*>(object);
    return own->device == device ? own : nullptr;
}

template <class Object, class Interface>
HRESULT createBuffer(Device* device, UINT length, Interface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > maxBufferLength) return D3DERR_INVALIDCALL;
    if (!takeBufferCreation()) return D3DERR_OUTOFVIDEOMEMORY;
    try {
        auto core = std::make_shared<BufferCore>();
        core->length = length;
        core->storage.resize(length);
        *out = new Object(device, std::move(core));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

}  // namespace

Device::Device(IDirect3D9* direct3d, const Backing& backing, HWND window, int width, int height, int backBuffers)
    : direct3d(direct3d),
      window(window),
      pixels(size_t(width) * size_t(height), 0u),
      backBuffers(size_t(backBuffers)),
      frames(size_t(backBuffers) + 1) {
    target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    target.width = width;
    target.height = height;
    target.pitch = width * 4;
    rasterizer = createRasterizer(backing, target, window, backBuffers);
    direct3d->AddRef();  // after what may throw, which runs no destructor
    meterSetDevice(rasterizer->description(), backing.why);
    meterSetDeviceKind(deviceKindName(backing.kind), fast::pixelLoopName());
    // The machine is measured with nothing of the device's still running:
    // its frames finished, and its threads given the time to stop looking
    // for work and sleep (the fast rasterizer's look for 200 us).
    meterSetCalibration([this] {
        rasterizer->finish();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return fast::measureMachineSpeed();
    });
    addPendingFrames(deliverAllFrames, this);
}

Device::~Device() {
    // Frames still in flight are dropped: the window system takes them before
    // it looks at the frames (screenshots, the end of the program), and a
    // device released in the process's teardown may outlive it.
    removePendingFrames(deliverAllFrames, this);
    meterSetCalibration(fast::measureMachineSpeed);
    rasterizer->finish();
    rasterizer.reset();
    direct3d->Release();
}

const RenderTarget& Device::backBuffer() {
    rasterizer->finish();
    return target;
}

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture9** ppTexture, HANDLE*) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Width == 0 || Height == 0 || Width > UINT(maxTextureSize) || Height > UINT(maxTextureSize) ||
        Format != D3DFMT_A8R8G8B8 || (Pool != D3DPOOL_MANAGED && Pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    const int fullChain = fullChainLevels(int(Width), int(Height));
    if (Levels > UINT(fullChain)) return D3DERR_INVALIDCALL;
    const int levels = Levels == 0 ? fullChain : int(Levels);
    try {
        auto core = std::make_shared<TextureCore>();
        core->storage = std::make_shared<TexelStorage>(int(Width), int(Height), levels);
        core->locks.assign(size_t(levels), TextureCore::Lock::none);
        core->locked.resize(size_t(levels));
        core->usage = Usage;
        core->pool = Pool;
        *ppTexture = new Texture(this, std::move(core));
    } catch (const std::bad_alloc&) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** ppVertexBuffer,
                                   HANDLE*) {
    return createBuffer<VertexBuffer>(this, Length, ppVertexBuffer);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD, D3DFORMAT Format, D3DPOOL,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    if (Format != D3DFMT_INDEX16) {
        if (ppIndexBuffer) *ppIndexBuffer = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return createBuffer<IndexBuffer>(this, Length, ppIndexBuffer);
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float, DWORD) {
    // Only whole-target clears exist here.
    if (Count != 0 || pRects) return D3DERR_INVALIDCALL;
    if (!(Flags & D3DCLEAR_TARGET)) return rasterizer->failure();
    if (recording) recording->clear(Color);
    return rasterizer->clear(Color);
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride) {
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    if (pStreamData) {
        auto* buffer = ownObject<VertexBuffer>(pStreamData, this);
        if (!buffer) return D3DERR_INVALIDCALL;
        stream = buffer->core;
    } else {
        stream.reset();
    }
    streamOffset = OffsetInBytes;
    streamStride = Stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    if (pIndexData) {
        auto* buffer = ownObject<IndexBuffer>(pIndexData, this);
        if (!buffer) return D3DERR_INVALIDCALL;
        indices = buffer->core;
    } else {
        indices.reset();
    }
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD FVF) {
    fvf = FVF;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    if (State == D3DRS_CULLMODE) state.cullMode = Value;
    if (State == D3DRS_ALPHABLENDENABLE) state.alphaBlend = Value != FALSE;
    return D3D_OK;
}

// Stage 0 combines as MODULATE whatever the stage states say.
HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE, DWORD) {
    return Stage >= 8 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    if (Sampler >= 16) return D3DERR_INVALIDCALL;
    if (Sampler != 0) return D3D_OK;  // only sampler 0 is read by a draw
    if (Type == D3DSAMP_MINFILTER) state.minFilter = Value;
    if (Type == D3DSAMP_MAGFILTER) state.magFilter = Value;
    if (Type == D3DSAMP_MIPFILTER) state.mipFilter = Value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    if (Stage >= 8) return D3DERR_INVALIDCALL;
    const Texture* texture = nullptr;
    if (pTexture) {
        texture = ownObject<Texture>(pTexture, this);
        if (!texture) return D3DERR_INVALIDCALL;
    }
    std::shared_ptr<TextureCore>& bound = textures[Stage];
    if (texture == nullptr) {
        if (Stage == 0 && bound) ++stats.textureChanges;
        bound.reset();
    } else if (texture->core != bound) {
        if (Stage == 0) ++stats.textureChanges;
        bound = texture->core;
    }
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND hDestWindowOverride, const RGNDATA*) {
    setLastFrameStats(stats);
    PresentInfo info = presentInfo(hDestWindowOverride ? hDestWindowOverride : window, stats);
    stats = FrameStats{};
    recording = validation::framePresented(std::move(recording), info, target.width, target.height,
                                           rasterizer->fidelity());
    FrameInFlight& frame = frames[(oldestFrame + framesInFlight) % frames.size()];
    FrameSource* kept = rasterizer->frameSource();
    if (!kept) frame.pixels.resize(pixels.size());
    frame.info = info;
    frame.ticket = rasterizer->capture(kept ? nullptr : frame.pixels.data());
    // A frame the driver failed at is not shown.
    if (const HRESULT failed = rasterizer->failure(); FAILED(failed)) return failed;
    ++framesInFlight;
    deliverFrames(false);
    return rasterizer->failure();
}

// Frames go to the window system in order; the oldest are waited for while
// more are in flight than there are back buffers. Beyond those, a Present
// hands over at most one finished frame: showing a frame in a window takes
// time, and handing over every finished frame at once would make one Present
// in a few carry the showing of all of them, so that Present-to-Present
// times alternate short and long while the rate stays the same.
void Device::deliverFrames(bool all) {
    bool handedOver = false;
    while (framesInFlight > 0) {
        FrameInFlight& frame = frames[oldestFrame];
        const bool wait = all || framesInFlight > backBuffers;
        if (!wait && handedOver) return;
        if (!rasterizer->captured(frame.ticket, wait)) return;
        if (FAILED(rasterizer->failure())) {  // not drawn whole: none of them is shown
            framesInFlight = 0;
            return;
        }
        if (FrameSource* kept = rasterizer->frameSource()) {
            presentKeptFrame(frame.info, *kept, frame.ticket, target.width, target.height);
        } else {
            if (frameAlteration) frameAlteration(frame.info.title, frame.pixels.data(), target.width, target.height);
            presentFrame(frame.info, frame.pixels, target.width, target.height);
        }
        oldestFrame = (oldestFrame + 1) % frames.size();
        --framesInFlight;
        handedOver = true;
    }
}

void Device::deliverAllFrames(void* device) { static_cast<Device*>(device)->deliverFrames(true); }

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, INT BaseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primCount) {
    if (!inScene || Type != D3DPT_TRIANGLELIST || fvf != screenVertexFvf || !stream || !indices ||
        streamStride < vertexSize)
        return D3DERR_INVALIDCALL;
    const uint64_t indexCount = indices->length / 2;
    if (uint64_t(startIndex) + uint64_t(primCount) * 3 > indexCount) return D3DERR_INVALIDCALL;
    if (primCount == 0) return D3D_OK;

    const DrawCommand command{state, textures[0] ? textures[0]->storage.get() : nullptr, &stream->storage,
                              &indices->storage, streamOffset, streamStride, BaseVertexIndex, startIndex,
                              primCount};
    if (drawObserver) drawObserver(command, drawObserverContext);
    // A draw the rasterizer could not make is not counted.
    if (const HRESULT drawn = rasterizer->draw(command); FAILED(drawn)) return drawn;
    if (recording) recording->draw(command);
    ++stats.drawCalls;
    stats.triangles += primCount;
    return D3D_OK;
}

}  // namespace velmora::d3d9

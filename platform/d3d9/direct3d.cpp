// The Direct3D object with its adapters, and the test controls of the
// device. Direct3DCreate9 itself is in direct3d_create.cpp.
#include "controls.h"
#include "copy_text.h"
#include "device.h"

#include "device_control.h"

#include <velmora/platform.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

namespace velmora::d3d9 {
namespace {

// Creates the Direct3D object and, from it, devices, while letting tests steer what they report.
// An object copies its adapter list and backing when it is built, so controls changed later reach
// it only through the failures CreateDevice consumes. The setters in namespace velmora write one
// shared Controls object, and the take functions read it and use up what was requested.
constexpr const char* defaultAdapter = "Velmora software rasterizer";

// The default values are the neutral state that resetDeviceControls restores, so a new control
// needs a default that means off.
struct Controls {
    // Unset means the one default adapter; a list set to empty stays empty, and without a PerfHUD
    // entry every CreateDevice is then refused.
    std::optional<std::vector<std::string>> adapters;
    bool failDirect3DCreate = false;
    bool failHardwareVertexProcessing = false;
    int buffersBeforeFailure = -1;  // -1: never fail
    FrameStats lastFrame;
};

Controls& controls() {
    static Controls c;
    return c;
}

// Counts objects, not references, and stands outside Controls so that a reset cannot lose track of
// objects still alive.
std::atomic<int> liveObjects{0};

class Direct3D final : public ComObject<IDirect3D9> {
public:
    // The options are read once, here: every device made later is told its
    // backing.
    Direct3D()
        : adapters(adapterDescriptions()),
          hal(halBacking()),
          perfHud(platformOptions().perfHud ? adapters.size() - 1 : adapters.size()) {}

    UINT GetAdapterCount() override { return UINT(adapters.size()); }

    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) override {
        if (!pIdentifier || Adapter >= adapters.size()) return D3DERR_INVALIDCALL;
        *pIdentifier = D3DADAPTER_IDENTIFIER9{};
        copyText(pIdentifier->Driver, sizeof pIdentifier->Driver, "velmora_d3d9");
        copyText(pIdentifier->Description, sizeof pIdentifier->Description, adapters[Adapter]);
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override {
        // Cleared before the other checks, so each later failure leaves the caller a null pointer.
        if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
        *ppReturnedDeviceInterface = nullptr;
        const D3DPRESENT_PARAMETERS* p = pPresentationParameters;
        if (!p || Adapter >= adapters.size() || (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF))
            return D3DERR_INVALIDCALL;
        // The flag is tested first, so a call without it leaves the pending failure in place for
        // one that has it.
        if ((BehaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && takeHardwareVertexProcessingFailure())
            return D3DERR_NOTAVAILABLE;
        // A BackBufferCount of 0 passes and becomes 1 below; a zero width or height is refused,
        // not taken from the window.
        if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > UINT(maxTextureSize) ||
            p->BackBufferHeight > UINT(maxTextureSize) ||
            (p->BackBufferFormat != D3DFMT_A8R8G8B8 && p->BackBufferFormat != D3DFMT_UNKNOWN) ||
            p->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX)
            return D3DERR_INVALIDCALL;
        HWND window = p->hDeviceWindow ? p->hDeviceWindow : hFocusWindow;
        // No exception of these two types may cross the COM interface. If the constructor throws,
        // the assignment never happens and the result stays null.
        try {
            // As on a PerfHUD adapter of a real driver, its reference device
            // type runs on the hardware, instrumented: here on the device
            // --device chose, or the hardware device.
            const Backing backing =
                DeviceType == D3DDEVTYPE_HAL || Adapter == perfHud ? hal : Backing{DeviceKind::ref, 0, {}};
            *ppReturnedDeviceInterface = new Device(this, backing, window, int(p->BackBufferWidth),
                                                    int(p->BackBufferHeight), std::max(1, int(p->BackBufferCount)));
        } catch (const std::bad_alloc&) {
            return D3DERR_OUTOFVIDEOMEMORY;
        } catch (const RasterizerUnavailable& e) {
            // Said once: the application may well try again with other flags.
            if (e.what() != unavailable) std::fprintf(stderr, "velmora: %s\n", e.what());
            // Only the latest message is kept, so a different failure in between makes an earlier
            // one print again.
            unavailable = e.what();
            return D3DERR_NOTAVAILABLE;
        }
        return D3D_OK;
    }

private:
    // Must stay declared before perfHud, whose initializer reads its size.
    const std::vector<std::string> adapters;
    const Backing hal;
    // With the default list, 1 under --perfhud (two entries) and also 1 without it (one entry),
    // where the range check in CreateDevice has already refused that index.
    const size_t perfHud;  // the PerfHUD adapter's index, or the count without one
    std::string unavailable;  // why the last device could not be made
};

}  // namespace

void objectCreated() { ++liveObjects; }
void objectDestroyed() { --liveObjects; }

// The PerfHUD entry must come last, since the constructor takes the last index for it. It is added
// to a copy, so the stored list never gains it.
std::vector<std::string> adapterDescriptions() {
    std::vector<std::string> list = controls().adapters.value_or(std::vector<std::string>{defaultAdapter});
    if (platformOptions().perfHud)
        list.push_back(std::string("Velmora PerfHUD: the ") + deviceKindName(halBacking().kind) +
                       " device, instrumented");
    return list;
}

// Reading clears the request, so one request fails one call.
bool takeDirect3DCreateFailure() { return std::exchange(controls().failDirect3DCreate, false); }

bool takeHardwareVertexProcessingFailure() { return std::exchange(controls().failHardwareVertexProcessing, false); }

// After failBufferCreationAfter(2), two calls succeed, taking the count to 1 and 0; it then stays
// at 0 and each further call fails.
bool takeBufferCreation() {
    int& left = controls().buffersBeforeFailure;
    if (left < 0) return true;
    if (left == 0) return false;
    --left;
    return true;
}

void setLastFrameStats(const FrameStats& stats) { controls().lastFrame = stats; }

// Kept out of Controls, which a reset replaces whole, so these three survive it.
DrawObserver drawObserver = nullptr;
void* drawObserverContext = nullptr;
FrameAlteration frameAlteration = nullptr;

// The version is tested first, so a call with a wrong one does not use up a pending failure. The
// caller owns the single reference of the new object.
IDirect3D9* createDirect3D(UINT SDKVersion) {
    // The debug-runtime bit (31) is accepted; any other version is not ours.
    if ((SDKVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION || takeDirect3DCreateFailure()) return nullptr;
    try {
        return new Direct3D();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace velmora::d3d9

namespace velmora {

void setAdapterDescriptions(std::vector<std::string> descriptions) {
    d3d9::controls().adapters = std::move(descriptions);
}

void resetDeviceControls() { d3d9::controls() = d3d9::Controls{}; }

void failNextDirect3DCreate() { d3d9::controls().failDirect3DCreate = true; }

void failNextHardwareVertexProcessing() { d3d9::controls().failHardwareVertexProcessing = true; }

// A negative count is raised to 0, failing from the next buffer on, because a negative stored
// value would mean never fail.
void failBufferCreationAfter(int successes) { d3d9::controls().buffersBeforeFailure = successes < 0 ? 0 : successes; }

int liveDirect3DObjects() { return d3d9::liveObjects.load(); }

FrameStats lastFrameStats() { return d3d9::controls().lastFrame; }

void observeDraws(DrawObserver observe, void* context) {
    d3d9::drawObserver = observe;
    d3d9::drawObserverContext = context;
}

void alterFrames(FrameAlteration alter) { d3d9::frameAlteration = alter; }

}  // namespace velmora

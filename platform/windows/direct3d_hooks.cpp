// Hooks on the Direct3D 9 device that the application creates, the way
// frame-rate overlays attach to a program they do not change: the linker
// sends the application's Direct3DCreate9 here (-Wl,--wrap), the object it
// returns gets a CreateDevice of ours, and every device created through it
// gets our Present, DrawIndexedPrimitive and SetTexture in its function
// table. Each hook counts what it sees and calls the original.
#include "frames.h"

#include <windows.h>

extern "C" IDirect3D9* WINAPI __real_Direct3DCreate9(UINT sdkVersion);
extern "C" IDirect3D9* WINAPI __wrap_Direct3DCreate9(UINT sdkVersion);

namespace velmora::windows {
namespace {

struct Originals {
    decltype(IDirect3D9Vtbl::CreateDevice) createDevice = nullptr;
    decltype(IDirect3DDevice9Vtbl::Present) present = nullptr;
    decltype(IDirect3DDevice9Vtbl::DrawIndexedPrimitive) drawIndexedPrimitive = nullptr;
    decltype(IDirect3DDevice9Vtbl::SetTexture) setTexture = nullptr;
};

Originals originals;

// What the device drew since the last Present, and the texture of stage 0
// as the application last set it (a change is counted as the stand-in
// device counts it: a different texture, or none after one).
FrameStats stats;
IDirect3DBaseTexture9* boundTexture = nullptr;
HWND deviceWindow = nullptr;

// The function tables live in the DLL's read-only data: opened for the
// write, then closed again. Every object of the class shares its table, so
// the first object's patch holds for all that come after it.
template <typename Fn>
void patch(Fn& slot, Fn hook, Fn& original) {
    if (slot == hook) return;
    DWORD was = 0;
    if (!VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &was)) return;
    original = slot;
    slot = hook;
    VirtualProtect(&slot, sizeof slot, was, &was);
}

HRESULT STDMETHODCALLTYPE present(IDirect3DDevice9* device, const RECT* source, const RECT* dest, HWND override,
                                  const RGNDATA* dirty) {
    presenting(device, override ? override : deviceWindow, stats);
    stats = FrameStats{};
    return originals.present(device, source, dest, override, dirty);
}

HRESULT STDMETHODCALLTYPE drawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                               UINT minIndex, UINT vertices, UINT startIndex, UINT primitives) {
    HRESULT hr = originals.drawIndexedPrimitive(device, type, baseVertex, minIndex, vertices, startIndex, primitives);
    if (hr == D3D_OK && primitives > 0) {
        ++stats.drawCalls;
        stats.triangles += primitives;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE setTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture) {
    HRESULT hr = originals.setTexture(device, stage, texture);
    if (hr == D3D_OK && stage == 0 && texture != boundTexture) {
        ++stats.textureChanges;
        boundTexture = texture;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE createDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                                       DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                                       IDirect3DDevice9** result) {
    HRESULT hr = originals.createDevice(direct3d, adapter, type, focus, flags, parameters, result);
    if (hr != D3D_OK || result == nullptr || *result == nullptr) return hr;
    IDirect3DDevice9Vtbl* table = (*result)->lpVtbl;
    patch(table->Present, present, originals.present);
    patch(table->DrawIndexedPrimitive, drawIndexedPrimitive, originals.drawIndexedPrimitive);
    patch(table->SetTexture, setTexture, originals.setTexture);
    stats = FrameStats{};
    boundTexture = nullptr;
    deviceWindow = parameters && parameters->hDeviceWindow ? parameters->hDeviceWindow : focus;
    D3DADAPTER_IDENTIFIER9 identifier{};
    IDirect3D9_GetAdapterIdentifier(direct3d, adapter, 0, &identifier);
    identifier.Description[sizeof identifier.Description - 1] = '\0';
    deviceCreated(*result, deviceWindow, identifier.Description);
    return hr;
}

}  // namespace
}  // namespace velmora::windows

extern "C" IDirect3D9* WINAPI __wrap_Direct3DCreate9(UINT sdkVersion) {
    using namespace velmora::windows;
    IDirect3D9* direct3d = __real_Direct3DCreate9(sdkVersion);
    if (direct3d) patch(direct3d->lpVtbl->CreateDevice, createDevice, originals.createDevice);
    return direct3d;
}

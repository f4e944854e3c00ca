// One device as the renderer sets it up (dynamic buffers bound, the first
// frame begun), and the quads the OpenGL device tests draw with it.
#pragma once

#include <d3d9.h>
#include "device_control.h"
#include "options.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include "present_parameters.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace velmora::gltest {

constexpr int width = 160, height = 120;
constexpr uint32_t background = 0xFF102030u;

// A fresh headless window system, the device's controls reset and
// D3DDEVTYPE_HAL on OpenGL.
inline void startGlDevices() {
    velmora::useHeadlessWindows();
    velmora::resetWindowSystem();
    velmora::resetDeviceControls();
    velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::gl;
}

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// One device (of `window`, if given) and its dynamic buffers, as the
// renderer sets them up.
class Scene {
public:
    explicit Scene(D3DDEVTYPE type, HWND window = nullptr) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = velmora::presentParameters(width, height);
        EXPECT_EQ(d3d->CreateDevice(0, type, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
        if (!device) return;
        device->CreateVertexBuffer(4096 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x1C4,
                                   D3DPOOL_DEFAULT, &vertices, nullptr);
        device->CreateIndexBuffer(6144 * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                  &indices, nullptr);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
        device->SetFVF(0x1C4);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        device->BeginScene();
    }
    ~Scene() {
        for (IDirect3DTexture9* t : textures) t->Release();
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        if (device) device->Release();
        d3d->Release();
    }

    // A texture whose level l has texel(l, x, y) at (x, y).
    IDirect3DTexture9* texture(int w, int h, int levels, const std::function<uint32_t(int, int, int)>& texel) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(UINT(w), UINT(h), UINT(levels), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t,
                                        nullptr),
                  D3D_OK);
        textures.push_back(t);
        fill(t, texel);
        return t;
    }
    static void fill(IDirect3DTexture9* t, const std::function<uint32_t(int, int, int)>& texel) {
        for (DWORD level = 0; level < t->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc;
            t->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    static_cast<uint32_t*>(locked.pBits)[y * UINT(locked.Pitch) / 4 + x] = texel(int(level), int(x), int(y));
            t->UnlockRect(level);
        }
    }

    // Triangles from `corners` (three a triangle), written through a
    // D3DLOCK_DISCARD lock of both buffers and drawn with one call, which
    // must succeed.
    void draw(const std::vector<Vertex>& corners) { ASSERT_EQ(tryDraw(corners), D3D_OK); }
    // The same; returns what DrawIndexedPrimitive returns.
    HRESULT tryDraw(const std::vector<Vertex>& corners) {
        void* data = nullptr;
        if (vertices->Lock(0, UINT(corners.size() * sizeof(Vertex)), &data, D3DLOCK_DISCARD) != D3D_OK)
            return E_FAIL;
        std::memcpy(data, corners.data(), corners.size() * sizeof(Vertex));
        vertices->Unlock();
        if (indices->Lock(0, UINT(corners.size() * 2), &data, D3DLOCK_DISCARD) != D3D_OK) return E_FAIL;
        for (size_t i = 0; i < corners.size(); ++i) static_cast<uint16_t*>(data)[i] = uint16_t(i);
        indices->Unlock();
        return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(corners.size()), 0,
                                            UINT(corners.size() / 3));
    }

    // The frame as presented, once it has reached the window system.
    std::vector<uint32_t> frame() {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        velmora::deliverPendingFrames();
        return velmora::lastPresentedFrame().pixels;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

inline Vertex corner(float x, float y, float u, float v, uint32_t diffuse = 0xFFFFFFFFu) {
    return {x, y, 0, 0.5f, diffuse, 0, u, v};
}

// Two clockwise triangles covering x0..x1, y0..y1, texture 0..1 unless told.
inline std::vector<Vertex> quad(float x0, float y0, float x1, float y1, uint32_t diffuse = 0xFFFFFFFFu, float u0 = 0,
                                float v0 = 0, float u1 = 1, float v1 = 1) {
    const Vertex a = corner(x0, y0, u0, v0, diffuse), b = corner(x1, y0, u1, v0, diffuse),
                 c = corner(x1, y1, u1, v1, diffuse), d = corner(x0, y1, u0, v1, diffuse);
    return {a, b, c, c, d, a};
}

}  // namespace velmora::gltest

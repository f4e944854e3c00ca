// Device tests: frames presented in a row reach the window system in order,
// each with the title and statistics of its own Present, at most the back
// buffers' count behind; for every device behind the one Present path.
#pragma once

#include <d3d9.h>
#include "window_control.h"

#include <gtest/gtest.h>

#include "present_parameters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// Six frames on a HAL device of a Direct3D object made now (which reads the
// backing from the options), frame k cleared to its own colour and changing
// texture k times; the title changes after each Present. Each frame that has
// arrived is read only after later frames were drawn. `immediate`: the
// device draws at once, so that each frame arrives at its Present.
inline void expectFramesInOrder(UINT backBuffers, bool immediate) {
    constexpr int width = 320, height = 200;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "frames";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, "frames", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS p = presentParameters(width, height);
    p.BackBufferCount = backBuffers;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &device),
              D3D_OK);
    IDirect3DTexture9* textures[2] = {};
    if (device) {
        for (IDirect3DTexture9*& t : textures)
            EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    }
    const auto colour = [](int frame) { return 0xFF000000u | uint32_t(frame * 40) << 8 | uint32_t(frame); };
    const auto arrived = [&](int frame) {
        const PresentedFrame& f = lastPresentedFrame();
        EXPECT_STREQ(f.info.title, ("frame " + std::to_string(frame)).c_str());
        EXPECT_EQ(f.info.window, window);
        EXPECT_EQ(f.info.stats.textureChanges, uint32_t(frame));
        EXPECT_EQ(f.pixels, std::vector<uint32_t>(size_t(width * height), colour(frame)));
    };
    constexpr int frames = 6;
    int bound = -1;
    for (int k = 0; device && textures[1] && k < frames; ++k) {
        SetWindowTextA(window, ("frame " + std::to_string(k)).c_str());
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour(k), 1.0f, 0), D3D_OK);
        for (int i = 0; i < k; ++i) {
            bound = bound == 0 ? 1 : 0;  // each a change
            EXPECT_EQ(device->SetTexture(0, textures[bound]), D3D_OK);
        }
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        SetWindowTextA(window, "the next setting");
        const int count = presentedFrameCount();
        EXPECT_LE(count, k + 1);
        EXPECT_GE(count, immediate ? k + 1 : k + 1 - int(backBuffers));
        if (count > 0) arrived(count - 1);
    }
    deliverPendingFrames();
    EXPECT_EQ(presentedFrameCount(), device ? frames : 0);
    if (device) arrived(frames - 1);
    for (IDirect3DTexture9* t : textures)
        if (t) t->Release();
    if (device) device->Release();
    direct3d->Release();
}

}  // namespace velmora::testing

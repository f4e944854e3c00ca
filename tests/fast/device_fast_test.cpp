// The fast rasterizer behind the device, through Direct3D calls: textures
// locked and rewritten between draws, dynamic buffers refilled with
// D3DLOCK_DISCARD, D3DLOCK_NOOVERWRITE or neither while earlier draws may
// still be queued, a texture released while draws from it may be, and several
// frames, must give the bytes of the reference device.
#include "device.h"
#include "present_parameters.h"

#include <d3d9.h>
#include "device_control.h"
#include "options.h"
#include "present.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int width = 256, height = 192;

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// Small rotated quads, so that batches finish quickly while the next is set up.
std::vector<Vertex> quads(std::mt19937& rng, int count, float size) {
    std::uniform_real_distribution<float> px(0, width), py(0, height), angle(0, 6.28f);
    std::vector<Vertex> out;
    for (int i = 0; i < count; ++i) {
        const float cx = px(rng), cy = py(rng), a = angle(rng), s = std::sin(a) * size, c = std::cos(a) * size;
        const uint32_t colour = uint32_t(rng());
        out.push_back({cx + s - c, cy - s - c, 0, 0.5f, colour, 0, 0, 0});
        out.push_back({cx + s + c, cy + s - c, 0, 0.5f, colour, 0, 1, 0});
        out.push_back({cx - s + c, cy + s + c, 0, 0.5f, colour, 0, 1, 1});
        out.push_back({cx - s - c, cy - s + c, 0, 0.5f, colour, 0, 0, 1});
    }
    return out;
}

void fillTexture(IDirect3DTexture9* texture, uint32_t seed) {
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        std::mt19937 rng(seed + level);
        for (UINT y = 0; y < desc.Height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x) row[x] = uint32_t(rng());
        }
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
}

// Draws `vertices` as quads in batches of at most 10000 quads, rewriting the
// buffer through a lock with `flags`.
void drawQuads(IDirect3DDevice9* device, IDirect3DVertexBuffer9* vb, const std::vector<Vertex>& vertices,
               DWORD flags) {
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, UINT(vertices.size() * sizeof(Vertex)), &data, flags), D3D_OK);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0,
                                           UINT(vertices.size() / 4 * 2)),
              D3D_OK);
}

// Renders the scene on a HAL device backed by `rasterizer` and returns the
// back buffer.
// A device of the given rasterizer on a fresh headless window system, with
// three back buffers of w x h; null (after a failure) if it cannot be made.
IDirect3DDevice9* createDevice(IDirect3D9*& d3d, velmora::DeviceKind rasterizer, int threads, int w, int h) {
    velmora::useHeadlessWindows();
    velmora::resetWindowSystem();
    velmora::resetDeviceControls();
    velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
    velmora::mutablePlatformOptions().device = rasterizer;
    velmora::mutablePlatformOptions().threads = threads;

    d3d = Direct3DCreate9(0x80000020);
    D3DPRESENT_PARAMETERS p = velmora::presentParameters(UINT(w), UINT(h));
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    return device;
}

std::vector<uint32_t> render(velmora::DeviceKind rasterizer, int threads) {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = createDevice(d3d, rasterizer, threads, width, height);

    constexpr UINT maxQuads = 10000;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(maxQuads * 4 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x1C4,
                                         D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateIndexBuffer(maxQuads * 6 * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                        D3DPOOL_DEFAULT, &ib, nullptr),
              D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(ib->Lock(0, maxQuads * 6 * 2, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* indices = static_cast<uint16_t*>(data);
    for (UINT q = 0; q < maxQuads; ++q)
        for (int k = 0; k < 6; ++k) indices[q * 6 + UINT(k)] = uint16_t((q * 4 + UINT((int[]){0, 1, 2, 2, 3, 0}[k])) & 0xFFFF);
    ib->Unlock();

    IDirect3DTexture9* first = nullptr;
    IDirect3DTexture9* second = nullptr;
    EXPECT_EQ(device->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    EXPECT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr), D3D_OK);
    fillTexture(first, 1);
    fillTexture(second, 2);

    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    device->SetFVF(0x1C4);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MIPFILTER, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
        device->SetSamplerState(0, s, D3DTEXF_LINEAR);

    std::mt19937 rng(9);
    for (int frame = 0; frame < 3; ++frame) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FFu, 1.0f, 0);
        device->BeginScene();
        device->SetTexture(0, first);
        drawQuads(device, vb, quads(rng, 3000, 2.5f), D3DLOCK_DISCARD);  // a batch of its own, soon finished
        device->SetTexture(0, second);
        drawQuads(device, vb, quads(rng, 6000, 3.0f), 0);  // its set-up outlasts the first batch
        // The first texture is rewritten while nothing queued reads it any more.
        fillTexture(first, 10 + uint32_t(frame));
        device->SetTexture(0, first);
        drawQuads(device, vb, quads(rng, 2000, 6.0f), D3DLOCK_NOOVERWRITE);
        // The second texture goes while its long draw may still be queued:
        // nothing but that work holds its texels now.
        if (frame == 2) {
            EXPECT_EQ(second->Release(), 0u);
            second = nullptr;
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const velmora::d3d9::RenderTarget& t = static_cast<velmora::d3d9::Device*>(device)->backBuffer();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < t.height; ++y) pixels.insert(pixels.end(), t.row(y), t.row(y) + t.width);

    first->Release();
    vb->Release();
    ib->Release();
    device->Release();
    d3d->Release();
    velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
    return pixels;
}

}  // namespace

TEST(FastDevice, LockedTexturesAndDiscardedBuffersDrawAsOnTheReference) {
    const std::vector<uint32_t> reference = render(velmora::DeviceKind::ref, 0);
    ASSERT_EQ(reference.size(), size_t(width * height));
    for (int threads : {1, 2, 8}) {
        const std::vector<uint32_t> fast = render(velmora::DeviceKind::fast, threads);
        ASSERT_EQ(fast.size(), reference.size());
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], reference[i]) << threads << " threads, pixel (" << i % width << ", " << i / width << ")";
    }
}

// The device hands the window system at most one finished frame per Present
// beyond the one it has to wait for. Frames presented faster than they are
// drawn pile up and then finish together; a Present used to hand over all of
// them at once,
// so that in a window one Present in four carried the showing of four frames
// and Present-to-Present times alternated short and long.
TEST(FastDevice, APresentHandsOverOneFinishedFrame) {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = createDevice(d3d, velmora::DeviceKind::fast, 1, 800, 600);
    ASSERT_NE(device, nullptr);
    // A frame of many clears takes the one worker milliseconds; Present
    // only queues it.
    auto present = [&](int clears) {
        device->BeginScene();
        for (int i = 0; i < clears; ++i) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u + DWORD(i), 1, 0);
        device->EndScene();
        const int before = velmora::presentedFrameCount();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        return velmora::presentedFrameCount() - before;
    };
    for (int frame = 0; frame < 3; ++frame) EXPECT_LE(present(200), 1);
    static_cast<velmora::d3d9::Device*>(device)->finishPendingWork();
    EXPECT_LE(present(1), 1);
    velmora::deliverPendingFrames();
    EXPECT_EQ(velmora::presentedFrameCount(), 4);
    device->Release();
    d3d->Release();
    velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
}

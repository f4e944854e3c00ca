// The device on OpenGL through Direct3D calls, against the reference device
// (D3DDEVTYPE_REF) drawing the same calls in the same process. Each case
// states how far OpenGL may be from the reference and why; where the rules
// leave OpenGL no freedom (coverage, culling, whole texels, nearest
// sampling away from texel edges) the bytes must be equal. The tolerances
// hold on each of Mesa's processor drivers: llvmpipe, and as ctest runs the
// cases again with GALLIUM_DRIVER set, softpipe and zink on lavapipe.
#include "frames_in_order.h"
#include "gl_driver.h"
#include "gl_scene.h"
#include "meter.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace velmora::gltest;

using Calls = std::function<void(Scene&)>;

class GlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        startGlDevices();
        // A driver that cannot serve the device says why (on standard error);
        // the driver asked for must be the one drawing.
        const char* driver = velmora::testing::askedGlDriver();
        ::testing::internal::CaptureStderr();
        const std::string device = halDevice();
        const std::string why = ::testing::internal::GetCapturedStderr();
        if (device.empty()) GTEST_SKIP() << "the OpenGL device cannot be had on this driver: " << why;
        if (driver) {
            ASSERT_EQ(device.rfind(std::string("gl, ") + driver, 0), 0u) << device;
        }
    }

    // What the frame meter names a HAL device made now; empty when none can
    // be made.
    static std::string halDevice() {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = velmora::presentParameters(8, 8);
        IDirect3DDevice9* device = nullptr;
        const bool made =
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) == D3D_OK;
        const std::string description = made ? velmora::meterDevice() : "";
        if (device) device->Release();
        d3d->Release();
        return description;
    }

    static std::vector<uint32_t> render(D3DDEVTYPE type, const Calls& calls) {
        Scene scene(type);
        if (!scene.device) return {};
        calls(scene);
        return scene.frame();
    }

    // How many pixels of the OpenGL frame differ from the reference's by more
    // than `tolerance` in some channel.
    static int differing(const Calls& calls, int tolerance) {
        const std::vector<uint32_t> reference = render(D3DDEVTYPE_REF, calls);
        const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
        EXPECT_EQ(gl.size(), reference.size());
        if (gl.size() != reference.size()) return -1;
        int count = 0;
        for (size_t i = 0; i < gl.size(); ++i)
            for (int c = 0; c < 32; c += 8)
                if (std::abs(int((gl[i] >> c) & 0xFF) - int((reference[i] >> c) & 0xFF)) > tolerance) {
                    if (++count <= 3)
                        ADD_FAILURE() << "pixel " << i % width << "," << i / width << std::hex << ": gl " << gl[i]
                                      << ", reference " << reference[i];
                    break;
                }
        return count;
    }
};

// Under --perfhud --device gl the PerfHUD adapter's reference device type
// runs on OpenGL, as on a real PerfHUD adapter it runs on the hardware.
TEST_F(GlDevice, PerfHudAdapterRunsItsReferenceTypeOnOpenGl) {
    velmora::mutablePlatformOptions().perfHud = true;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DPRESENT_PARAMETERS p = velmora::presentParameters(width, height);
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    EXPECT_EQ(velmora::meterDevice().rfind("gl, ", 0), 0u) << velmora::meterDevice();
    if (device) device->Release();
    d3d->Release();
}

uint32_t pattern(int, int x, int y) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | uint32_t(x ^ y); }

// Each texel of a 64 x 32 texture on one pixel, the quad's corners half a
// pixel off the centres as the quad writer puts them: the texel itself under
// either filter, so exact.
TEST_F(GlDevice, TexelExactQuad) {
    for (DWORD filter : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
        SCOPED_TRACE(filter);
        const Calls calls = [&](Scene& s) {
            s.device->SetTexture(0, s.texture(64, 32, 1, pattern));
            s.device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            s.device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            s.draw(quad(40.5f, 30.5f, 104.5f, 62.5f));
        };
        EXPECT_EQ(differing(calls, 0), 0);
        const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
        ASSERT_EQ(gl.size(), size_t(width * height));
        EXPECT_EQ(gl[31 * width + 41], pattern(0, 0, 0));
        EXPECT_EQ(gl[62 * width + 104], pattern(0, 63, 31));
        EXPECT_EQ(gl[30 * width + 41], background);
    }
}

// Triangles meeting on shared edges, drawn with half alpha so that a pixel
// covered twice or missed shows: the top-left rule decides the pixels whose
// centres lie exactly on an edge, so coverage must be exact.
TEST_F(GlDevice, TopLeftRuleOnSharedEdges) {
    const Calls calls = [](Scene& s) {
        s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        s.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        std::vector<Vertex> fan;
        const float cx = 80, cy = 60;  // on a pixel centre
        const float points[][2] = {{20, 10}, {140, 10}, {150, 60}, {140, 110}, {20, 110}, {10, 60}};
        for (int i = 0; i < 6; ++i) {
            const auto& p = points[i];
            const auto& q = points[(i + 1) % 6];
            fan.push_back(corner(cx, cy, 0, 0, 0x80FF8040u));
            fan.push_back(corner(p[0], p[1], 0, 0, 0x80FF8040u));
            fan.push_back(corner(q[0], q[1], 0, 0, 0x80FF8040u));
        }
        s.draw(fan);
        s.draw(quad(30, 20, 50, 40, 0x80FFFFFFu));  // edges through pixel centres
        s.draw(quad(60.5f, 20.25f, 70.75f, 35.5f, 0x8000FF00u));
    };
    // Blending rounds in floating point on OpenGL: 1 off per channel.
    EXPECT_EQ(differing(calls, 1), 0);
}

// Source alpha blending of many alphas over a coloured background, on
// modulated colours, two layers deep. The reference rounds the modulated
// colour to 8 bits before it blends and rounds the blend; OpenGL blends the
// unrounded colour and rounds once. Each layer may so end 1 off, and the
// second blends over the first's difference: within 2.
TEST_F(GlDevice, BlendRounding) {
    const Calls calls = [](Scene& s) {
        s.device->SetTexture(0, s.texture(16, 12, 1, [](int, int x, int y) {
            return uint32_t(x * 16 + y) << 24 | 0xC08040u | uint32_t(y * 16);
        }));
        s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        // Ten pixels a texel, centres away from texel edges.
        s.draw(quad(-0.5f, -0.5f, 159.5f, 119.5f, 0xFFFFFFFFu));
        s.draw(quad(-0.5f, -0.5f, 159.5f, 119.5f, 0xB3805A21u));
    };
    EXPECT_EQ(differing(calls, 2), 0);
}

// Both windings under each cull mode: drawn or dropped alike.
TEST_F(GlDevice, CullingBothWindings) {
    for (DWORD mode : {DWORD(D3DCULL_NONE), DWORD(D3DCULL_CW), DWORD(D3DCULL_CCW)}) {
        SCOPED_TRACE(mode);
        const Calls calls = [&](Scene& s) {
            s.device->SetRenderState(D3DRS_CULLMODE, mode);
            s.draw({corner(10, 10, 0, 0), corner(70, 10, 0, 0), corner(10, 70, 0, 0)});    // clockwise
            s.draw({corner(90, 10, 0, 0), corner(90, 70, 0, 0), corner(150, 10, 0, 0)});  // counter-clockwise
        };
        EXPECT_EQ(differing(calls, 0), 0);
        const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
        ASSERT_EQ(gl.size(), size_t(width * height));
        EXPECT_EQ(gl[20 * width + 20] != background, mode != D3DCULL_CW);
        EXPECT_EQ(gl[20 * width + 100] != background, mode != D3DCULL_CCW);
    }
}

// Coordinates from -1 to 3 and negative: wrap addressing on both axes. The
// 4 x 4 texture is magnified four times with nearest sampling, and every
// pixel centre lies an eighth of a texel or more from a texel edge.
TEST_F(GlDevice, WrapAddressing) {
    const Calls calls = [](Scene& s) {
        s.device->SetTexture(0, s.texture(4, 4, 1, pattern));
        s.draw(quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu, -1, -1, 3, 3));
        s.draw(quad(79.5f, -0.5f, 143.5f, 63.5f, 0xFFFFFFFFu, -2.5f, 1, 1.5f, -3));
    };
    EXPECT_EQ(differing(calls, 0), 0);
}

// Squares of 96 down to 16 pixels over a 64 x 64 chain whose levels have
// distinct colours, under each mip filter. Without mipmapping or with the
// nearest level the level chosen must be the reference's, so exact. Between
// levels the blend weight is λ's fraction, and llvmpipe takes λ from a fast
// approximation of log2: its weight is up to 8 of 255 off (black and white
// levels, so a channel shows the weight itself).
TEST_F(GlDevice, MipSelectionOnScaledQuads) {
    const uint32_t levelColour[7] = {0xFF000000, 0xFFFFFFFF, 0xFF404040, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                     0xFFFF00FF};
    for (DWORD mip : {DWORD(D3DTEXF_NONE), DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
        SCOPED_TRACE(mip);
        const Calls calls = [&](Scene& s) {
            s.device->SetTexture(0, s.texture(64, 64, 0, [&](int level, int, int) { return levelColour[level]; }));
            for (D3DSAMPLERSTATETYPE t : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
                s.device->SetSamplerState(0, t, D3DTEXF_LINEAR);
            s.device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            s.draw(quad(0.5f, 0.5f, 96.5f, 96.5f));  // magnified
            s.draw(quad(100.5f, 0.5f, 148.5f, 48.5f));
            s.draw(quad(100.5f, 50.5f, 132.5f, 82.5f));
            s.draw(quad(100.5f, 84.5f, 124.5f, 108.5f));
            s.draw(quad(130.5f, 84.5f, 146.5f, 100.5f));
        };
        EXPECT_EQ(differing(calls, mip == D3DTEXF_LINEAR ? 8 : 0), 0);
    }
}

// A texture rewritten between two draws of one frame: the first draw keeps
// the texels it was drawn with, the second sees the new ones.
TEST_F(GlDevice, TextureRewrittenBetweenDraws) {
    const Calls calls = [](Scene& s) {
        IDirect3DTexture9* t = s.texture(8, 8, 0, [](int, int, int) { return 0xFFFF0000u; });
        s.device->SetTexture(0, t);
        s.draw(quad(10, 10, 50, 50));
        Scene::fill(t, [](int, int, int) { return 0xFF00FF00u; });
        s.draw(quad(60, 10, 100, 50));
    };
    EXPECT_EQ(differing(calls, 0), 0);
    const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
    ASSERT_EQ(gl.size(), size_t(width * height));
    EXPECT_EQ(gl[30 * width + 30], 0xFFFF0000u);
    EXPECT_EQ(gl[30 * width + 80], 0xFF00FF00u);
}

// Rectangles of single levels rewritten through LockRect, between draws and
// across frames, each level drawn texel for texel on its own quad with
// nearest sampling: the device uploads only what a lock covered, and the
// picture must be the reference's byte for byte. Two locks of one level
// before a draw, a lock at a level's far corner, a lock of a smaller level
// alone, and a whole-level lock (no rectangle) in the next frame.
TEST_F(GlDevice, LockedRectanglesRewritten) {
    const auto rewrite = [](IDirect3DTexture9* t, UINT level, const RECT* r, uint32_t colour) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(level, &desc);
        const RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
        const RECT& at = r ? *r : whole;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(level, &locked, r, 0), D3D_OK);
        for (LONG y = 0; y < at.bottom - at.top; ++y)
            for (LONG x = 0; x < at.right - at.left; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour ^ uint32_t(x * 5 + y * 3);
        t->UnlockRect(level);
    };
    // Level l of the 32 x 32 chain on a quad of its own size, one texel a
    // pixel, the mip filter choosing that level by the quad's size: levels
    // 0, 1 and 2 drawn side by side.
    const auto drawLevels = [](Scene& s) {
        float x = 2.5f;
        for (int side : {32, 16, 8}) {
            s.draw(quad(x, 2.5f, x + float(side), 2.5f + float(side)));
            x += float(side) + 4;
        }
    };
    const Calls calls = [&](Scene& s) {
        IDirect3DTexture9* t = s.texture(32, 32, 0, pattern);
        s.device->SetTexture(0, t);
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            s.device->SetSamplerState(0, type, D3DTEXF_POINT);
        drawLevels(s);
        const RECT first{3, 4, 11, 9}, second{20, 18, 27, 30}, corner{28, 29, 32, 32}, small{1, 1, 3, 4};
        rewrite(t, 0, &first, 0xFFFF0000u);
        rewrite(t, 0, &second, 0xFF00FF00u);
        rewrite(t, 0, &corner, 0xFF0000FFu);
        rewrite(t, 2, &small, 0xFFFFFF00u);
        s.device->SetTexture(0, t);
        drawLevels(s);
        s.device->EndScene();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);

        s.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        s.device->BeginScene();
        rewrite(t, 1, nullptr, 0xFF808080u);
        const RECT later{0, 0, 5, 2};
        rewrite(t, 0, &later, 0xFF00FFFFu);
        drawLevels(s);
    };
    EXPECT_EQ(differing(calls, 0), 0);
}

// Textures released right after their draw and new ones made, of other
// sizes and colours, for two frames: once the first frame is presented the
// allocator hands the second frame's textures the memory of the first's, and
// each draw must still show its own texture's texels, not what was kept for
// one before it at that address.
TEST_F(GlDevice, TexturesReleasedAndMadeAgain) {
    const auto colour = [](int i) { return 0xFF000000u | (uint32_t(i + 1) * 2654435761u >> 8); };
    const auto drawAndRelease = [&](Scene& s, int first) {
        for (int i = 0; i < 40; ++i) {
            const int side = 4 << ((first + i) % 3);
            IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(s.device->CreateTexture(UINT(side), UINT(side), 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t,
                                              nullptr),
                      D3D_OK);
            Scene::fill(t, [&](int, int, int) { return colour(first + i); });
            s.device->SetTexture(0, t);
            s.draw(quad(float(i % 10 * 16), float(i / 10 * 16), float(i % 10 * 16 + 12), float(i / 10 * 16 + 12)));
            s.device->SetTexture(0, nullptr);
            t->Release();
        }
    };
    const Calls calls = [&](Scene& s) {
        drawAndRelease(s, 0);
        s.device->EndScene();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
        s.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        s.device->BeginScene();
        drawAndRelease(s, 40);
    };
    EXPECT_EQ(differing(calls, 0), 0);
    const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
    ASSERT_EQ(gl.size(), size_t(width * height));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(gl[size_t(i / 10 * 16 + 6) * width + size_t(i % 10 * 16 + 6)], colour(40 + i)) << "texture " << i;
}

// The buffers rewritten through D3DLOCK_DISCARD after every draw of a frame,
// many times over, so that the stream buffer fills and is orphaned while
// earlier draws are still queued: every draw keeps its own vertices.
TEST_F(GlDevice, BuffersDiscardedMidFrame) {
    const Calls calls = [](Scene& s) {
        for (int i = 0; i < 300; ++i) {
            std::vector<Vertex> corners;
            // 3996 vertices and indices, 136 KB a draw: the stream buffer of
            // 16 MB is orphaned about every 120 draws.
            for (int k = 0; k < 666; ++k) {
                const auto q = quad(float(i % 20 * 8), float(i / 20 * 8), float(i % 20 * 8 + 6),
                                    float(i / 20 * 8 + 6), 0xFF000000u | (uint32_t(i) * 2654435761u >> 8));
                corners.insert(corners.end(), q.begin(), q.end());
            }
            s.draw(corners);
        }
    };
    EXPECT_EQ(differing(calls, 0), 0);
}

// A frame of 2600 one-quad draws from two textures by turns: the device sets
// fences every 1024 draws and waits for older ones mid-frame; every draw
// lands as on the reference.
TEST_F(GlDevice, ManyDrawsInOneFrame) {
    const Calls calls = [](Scene& s) {
        IDirect3DTexture9* both[2] = {s.texture(4, 4, 1, pattern), s.texture(4, 4, 1, [](int, int x, int y) {
                                          return 0xFF000000u | uint32_t(x + 4 * y);
                                      })};
        for (int i = 0; i < 2600; ++i) {
            s.device->SetTexture(0, both[i % 2]);
            const float x = float(i % 40 * 4), y = float(i / 40 % 30 * 4);
            s.draw(quad(x - 0.5f, y - 0.5f, x + 3.5f, y + 3.5f));
        }
    };
    EXPECT_EQ(differing(calls, 0), 0);
}

// A triangle with a vertex past the end of the vertex buffer draws nothing;
// the others of its draw do.
TEST_F(GlDevice, TriangleOutsideTheBufferIsLeftOut) {
    const Calls calls = [](Scene& s) {
        std::vector<Vertex> corners = quad(10, 10, 60, 60, 0xFFFF0000u);
        const std::vector<Vertex> second = quad(70, 10, 120, 60, 0xFF00FF00u);
        corners.insert(corners.end(), second.begin(), second.end());
        void* data = nullptr;
        ASSERT_EQ(s.vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(data, corners.data(), corners.size() * sizeof(Vertex));
        s.vertices->Unlock();
        // The buffer holds 4096 vertices; 5000 is past its end.
        const uint16_t indices[12] = {0, 1, 2, 3, 4, 5000, 6, 7, 8, 9, 10, 11};
        ASSERT_EQ(s.indices->Lock(0, sizeof indices, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(data, indices, sizeof indices);
        s.indices->Unlock();
        EXPECT_EQ(s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 4), D3D_OK);
    };
    EXPECT_EQ(differing(calls, 0), 0);
    const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
    ASSERT_EQ(gl.size(), size_t(width * height));
    EXPECT_EQ(gl[20 * width + 50], 0xFFFF0000u);  // first triangle
    EXPECT_EQ(gl[50 * width + 20], background);   // the one left out
    EXPECT_EQ(gl[20 * width + 110], 0xFF00FF00u);
}

// A draw whose vertices span more than the stream buffer holds (a stride of
// 300 bytes, indices 0 to 65002: 19.5 MB): the buffer grows, nothing is lost.
TEST_F(GlDevice, DrawLargerThanTheStreamBuffer) {
    const Calls calls = [](Scene& s) {
        constexpr UINT stride = 300, count = 65003;
        IDirect3DVertexBuffer9* wide = nullptr;
        ASSERT_EQ(s.device->CreateVertexBuffer(stride * count, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x1C4,
                                               D3DPOOL_DEFAULT, &wide, nullptr),
                  D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(wide->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        const std::vector<Vertex> first = quad(10, 10, 60, 60, 0xFFFF0000u), last = quad(70, 10, 120, 60, 0xFF00FF00u);
        for (UINT i = 0; i < 3; ++i) {
            std::memcpy(static_cast<uint8_t*>(data) + i * stride, &first[i], sizeof(Vertex));
            std::memcpy(static_cast<uint8_t*>(data) + (count - 3 + i) * stride, &last[i], sizeof(Vertex));
        }
        wide->Unlock();
        ASSERT_EQ(s.indices->Lock(0, 12, &data, D3DLOCK_DISCARD), D3D_OK);
        const uint16_t indices[6] = {0, 1, 2, uint16_t(count - 3), uint16_t(count - 2), uint16_t(count - 1)};
        std::memcpy(data, indices, sizeof indices);
        s.indices->Unlock();
        s.device->SetStreamSource(0, wide, 0, stride);
        EXPECT_EQ(s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, count, 0, 2), D3D_OK);
        s.device->SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
        wide->Release();
    };
    EXPECT_EQ(differing(calls, 0), 0);
    const std::vector<uint32_t> gl = render(D3DDEVTYPE_HAL, calls);
    ASSERT_EQ(gl.size(), size_t(width * height));
    EXPECT_EQ(gl[20 * width + 50], 0xFFFF0000u);
    EXPECT_EQ(gl[20 * width + 110], 0xFF00FF00u);
}

// Frames reach the window system through the device's one Present path,
// as the fast device's do: in order, each with the title and statistics of
// its own Present, at most the back buffers' count behind; a frame is read
// from its framebuffer even after later frames have been drawn.
TEST_F(GlDevice, PresentedFramesArriveInOrderWithTheTitleOfTheirPresent) {
    for (UINT backBuffers : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(backBuffers) + " back buffers");
        velmora::resetWindowSystem();
        velmora::testing::expectFramesInOrder(backBuffers, false);
    }
}

}  // namespace

// The renderer's device calls, frame cycle, batching and frame-rate meter,
// pinned against a device that records every call.
#include <gtest/gtest.h>

#include "window_control.h"
#include "present_parameters.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "renderer.h"
#include "fake_device.h"
#include "texture.h"

// The main window's side of the renderer, replaced for these tests, and the
// scene each renderer is handed.
HWND mainWindow = reinterpret_cast<HWND>(0x1234);
std::vector<std::string> startupMessages;
std::function<void()> scene;

void setClientSize(int width, int height) {
    fake::calls.push_back("setClientSize(" + std::to_string(width) + ", " + std::to_string(height) + ")");
}

void failStartup(const char* message) {
    startupMessages.push_back(message);
    fake::calls.push_back("failStartup");
}

void drawScene() {
    fake::calls.push_back("drawScene");
    if (scene) {
        scene();
    }
}

namespace {

using Calls = std::vector<std::string>;

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        startupMessages.clear();
        scene = nullptr;
    }
    void TearDown() override {
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0) << "a Direct3D reference was not released";
        velmora::useRealPerformanceCounter();
    }

    RendererData* create(bool usePerfHud = true) {
        createRenderer(800, 600, usePerfHud);
        globalRenderer->setScene(drawScene);
        return globalRenderer->getData();
    }
    // The calls made since the last take.
    Calls take() {
        Calls taken = fake::calls;
        fake::calls.clear();
        return taken;
    }
    void quad() {
        VertexReservation reservation;
        globalRenderer->reserve(4, 6, reservation);
    }
};

const Calls beginFrameStates = {
    "SetRenderState(7, 0)",          "SetRenderState(137, 0)",        "SetRenderState(27, 1)",
    "SetRenderState(19, 5)",         "SetRenderState(20, 6)",         "SetTextureStageState(0, 2, 1)",
    "SetTextureStageState(0, 3, 2)", "SetTextureStageState(0, 1, 4)", "SetTextureStageState(0, 5, 1)",
    "SetTextureStageState(0, 6, 2)", "SetTextureStageState(0, 4, 4)", "SetSamplerState(0, 7, 2)",
    "SetSamplerState(0, 6, 2)",      "SetSamplerState(0, 5, 2)",      "BeginScene()",
};

Calls concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Calls flushCalls(int vertices, int indices, int primitives) {
    return {
        "vb.Lock(0, " + std::to_string(vertices * 32) + ", 0x2000)",
        "vb.Unlock()",
        "ib.Lock(0, " + std::to_string(indices * 2) + ", 0x2000)",
        "ib.Unlock()",
        "SetFVF(0x1c4)",
        "DrawIndexedPrimitive(4, 0, 0, " + std::to_string(vertices) + ", 0, " + std::to_string(primitives) + ")",
    };
}

TEST_F(RendererTest, ConstructionCallsInOrderWithThePresentParameters) {
    EXPECT_FALSE(getRenderer());
    RendererData* data = create();
    EXPECT_EQ(take(), (Calls{
                          "Direct3DCreate9(0x80000020)",
                          "setClientSize(800, 600)",
                          "GetAdapterCount()",
                          "GetAdapterIdentifier(0, 0)",
                          "GetAdapterCount()",
                          "CreateDevice(0, 1, window, 0x40)",
                          "CreateVertexBuffer(2097120, 0x208, 0x1c4, 0, null)",
                          "CreateIndexBuffer(131070, 0x208, 101, 0, null)",
                      }));
    EXPECT_TRUE(startupMessages.empty());

    const D3DPRESENT_PARAMETERS expected = velmora::presentParameters(800, 600);
    EXPECT_EQ(std::memcmp(&fake::presentParameters, &expected, sizeof expected), 0);

    EXPECT_EQ(getRenderer().get(), globalRenderer.get());
    EXPECT_EQ(getDevice(), data->device);
    EXPECT_EQ(data->clearColor.toD3DColor(), 0xFF4080FFu);
    EXPECT_EQ(data->frameDepth, 0);
    EXPECT_EQ(data->batchVertexCount, 0);
    EXPECT_EQ(data->batchIndexCount, 0);
    EXPECT_FALSE(data->currentTexture);
}

// In whatever order: each of the four objects is released once, and none is left.
TEST_F(RendererTest, DestructionReleasesEveryObjectOnce) {
    create();
    take();
    globalRenderer.reset();
    Calls released = take();
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (Calls{"device.Release()", "direct3d.Release()", "ib.Release()", "vb.Release()"}));
    EXPECT_EQ(fake::liveObjects(), 0);
}

struct AdapterCase {
    const char* name;
    bool usePerfHud;
    std::vector<std::string> adapters;
    const char* createDevice;
    int identifiersRead;
    int countsAsked;  // before every step of the walk, which stops at the first match
};

TEST_F(RendererTest, AdapterChoice) {
    const AdapterCase cases[] = {
        {"search off", false, {"NVIDIA PerfHUD"}, "CreateDevice(0, 1, window, 0x40)", 0, 0},
        {"no PerfHUD", true, {"Adapter A", "Adapter B"}, "CreateDevice(0, 1, window, 0x40)", 2, 3},
        {"one, second", true, {"Adapter A", "NVIDIA PerfHUD"}, "CreateDevice(1, 2, window, 0x40)", 2, 2},
        {"inside other text", true, {"Adapter A", "xPerfHUDx"}, "CreateDevice(1, 2, window, 0x40)", 2, 2},
        {"two, first wins", true, {"Adapter A", "PerfHUD 1", "PerfHUD 2"}, "CreateDevice(1, 2, window, 0x40)", 2, 2},
        {"lower case", true, {"Adapter A", "nvidia perfhud"}, "CreateDevice(0, 1, window, 0x40)", 2, 3},
        {"no adapters", true, {}, "CreateDevice(0, 1, window, 0x40)", 0, 1},
    };
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::config.adapters = c.adapters;
        create(c.usePerfHud);
        Calls calls = take();
        int identifiersRead = 0;
        int counts = 0;
        for (const std::string& call : calls) {
            identifiersRead += call.rfind("GetAdapterIdentifier(", 0) == 0;
            counts += call == "GetAdapterCount()";
        }
        EXPECT_EQ(identifiersRead, c.identifiersRead);
        EXPECT_EQ(counts, c.countsAsked);
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.createDevice), calls.end());
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0);
    }
}

TEST_F(RendererTest, FailedHardwareAttemptFallsBackToSoftwareOnTheSameAdapter) {
    fake::config.adapters = {"Adapter A", "NVIDIA PerfHUD"};
    fake::config.createDeviceResults[0] = D3DERR_NOTAVAILABLE;
    RendererData* data = create();
    Calls calls = take();
    Calls devices;
    for (const std::string& call : calls) {
        if (call.rfind("CreateDevice(", 0) == 0) {
            devices.push_back(call);
        }
    }
    EXPECT_EQ(devices, (Calls{"CreateDevice(1, 2, window, 0x40)", "CreateDevice(1, 2, window, 0x20)"}));
    EXPECT_NE(data->device, nullptr);
    EXPECT_NE(data->vertexBuffer, nullptr);
    EXPECT_NE(data->indexBuffer, nullptr);
    EXPECT_TRUE(startupMessages.empty());
}

struct FailureCase {
    const char* name;
    std::function<void()> arrange;
    const char* messagePart;
    const char* lastCall;
};

TEST_F(RendererTest, StartupFailuresAreReportedAndLeaveASafeRenderer) {
    const FailureCase cases[] = {
        {"no Direct3D object", [] { fake::config.noDirect3D = true; }, "Direct3DCreate9",
         "Direct3DCreate9(0x80000020)"},
        {"both device attempts",
         [] {
             fake::config.createDeviceResults[0] = D3DERR_NOTAVAILABLE;
             fake::config.createDeviceResults[1] = D3DERR_NOTAVAILABLE;
         },
         "device", "CreateDevice(0, 1, window, 0x20)"},
        {"vertex buffer", [] { fake::config.failVertexBuffer = true; }, "vertex buffer",
         "CreateVertexBuffer(2097120, 0x208, 0x1c4, 0, null)"},
        {"index buffer", [] { fake::config.failIndexBuffer = true; }, "index buffer",
         "CreateIndexBuffer(131070, 0x208, 101, 0, null)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        startupMessages.clear();
        c.arrange();
        create();
        Calls calls = take();
        ASSERT_EQ(startupMessages.size(), 1u);
        EXPECT_NE(startupMessages[0].find(c.messagePart), std::string::npos) << startupMessages[0];
        // Nothing is attempted after the failure.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], c.lastCall);
        EXPECT_EQ(calls.back(), "failStartup");
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0);
    }
}

TEST_F(RendererTest, OutermostBeginFrameClearsBindsAndSetsStatesInOrder) {
    RendererData* data = create();
    take();
    for (Vertex& vertex : data->batchVertices) {
        vertex.rhw = 7.0f;
    }
    globalRenderer->beginFrame();
    EXPECT_EQ(take(), concat({"Clear(0, null, 1, 0xff4080ff, 1, 0)", "SetStreamSource(0, vb, 0, 32)", "SetIndices(ib)"},
                             beginFrameStates));
    EXPECT_EQ(data->frameDepth, 1);
    int halves = 0;
    for (const Vertex& vertex : data->batchVertices) {
        halves += vertex.rhw == 0.5f;
    }
    EXPECT_EQ(halves, 65535);
}

TEST_F(RendererTest, BeginFrameUnbindsTheTextureLeftFromTheLastFrame) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    globalRenderer->beginFrame();
    globalRenderer->setTexture(texture);
    globalRenderer->endFrame();
    take();
    globalRenderer->setClearColor(Color(1, 2, 3, 4));
    globalRenderer->beginFrame();
    EXPECT_EQ(take(), concat({"Clear(0, null, 1, 0x4010203, 1, 0)", "SetStreamSource(0, vb, 0, 32)",
                              "SetIndices(ib)", "SetTexture(0, null)"},
                             beginFrameStates));
    EXPECT_FALSE(globalRenderer->getData()->currentTexture);
}

TEST_F(RendererTest, NestedFramesTouchTheDeviceOnlyAtTheOutermostPair) {
    RendererData* data = create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    globalRenderer->beginFrame();
    globalRenderer->setTexture(texture);
    take();
    globalRenderer->beginFrame();
    quad();
    globalRenderer->endFrame();
    EXPECT_EQ(take(), Calls{});
    EXPECT_EQ(data->batchVertexCount, 4);
    EXPECT_EQ(data->frameDepth, 1);
    globalRenderer->endFrame();
    EXPECT_EQ(take(), concat(flushCalls(4, 6, 2), {"EndScene()", "Present(null, null, null, null)"}));
    EXPECT_EQ(data->frameDepth, 0);
}

TEST_F(RendererTest, ExtraEndFrameIsNotClamped) {
    RendererData* data = create();
    take();
    globalRenderer->endFrame();
    EXPECT_EQ(data->frameDepth, -1);
    globalRenderer->beginFrame();
    EXPECT_EQ(data->frameDepth, 0);
    EXPECT_EQ(take(), Calls{});
    globalRenderer->beginFrame();
    EXPECT_EQ(data->frameDepth, 1);
    EXPECT_EQ(take().size(), 3 + beginFrameStates.size());
}

TEST_F(RendererTest, SetTextureFlushesOnlyOnAChangeOfTextureObject) {
    RendererData* data = create();
    boost::shared_ptr<Texture> a = createTexture(8, 8);
    boost::shared_ptr<Texture> b = createTexture(8, 8);
    take();

    globalRenderer->setTexture(boost::shared_ptr<Texture>());
    EXPECT_EQ(take(), Calls{}) << "no texture while none is current";

    globalRenderer->setTexture(a);
    EXPECT_EQ(take(), Calls{"SetTexture(0, tex1)"}) << "empty batch: bound, no draw";
    EXPECT_EQ(data->currentTexture.get(), a.get());

    quad();
    globalRenderer->setTexture(a);
    EXPECT_EQ(take(), Calls{}) << "same texture";
    EXPECT_EQ(data->batchVertexCount, 4);

    globalRenderer->setTexture(b);
    EXPECT_EQ(take(), concat(flushCalls(4, 6, 2), {"SetTexture(0, tex2)"}));
    EXPECT_EQ(data->batchVertexCount, 0);
    EXPECT_EQ(data->batchIndexCount, 0);

    quad();
    globalRenderer->setTexture(boost::shared_ptr<Texture>());
    EXPECT_EQ(take(), concat(flushCalls(4, 6, 2), {"SetTexture(0, null)"}));
    EXPECT_FALSE(data->currentTexture);
}

TEST_F(RendererTest, TwoTexturesWrappingOneDirect3DTextureStillFlush) {
    fake::config.shareTextures = true;
    create();
    boost::shared_ptr<Texture> a = createTexture(8, 8);
    boost::shared_ptr<Texture> b = createTexture(8, 8);
    ASSERT_EQ(a->getD3DTexture(), b->getD3DTexture());
    globalRenderer->setTexture(a);
    quad();
    take();
    globalRenderer->setTexture(b);
    EXPECT_EQ(take(), concat(flushCalls(4, 6, 2), {"SetTexture(0, tex1)"}));
}

TEST_F(RendererTest, TexturesAreCreatedManagedAndBindTheirOwnObject) {
    create();
    take();
    boost::shared_ptr<Texture> texture = createTexture(100, 60);
    EXPECT_EQ(take(), Calls{"CreateTexture(128, 64, 1, 0, 21, 1, null)"});
    globalRenderer->setTexture(texture);
    EXPECT_EQ(take(), Calls{"SetTexture(0, " + fake::nameOf(texture->getD3DTexture()) + ")"});
    texture->bind(3);
    EXPECT_EQ(take(), Calls{"SetTexture(3, tex1)"});

    // No power of two fits: nothing is asked of the device, and binding sets none.
    boost::shared_ptr<Texture> oversized = createTexture((1 << 30) + 1, 1);
    EXPECT_EQ(take(), Calls{});
    oversized->bind();
    EXPECT_EQ(take(), Calls{"SetTexture(0, null)"});
}

TEST_F(RendererTest, ReservationHandsOutConsecutiveSlots) {
    RendererData* data = create();
    VertexReservation first;
    VertexReservation second;
    globalRenderer->reserve(4, 6, first);
    globalRenderer->reserve(3, 5, second);
    EXPECT_EQ(first.baseVertex, 0);
    EXPECT_EQ(first.vertices, &data->batchVertices[0]);
    EXPECT_EQ(first.indices, &data->batchIndices[0]);
    EXPECT_EQ(second.baseVertex, 4);
    EXPECT_EQ(second.vertices, &data->batchVertices[4]);
    EXPECT_EQ(second.indices, &data->batchIndices[6]);
    EXPECT_EQ(data->batchVertexCount, 7);
    EXPECT_EQ(data->batchIndexCount, 11);
}

struct FitCase {
    int vertexCount;
    int indexCount;
    uint16_t wantVertices;
    uint16_t wantIndices;
    bool flushes;
};

TEST_F(RendererTest, ReserveFlushesOnlyWhenTheRequestDoesNotFit) {
    const FitCase cases[] = {
        {65531, 65529, 4, 6, false},  // fits exactly
        {65532, 65529, 4, 6, true},   // one vertex short
        {65531, 65530, 4, 6, true},   // one index short
        {65531, 65529, 5, 6, true},
        {65531, 65529, 4, 7, true},
        {0, 0, 65535, 65535, false},  // a whole batch fits an empty one
    };
    RendererData* data = create();
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertexCount) + " + " + std::to_string(c.wantVertices) + ", " +
                     std::to_string(c.indexCount) + " + " + std::to_string(c.wantIndices));
        data->batchVertexCount = c.vertexCount;
        data->batchIndexCount = c.indexCount;
        take();
        VertexReservation reservation;
        globalRenderer->reserve(c.wantVertices, c.wantIndices, reservation);
        const int base = c.flushes ? 0 : c.vertexCount;
        EXPECT_EQ(take(), c.flushes ? flushCalls(c.vertexCount, c.indexCount, c.indexCount / 3) : Calls{});
        EXPECT_EQ(reservation.baseVertex, base);
        EXPECT_EQ(reservation.vertices, &data->batchVertices[base]);
        EXPECT_EQ(reservation.indices, &data->batchIndices[c.flushes ? 0 : c.indexCount]);
        EXPECT_EQ(data->batchVertexCount, base + c.wantVertices);
        EXPECT_EQ(data->batchIndexCount, (c.flushes ? 0 : c.indexCount) + c.wantIndices);
    }
}

TEST_F(RendererTest, FullBatchAtThe10923rdQuad) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    scene = [&] {
        globalRenderer->setTexture(texture);
        for (int i = 0; i < 10923; ++i) {
            quad();
        }
    };
    globalRenderer->renderFrame();
    Calls draws;
    for (const std::string& call : take()) {
        if (call.rfind("DrawIndexedPrimitive(", 0) == 0) {
            draws.push_back(call);
        }
    }
    EXPECT_EQ(draws, (Calls{"DrawIndexedPrimitive(4, 0, 0, 43688, 0, 21844)", "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"}));
}

TEST_F(RendererTest, FlushDrawsNothingWithoutBothVerticesAndIndices) {
    const std::pair<int, int> cases[] = {{0, 0}, {4, 0}, {0, 6}};
    RendererData* data = create();
    for (auto [vertices, indices] : cases) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices, " + std::to_string(indices) + " indices");
        data->batchVertexCount = vertices;
        data->batchIndexCount = indices;
        take();
        globalRenderer->flush();
        EXPECT_EQ(take(), Calls{});
        EXPECT_EQ(data->batchVertexCount, 0);
        EXPECT_EQ(data->batchIndexCount, 0);
    }
}

TEST_F(RendererTest, FlushCopiesTheUsedFrontOfTheBatchAndRoundsThePrimitiveCountDown) {
    RendererData* data = create();
    const std::pair<int, int> cases[] = {{4, 6}, {4, 5}, {3, 7}, {5, 2}};
    for (auto [vertices, indices] : cases) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices, " + std::to_string(indices) + " indices");
        VertexReservation reservation;
        globalRenderer->reserve(uint16_t(vertices), uint16_t(indices), reservation);
        for (int i = 0; i < vertices; ++i) {
            Vertex& vertex = reservation.vertices[i];
            std::memset(&vertex, 0, sizeof vertex);
            vertex.x = float(i);
            vertex.diffuse = Color(uint8_t(i), 2, 3, 4);
        }
        for (int i = 0; i < indices; ++i) {
            reservation.indices[i] = uint16_t(i % vertices);
        }
        take();
        globalRenderer->flush();
        EXPECT_EQ(take(), flushCalls(vertices, indices, indices / 3));
        ASSERT_EQ(fake::vertexBytes.size(), size_t(vertices) * 32);
        EXPECT_EQ(std::memcmp(fake::vertexBytes.data(), data->batchVertices, fake::vertexBytes.size()), 0);
        ASSERT_EQ(fake::indexBytes.size(), size_t(indices) * 2);
        EXPECT_EQ(std::memcmp(fake::indexBytes.data(), data->batchIndices, fake::indexBytes.size()), 0);
    }
}

TEST_F(RendererTest, FailedBufferLockDropsThePendingQuadsWithoutADraw) {
    struct LockCase {
        const char* name;
        bool vertexFails;
        Calls calls;
    };
    const LockCase cases[] = {
        {"vertex buffer", true, {"vb.Lock(0, 128, 0x2000)"}},
        {"index buffer", false, {"vb.Lock(0, 128, 0x2000)", "vb.Unlock()", "ib.Lock(0, 12, 0x2000)"}},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::config.failVertexLock = c.vertexFails;
        fake::config.failIndexLock = !c.vertexFails;
        RendererData* data = create();
        quad();
        take();
        globalRenderer->flush();
        EXPECT_EQ(take(), c.calls);
        EXPECT_EQ(data->batchVertexCount, 0);
        EXPECT_EQ(data->batchIndexCount, 0);
        globalRenderer.reset();
    }
}

TEST_F(RendererTest, RenderFrameDrawsTheSceneBetweenBeginAndEnd) {
    create();
    take();
    EXPECT_TRUE(globalRenderer->renderFrame());
    Calls calls = take();
    Calls expected = concat({"Clear(0, null, 1, 0xff4080ff, 1, 0)", "SetStreamSource(0, vb, 0, 32)", "SetIndices(ib)"},
                            beginFrameStates);
    expected = concat(expected, {"drawScene", "EndScene()", "Present(null, null, null, null)"});
    EXPECT_EQ(calls, expected);
}

TEST_F(RendererTest, FrameRateWindowClosesAfterMoreThanTwoSeconds) {
    // A power-of-two frequency makes every elapsed time below exact.
    const int64_t second = 1024;
    velmora::useManualPerformanceCounter(second);
    create();
    // Time before the first frame (loading) counts towards the first window.
    velmora::advancePerformanceCounter(second);
    for (int i = 0; i < 3; ++i) {
        globalRenderer->renderFrame();
        EXPECT_EQ(globalRenderer->getFps(), 0.0f);
    }
    velmora::advancePerformanceCounter(second);
    globalRenderer->renderFrame();
    EXPECT_EQ(globalRenderer->getFps(), 0.0f) << "exactly 2.0 seconds does not close the window";
    EXPECT_EQ(globalRenderer->getData()->frameCount, 4);

    velmora::advancePerformanceCounter(1);
    globalRenderer->renderFrame();
    EXPECT_EQ(globalRenderer->getFps(), float(5.0 / (2049.0 / 1024.0)));
    EXPECT_EQ(globalRenderer->getData()->frameCount, 0);

    // The next window starts at the end of that frame.
    velmora::advancePerformanceCounter(2 * second);
    globalRenderer->renderFrame();
    EXPECT_EQ(globalRenderer->getFps(), float(5.0 / (2049.0 / 1024.0)));
    velmora::advancePerformanceCounter(second);
    globalRenderer->renderFrame();
    EXPECT_EQ(globalRenderer->getFps(), float(2.0 / 3.0));
}

}  // namespace

// The renderer against a device that keeps its state: the objects it makes
// and gives back, the frames it presents, the states, bindings and bytes each
// draw is made with, the batching rule and the frame-rate meter.
#include <gtest/gtest.h>

#include "window_control.h"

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
// Filled by failStartup() and emptied by SetUp(); a test that creates several renderers has to
// empty it between them.
std::vector<std::string> startupMessages;
// What drawScene() runs. The tests' lambdas capture locals by reference, so one must not be called
// after its test body ends; SetUp() clears it before the next test.
std::function<void()> scene;

// One call of setClientSize(), stamped with the progress of device creation so that the order of
// the two can be checked.
struct ClientSize {
    int width, height;
    size_t devicesAlready;  // devices asked for before the client area was set
};
std::vector<ClientSize> clientSizes;

// The number of device requests serves as a clock: 0 means that the window was sized before the
// first CreateDevice.
void setClientSize(int width, int height) { clientSizes.push_back({width, height, fake::record.devices.size()}); }

// Only notes the message and returns, so the renderer carries on after a failure and the tests can
// see what state it is left in.
void failStartup(const char* message) { startupMessages.push_back(message); }

// A fixed function is handed to the renderer and looks up scene at each call, so a test can set or
// replace its scene after create().
void drawScene() {
    if (scene) {
        scene();
    }
}

namespace {

// Gives each test a fresh fake, and checks afterwards that the renderer gave back its references
// and left no buffer locked, whatever else the test was about.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Frees the objects of the previous test, whose references are gone by now because
        // TearDown() destroyed the renderer.
        fake::reset();
        startupMessages.clear();
        clientSizes.clear();
        scene = nullptr;
    }
    void TearDown() override {
        // The renderer has to go before the counts are read, as it holds the device, the buffers
        // and the current texture. Textures held by locals of the test body are already gone.
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0) << "a Direct3D reference was not released";
        EXPECT_EQ(fake::lockedBuffers(), 0) << "a buffer was left locked";
        // Undone after every test, so a manual clock cannot leak into the next one even if an
        // assertion ended the test early.
        velmora::useRealPerformanceCounter();
    }

    // The returned data belongs to globalRenderer and dangles once that is reset or replaced.
    RendererData* create(bool usePerfHud = true) {
        createRenderer(800, 600, usePerfHud);
        globalRenderer->setScene(drawScene);
        return globalRenderer->getData();
    }
    // A quad of the batch as the drawers write it: four vertices, two triangles.
    void quad(float x = 0) {
        VertexReservation reservation;
        // The slots are taken before anything is written, because reserve() may flush and start
        // the batch over at slot 0.
        globalRenderer->reserve(4, 6, reservation);
        for (int i = 0; i < 4; ++i) {
            Vertex& vertex = reservation.vertices[i];
            // Bit 0 of i gives the column and bit 1 the row, so the corners are (x, 0), (x + 1,
            // 0), (x, 1) and (x + 1, 1). rhw is left unwritten, and later tests check the value it
            // has.
            vertex.x = x + float(i & 1);
            vertex.y = float(i >> 1);
            vertex.z = 0;
            vertex.diffuse = Color(1, 2, 3, 4);
            vertex.u = 0;
            vertex.v = 0;
        }
        const uint16_t corners[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            // Indices count from the start of the batch, not of the quad. The second quad has
            // baseVertex 4, so its corners 0, 1, 2, 2, 3, 0 become 4, 5, 6, 6, 7, 4.
            reservation.indices[i] = uint16_t(reservation.baseVertex + corners[i]);
        }
    }
    // Draws made since the last Present.
    const std::vector<fake::Draw>& pendingDraws() { return fake::record.current.draws; }
};

// Turns the recorded bytes back into vertices. They are copied rather than cast, because a byte
// vector holds no Vertex objects. 256 bytes at 32 each give 8 vertices.
std::vector<Vertex> drawnVertices(const fake::Draw& draw) {
    std::vector<Vertex> vertices(draw.vertexBytes.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), draw.vertexBytes.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

// ---- The device and its buffers ----

// A windowed 800 x 600 back buffer of A8R8G8B8, three of them, no
// multisampling and no depth buffer, discarded at each Present, which does not
// wait for the display.
void expectPresentParameters(const D3DPRESENT_PARAMETERS& p) {
    // The size must match the 800 x 600 that create() passes to createRenderer().
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 3u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.MultiSampleQuality, 0u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, nullptr) << "the focus window is the device window";
    EXPECT_EQ(p.Windowed, TRUE);
    EXPECT_EQ(p.EnableAutoDepthStencil, FALSE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_UNKNOWN);
    EXPECT_EQ(p.Flags, 0u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.PresentationInterval, UINT(D3DPRESENT_INTERVAL_IMMEDIATE));
}

TEST_F(RendererTest, CreatesTheDeviceAndTheBatchBuffers) {
    // Asked before create(), while no renderer exists yet.
    EXPECT_FALSE(getRenderer());
    RendererData* data = create();
    EXPECT_TRUE(startupMessages.empty());
    EXPECT_EQ(fake::record.sdkVersion, 0x80000020u) << "the SDK version with the debug interfaces";

    // The window has its final client area before the device is made for it.
    ASSERT_EQ(clientSizes.size(), 1u);
    EXPECT_EQ(clientSizes[0].width, 800);
    EXPECT_EQ(clientSizes[0].height, 600);
    EXPECT_EQ(clientSizes[0].devicesAlready, 0u);

    ASSERT_EQ(fake::record.devices.size(), 1u);
    const fake::DeviceRequest& device = fake::record.devices[0];
    EXPECT_EQ(device.adapter, UINT(D3DADAPTER_DEFAULT));
    EXPECT_EQ(device.type, D3DDEVTYPE_HAL);
    EXPECT_EQ(device.focusWindow, mainWindow);
    EXPECT_EQ(device.behaviour, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    expectPresentParameters(device.parameters);

    // Room for a whole batch, refilled every flush: dynamic, write-only, default pool.
    ASSERT_EQ(fake::record.vertexBuffers.size(), 1u);
    const fake::BufferRequest& vertices = fake::record.vertexBuffers[0];
    // 65535 vertices of 32 bytes, 2097120 in all; the index buffer below holds as many 2-byte
    // indices, 131070 bytes.
    EXPECT_EQ(vertices.length, 65535u * 32);
    EXPECT_EQ(vertices.usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vertices.fvf, 0x1C4u);
    EXPECT_EQ(vertices.pool, D3DPOOL_DEFAULT);
    EXPECT_FALSE(vertices.sharedHandle);
    ASSERT_EQ(fake::record.indexBuffers.size(), 1u);
    const fake::BufferRequest& indices = fake::record.indexBuffers[0];
    EXPECT_EQ(indices.length, 65535u * 2);
    EXPECT_EQ(indices.usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(indices.format, D3DFMT_INDEX16);
    EXPECT_EQ(indices.pool, D3DPOOL_DEFAULT);
    EXPECT_FALSE(indices.sharedHandle);

    // Both ways to reach the renderer must give the same object, and getDevice() the device that
    // its data holds.
    EXPECT_EQ(getRenderer().get(), globalRenderer.get());
    EXPECT_NE(data->device, nullptr);
    EXPECT_EQ(getDevice(), data->device);
    EXPECT_NE(data->vertexBuffer, nullptr);
    EXPECT_NE(data->indexBuffer, nullptr);
    // The colour a renderer starts with; the tests that never call setClearColor() expect it in
    // their frames.
    EXPECT_EQ(data->clearColor.toD3DColor(), 0xFF4080FFu);
    EXPECT_EQ(data->frameDepth, 0);
    EXPECT_EQ(data->batchVertexCount, 0);
    EXPECT_EQ(data->batchIndexCount, 0);
    EXPECT_FALSE(data->currentTexture);
    // Making the renderer begins no frame.
    EXPECT_EQ(fake::record.current.beginScenes, 0);
    EXPECT_TRUE(fake::record.current.clears.empty());
}

// The Direct3D object, the device and the two buffers, each given back once
// (a second Release fails in the fake), also after frames that bound a texture.
TEST_F(RendererTest, DestructionGivesBackEveryReferenceOnce) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    scene = [&] {
        globalRenderer->setTexture(texture);
        quad();
    };
    globalRenderer->renderFrame();
    // The Direct3D object, the device, the two buffers and the texture.
    EXPECT_EQ(fake::liveObjects(), 5);
    texture.reset();
    // The test's pointer is gone, but the renderer keeps the texture current after the frame, so
    // the count stays at 5.
    EXPECT_EQ(fake::liveObjects(), 5) << "the renderer holds the texture of the last frame";
    globalRenderer.reset();
    EXPECT_EQ(fake::liveObjects(), 0);
}

// The rule under test: with the search on, the first adapter whose description contains PerfHUD,
// in exactly that case, is used with the reference device. Otherwise the default adapter is used
// with the hardware device.
TEST_F(RendererTest, AdapterChoice) {
    struct Case {
        const char* name;
        bool usePerfHud;
        std::vector<std::string> adapters;
        UINT adapter;
        D3DDEVTYPE type;
    };
    const Case cases[] = {
        {"search off", false, {"NVIDIA PerfHUD"}, 0, D3DDEVTYPE_HAL},
        {"no PerfHUD", true, {"Adapter A", "Adapter B"}, 0, D3DDEVTYPE_HAL},
        {"one, second", true, {"Adapter A", "NVIDIA PerfHUD"}, 1, D3DDEVTYPE_REF},
        {"first of one", true, {"NVIDIA PerfHUD"}, 0, D3DDEVTYPE_REF},
        {"inside other text", true, {"Adapter A", "xPerfHUDx"}, 1, D3DDEVTYPE_REF},
        {"two, first wins", true, {"Adapter A", "PerfHUD 1", "PerfHUD 2"}, 1, D3DDEVTYPE_REF},
        {"lower case", true, {"Adapter A", "nvidia perfhud"}, 0, D3DDEVTYPE_HAL},
        {"no adapters", true, {}, 0, D3DDEVTYPE_HAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() ran only once, so each case clears the fake itself. The adapters must be set
        // after this, because reset() restores the default list, and before create() reads them.
        fake::reset();
        fake::config.adapters = c.adapters;
        create(c.usePerfHud);
        ASSERT_EQ(fake::record.devices.size(), 1u);
        EXPECT_EQ(fake::record.devices[0].adapter, c.adapter);
        EXPECT_EQ(fake::record.devices[0].type, c.type);
        // Must come before the next case's fake::reset(), which frees objects the renderer would
        // otherwise still release later.
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0);
    }
}

TEST_F(RendererTest, FailedHardwareAttemptFallsBackToSoftwareOnTheSameAdapter) {
    fake::config.adapters = {"Adapter A", "NVIDIA PerfHUD"};
    // Only the first result is changed, so the second attempt succeeds.
    fake::config.createDeviceResults[0] = D3DERR_NOTAVAILABLE;
    RendererData* data = create();
    ASSERT_EQ(fake::record.devices.size(), 2u);
    const fake::DeviceRequest& hardware = fake::record.devices[0];
    const fake::DeviceRequest& software = fake::record.devices[1];
    EXPECT_EQ(hardware.behaviour, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(software.behaviour, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    // The fallback changes only the vertex processing. It keeps the adapter and device type that
    // the PerfHUD search chose, 1 and the reference device, and does not return to the default
    // adapter.
    EXPECT_EQ(software.adapter, 1u);
    EXPECT_EQ(software.type, D3DDEVTYPE_REF);
    EXPECT_EQ(software.focusWindow, mainWindow);
    expectPresentParameters(hardware.parameters);
    expectPresentParameters(software.parameters);
    EXPECT_NE(data->device, nullptr);
    EXPECT_NE(data->vertexBuffer, nullptr);
    EXPECT_NE(data->indexBuffer, nullptr);
    // A first attempt that fails is no startup failure as long as the second one works.
    EXPECT_TRUE(startupMessages.empty());
}

// Each failure is reported once, nothing that needs the missing object is
// asked for, and what was made is given back when the renderer goes.
TEST_F(RendererTest, StartupFailuresAreReportedAndLeaveASafeRenderer) {
    struct Case {
        const char* name;
        // A function and not a ready configuration, because fake::reset() in the loop would wipe
        // settings made earlier.
        std::function<void()> arrange;
        const char* messagePart;
        // How far startup got. A count of 0 means that the step was not even tried: without a
        // device no buffer is requested, and after a failed vertex buffer no index buffer.
        size_t devicesAsked, vertexBuffersAsked, indexBuffersAsked;
    };
    const Case cases[] = {
        {"no Direct3D object", [] { fake::config.noDirect3D = true; }, "Direct3DCreate9", 0, 0, 0},
        {"both device attempts",
         [] {
             fake::config.createDeviceResults[0] = D3DERR_NOTAVAILABLE;
             fake::config.createDeviceResults[1] = D3DERR_NOTAVAILABLE;
         },
         "device", 2, 0, 0},
        {"vertex buffer", [] { fake::config.failVertexBuffer = true; }, "vertex buffer", 1, 1, 0},
        {"index buffer", [] { fake::config.failIndexBuffer = true; }, "index buffer", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        startupMessages.clear();
        c.arrange();
        // create() also calls setScene() and getData(), so both have to work on a renderer whose
        // startup failed.
        create();
        // Exactly one message: a later step must not report again what follows from the first
        // failure.
        ASSERT_EQ(startupMessages.size(), 1u);
        EXPECT_NE(startupMessages[0].find(c.messagePart), std::string::npos) << startupMessages[0];
        EXPECT_EQ(fake::record.devices.size(), c.devicesAsked);
        EXPECT_EQ(fake::record.vertexBuffers.size(), c.vertexBuffersAsked);
        EXPECT_EQ(fake::record.indexBuffers.size(), c.indexBuffersAsked);
        globalRenderer.reset();
        // Objects made before the failure, such as the device and the vertex buffer when the index
        // buffer fails, must be released as well.
        EXPECT_EQ(fake::liveObjects(), 0);
    }
}

// ---- The frame ----

// What every draw of a frame is made with: no depth test, no lighting,
// diffuse times texel in colour and alpha, blended by source alpha, filtered
// linearly at every step.
struct StateValue {
    const char* name;
    // A pointer to the Draw method that reads the state, so that one table can cover render, stage
    // and sampler states, whose numbers overlap.
    DWORD (fake::Draw::*read)(DWORD) const;
    DWORD state;
    DWORD value;
};

const StateValue frameStates[] = {
    {"ZENABLE", &fake::Draw::renderState, D3DRS_ZENABLE, D3DZB_FALSE},
    {"LIGHTING", &fake::Draw::renderState, D3DRS_LIGHTING, FALSE},
    {"ALPHABLENDENABLE", &fake::Draw::renderState, D3DRS_ALPHABLENDENABLE, TRUE},
    {"SRCBLEND", &fake::Draw::renderState, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {"DESTBLEND", &fake::Draw::renderState, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {"COLORARG1", &fake::Draw::stageState, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {"COLORARG2", &fake::Draw::stageState, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {"COLOROP", &fake::Draw::stageState, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {"ALPHAARG1", &fake::Draw::stageState, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
    {"ALPHAARG2", &fake::Draw::stageState, D3DTSS_ALPHAARG2, D3DTA_TEXTURE},
    {"ALPHAOP", &fake::Draw::stageState, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {"MIPFILTER", &fake::Draw::samplerState, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
    {"MINFILTER", &fake::Draw::samplerState, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
    {"MAGFILTER", &fake::Draw::samplerState, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
};

void expectFrameStates(const fake::Draw& draw, const RendererData& data) {
    for (const StateValue& s : frameStates) {
        // A state that was never set reads as kUnset and differs from each value in the table, so
        // it fails here even where the device's default would have been right.
        EXPECT_EQ((draw.*s.read)(s.state), s.value) << s.name;
    }
    // The buffers must be the renderer's own, read from their start, which is where each flush
    // writes.
    EXPECT_EQ(draw.streamSource, data.vertexBuffer);
    EXPECT_EQ(draw.streamOffset, 0u);
    EXPECT_EQ(draw.streamStride, 32u);
    EXPECT_EQ(draw.indices, data.indexBuffer);
    EXPECT_EQ(draw.fvf, 0x1C4u);
    EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
    EXPECT_TRUE(draw.inScene);
    // Both buffers were bound and neither was locked when the draw was made.
    EXPECT_TRUE(draw.buffersUnlocked);
}

// A frame is cleared to the clear colour (target only: there is no depth
// buffer), drawn inside one scene and presented whole.
void expectWholeFrame(const fake::Frame& frame, D3DCOLOR clearColor) {
    // Returns from this helper only, before clears[0] is read from an empty list; the calling test
    // goes on.
    ASSERT_EQ(frame.clears.size(), 1u);
    EXPECT_TRUE(frame.clears[0].wholeTarget);
    EXPECT_EQ(frame.clears[0].rectCount, 0u);
    EXPECT_EQ(frame.clears[0].flags, DWORD(D3DCLEAR_TARGET));
    EXPECT_EQ(frame.clears[0].color, clearColor);
    // Together with the scene counts this fixes the order: clear, draws, EndScene, Present.
    EXPECT_TRUE(frame.clearedBeforeFirstDraw);
    EXPECT_EQ(frame.beginScenes, 1);
    EXPECT_EQ(frame.endScenes, 1);
    EXPECT_TRUE(frame.endedAfterLastDraw);
    EXPECT_TRUE(frame.presentedWholeBackBuffer);
}

TEST_F(RendererTest, AFrameDrawsItsQuadsWithTheFramesStates) {
    RendererData* data = create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    scene = [&] {
        globalRenderer->setTexture(texture);
        // The two quads start at different x, so that their order in the batch can be seen.
        quad(10);
        quad(20);
    };
    EXPECT_TRUE(globalRenderer->renderFrame());
    ASSERT_EQ(fake::record.presented.size(), 1u);
    const fake::Frame& frame = fake::record.presented[0];
    expectWholeFrame(frame, 0xFF4080FF);
    ASSERT_EQ(frame.draws.size(), 1u) << "one texture, one draw";
    const fake::Draw& draw = frame.draws[0];
    expectFrameStates(draw, *data);
    EXPECT_EQ(draw.texture, texture->getD3DTexture());
    // Two quads of 4 vertices and 6 indices each: 8 vertices, and 12 / 3 = 4 triangles in a single
    // draw.
    EXPECT_EQ(draw.vertexCount, 8u);
    EXPECT_EQ(draw.primitiveCount, 4u);
    const std::vector<Vertex> vertices = drawnVertices(draw);
    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(vertices[0].x, 10.0f);
    // Slot 4 is the first vertex of the second quad.
    EXPECT_EQ(vertices[4].x, 20.0f);
    for (const Vertex& vertex : vertices) {
        // quad() leaves rhw alone, so the 0.5 can only come from the renderer.
        EXPECT_EQ(vertex.rhw, 0.5f) << "the drawers never write rhw";
    }
    EXPECT_EQ(draw.indexValues, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

// States, bindings and the clear colour are applied again at every frame, so
// that nothing changed between frames reaches the next one.
TEST_F(RendererTest, EveryFrameSetsItsStatesAgain) {
    RendererData* data = create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    scene = [&] {
        globalRenderer->setTexture(texture);
        quad();
    };
    globalRenderer->renderFrame();
    // Each of the three states is set to a value the frame must not draw with. If the renderer
    // assumed its states were still in force, expectFrameStates() would fail on the second frame.
    fake::setRenderStateDirectly(D3DRS_ALPHABLENDENABLE, FALSE);
    fake::setRenderStateDirectly(D3DRS_ZENABLE, D3DZB_TRUE);
    fake::setRenderStateDirectly(D3DRS_SRCBLEND, D3DBLEND_ONE);
    globalRenderer->setClearColor(Color(1, 2, 3, 4));
    EXPECT_EQ(fake::record.current.clears.size(), 0u) << "the colour waits for the next frame";
    globalRenderer->renderFrame();
    ASSERT_EQ(fake::record.presented.size(), 2u);
    const fake::Frame& second = fake::record.presented[1];
    // Color(1, 2, 3, 4) with its fourth component, alpha, in the top byte, followed by the other
    // three in order.
    expectWholeFrame(second, 0x04010203);
    ASSERT_EQ(second.draws.size(), 1u);
    expectFrameStates(second.draws[0], *data);
    EXPECT_EQ(second.draws[0].texture, texture->getD3DTexture());
}

TEST_F(RendererTest, BeginFrameUnbindsTheTextureLeftFromTheLastFrame) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    // Calls beginFrame() and endFrame() directly instead of renderFrame(), so the test can look at
    // the bindings between two frames.
    globalRenderer->beginFrame();
    globalRenderer->setTexture(texture);
    quad();
    globalRenderer->endFrame();
    // Ending a frame draws the batch but leaves the texture bound and current. The unbinding
    // checked below is therefore the work of the next beginFrame().
    EXPECT_EQ(fake::textureOnStage(0), texture->getD3DTexture()) << "bound across the end of the frame";
    EXPECT_EQ(globalRenderer->getData()->currentTexture.get(), texture.get());

    globalRenderer->beginFrame();
    EXPECT_EQ(fake::textureOnStage(0), nullptr);
    EXPECT_FALSE(globalRenderer->getData()->currentTexture);
    EXPECT_TRUE(pendingDraws().empty()) << "the batch was already empty";
    // A quad drawn before any setTexture of this frame shows no texture.
    quad();
    globalRenderer->endFrame();
    ASSERT_EQ(fake::record.presented.size(), 2u);
    ASSERT_EQ(fake::record.presented[1].draws.size(), 1u);
    EXPECT_EQ(fake::record.presented[1].draws[0].texture, nullptr);
}

TEST_F(RendererTest, NestedFramesTouchTheDeviceOnlyAtTheOutermostPair) {
    RendererData* data = create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    globalRenderer->beginFrame();
    globalRenderer->setTexture(texture);
    // Read after the outer beginFrame() and setTexture(), which do call the device, so that the
    // difference is the inner pair's alone.
    const int callsBefore = fake::record.deviceCalls;
    globalRenderer->beginFrame();
    quad();
    globalRenderer->endFrame();
    EXPECT_EQ(fake::record.deviceCalls, callsBefore) << "the inner pair made a device call";
    // The 4 vertices of the inner quad stay pending and are drawn by the outer endFrame().
    EXPECT_EQ(data->batchVertexCount, 4) << "the inner end flushed";
    EXPECT_EQ(data->frameDepth, 1);
    globalRenderer->endFrame();
    EXPECT_EQ(data->frameDepth, 0);
    ASSERT_EQ(fake::record.presented.size(), 1u);
    const fake::Frame& frame = fake::record.presented[0];
    expectWholeFrame(frame, 0xFF4080FF);
    ASSERT_EQ(frame.draws.size(), 1u);
    // The 6 indices of the one quad drawn in the inner frame.
    EXPECT_EQ(frame.draws[0].primitiveCount, 2u);
    EXPECT_EQ(data->batchVertexCount, 0);
}

// The depth is a plain counter that may go negative. A surplus endFrame() takes it from 0 to -1,
// so the next beginFrame() only brings it back to 0, and the one after that, from 0 to 1, opens
// the frame.
TEST_F(RendererTest, ExtraEndFrameIsNotClamped) {
    RendererData* data = create();
    const int callsBefore = fake::record.deviceCalls;
    globalRenderer->endFrame();
    EXPECT_EQ(data->frameDepth, -1);
    globalRenderer->beginFrame();
    EXPECT_EQ(data->frameDepth, 0);
    EXPECT_EQ(fake::record.deviceCalls, callsBefore) << "depth -1 to 0 is no outermost frame";
    EXPECT_TRUE(fake::record.presented.empty());
    globalRenderer->beginFrame();
    EXPECT_EQ(data->frameDepth, 1);
    EXPECT_EQ(fake::record.current.beginScenes, 1);
    EXPECT_EQ(fake::record.current.clears.size(), 1u);
}

TEST_F(RendererTest, RenderFrameDrawsTheSceneInsideTheClearedScene) {
    create();
    int scenes = 0;
    scene = [&] {
        ++scenes;
        // The frame still open, as renderFrame() has not presented it when the scene runs: it is
        // cleared and its scene has begun but not ended.
        const fake::Frame& frame = fake::record.current;
        EXPECT_EQ(frame.clears.size(), 1u);
        EXPECT_EQ(frame.beginScenes, 1);
        EXPECT_EQ(frame.endScenes, 0);
        EXPECT_EQ(globalRenderer->getData()->frameDepth, 1);
    };
    EXPECT_TRUE(globalRenderer->renderFrame());
    // Also proves that the checks inside the lambda ran, and ran once.
    EXPECT_EQ(scenes, 1);
    ASSERT_EQ(fake::record.presented.size(), 1u);
    expectWholeFrame(fake::record.presented[0], 0xFF4080FF);
    EXPECT_TRUE(fake::record.presented[0].draws.empty());
}

// Tools and tests that draw their own quads hand the renderer no scene.
TEST_F(RendererTest, RenderFrameWithoutASceneRendersAClearedFrame) {
    // Not create(), which would hand over drawScene. The global scene is set all the same, so that
    // drawing it by mistake would show.
    createRenderer(800, 600, true);
    bool drawn = false;
    scene = [&] { drawn = true; };
    EXPECT_TRUE(globalRenderer->renderFrame());
    EXPECT_FALSE(drawn) << "no scene was handed over";
    ASSERT_EQ(fake::record.presented.size(), 1u);
    expectWholeFrame(fake::record.presented[0], 0xFF4080FF);
    EXPECT_TRUE(fake::record.presented[0].draws.empty());
}

// ---- The batch ----

TEST_F(RendererTest, SetTextureFlushesOnlyOnAChangeOfTextureObject) {
    RendererData* data = create();
    boost::shared_ptr<Texture> a = createTexture(8, 8);
    boost::shared_ptr<Texture> b = createTexture(8, 8);
    // Read again before each step that must leave the device alone, since the steps between do
    // call it.
    int calls = fake::record.deviceCalls;

    globalRenderer->setTexture(boost::shared_ptr<Texture>());
    EXPECT_EQ(fake::record.deviceCalls, calls) << "no texture while none is current";

    globalRenderer->setTexture(a);
    // With no quads pending the change only binds the texture.
    EXPECT_TRUE(pendingDraws().empty()) << "an empty batch is not drawn";
    EXPECT_EQ(fake::textureOnStage(0), a->getD3DTexture());
    EXPECT_EQ(data->currentTexture.get(), a.get());

    quad();
    calls = fake::record.deviceCalls;
    globalRenderer->setTexture(a);
    EXPECT_EQ(fake::record.deviceCalls, calls) << "the same texture";
    // Setting the same texture keeps the quad pending, so quads that share a texture end up in one
    // draw.
    EXPECT_EQ(data->batchVertexCount, 4);

    globalRenderer->setTexture(b);
    ASSERT_EQ(pendingDraws().size(), 1u);
    // The flush has to come before the new texture is bound, or the pending quads would show b
    // instead of a.
    EXPECT_EQ(pendingDraws()[0].texture, a->getD3DTexture()) << "the quads drawn with their own texture";
    EXPECT_EQ(pendingDraws()[0].primitiveCount, 2u);
    EXPECT_EQ(fake::textureOnStage(0), b->getD3DTexture());
    EXPECT_EQ(data->batchVertexCount, 0);
    EXPECT_EQ(data->batchIndexCount, 0);

    quad();
    // Changing to no texture is a change like any other: it flushes the quad drawn with b and then
    // clears the stage.
    globalRenderer->setTexture(boost::shared_ptr<Texture>());
    ASSERT_EQ(pendingDraws().size(), 2u);
    EXPECT_EQ(pendingDraws()[1].texture, b->getD3DTexture());
    EXPECT_EQ(fake::textureOnStage(0), nullptr);
    EXPECT_FALSE(data->currentTexture);
}

TEST_F(RendererTest, TwoTexturesWrappingOneDirect3DTextureStillFlush) {
    // Must be set before the first texture is made. The second createTexture() then gets the same
    // Direct3D object with one more reference.
    fake::config.shareTextures = true;
    create();
    boost::shared_ptr<Texture> a = createTexture(8, 8);
    boost::shared_ptr<Texture> b = createTexture(8, 8);
    // The precondition of the test: with two different Direct3D textures the flush would prove
    // nothing new.
    ASSERT_EQ(a->getD3DTexture(), b->getD3DTexture());
    globalRenderer->setTexture(a);
    quad();
    globalRenderer->setTexture(b);
    ASSERT_EQ(pendingDraws().size(), 1u);
    EXPECT_EQ(pendingDraws()[0].texture, a->getD3DTexture());
    // The comparison is between Texture objects and not between the Direct3D textures they wrap,
    // so b becomes current although the device sees the same pointer.
    EXPECT_EQ(globalRenderer->getData()->currentTexture.get(), b.get());
}

TEST_F(RendererTest, TexturesAreCreatedManagedAndBindTheirOwnObject) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(100, 60);
    ASSERT_EQ(fake::record.textures.size(), 1u);
    const fake::TextureRequest& made = fake::record.textures[0];
    // Each side is rounded up to a power of two: 100 becomes 128 and 60 becomes 64.
    EXPECT_EQ(made.width, 128u);
    EXPECT_EQ(made.height, 64u);
    EXPECT_EQ(made.levels, 1u);
    EXPECT_EQ(made.usage, 0u);
    EXPECT_EQ(made.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(made.pool, D3DPOOL_MANAGED) << "a managed texture can be locked and survives a reset";
    EXPECT_FALSE(made.sharedHandle);
    EXPECT_EQ(texture->getD3DTexture(), made.made);

    globalRenderer->setTexture(texture);
    EXPECT_EQ(fake::textureOnStage(0), made.made);
    // bind() takes the stage, and without an argument it uses stage 0, as the last lines of this
    // test rely on.
    texture->bind(3);
    EXPECT_EQ(fake::textureOnStage(3), made.made);

    // No power of two fits: nothing is asked of the device, and binding sets none.
    boost::shared_ptr<Texture> oversized = createTexture((1 << 30) + 1, 1);
    // The width is one more than 2^30, so the next power of two would be 2^31, which a signed
    // 32-bit int cannot hold. The count stays at the one texture made above.
    EXPECT_EQ(fake::record.textures.size(), 1u);
    oversized->bind();
    // Stage 0 still had the first texture, so null here shows that binding a texture without a
    // Direct3D object clears the stage instead of leaving the old one.
    EXPECT_EQ(fake::textureOnStage(0), nullptr);
}

TEST_F(RendererTest, ReservationHandsOutConsecutiveSlots) {
    RendererData* data = create();
    VertexReservation first;
    VertexReservation second;
    globalRenderer->reserve(4, 6, first);
    // Deliberately not a quad's 4 and 6: vertices and indices advance separately, each by what was
    // asked for.
    globalRenderer->reserve(3, 5, second);
    EXPECT_EQ(first.baseVertex, 0);
    EXPECT_EQ(first.vertices, &data->batchVertices[0]);
    EXPECT_EQ(first.indices, &data->batchIndices[0]);
    // The first reservation took vertices 0 to 3 and indices 0 to 5, so the second starts at
    // vertex 4 and index 6, and the totals become 7 and 11.
    EXPECT_EQ(second.baseVertex, 4);
    EXPECT_EQ(second.vertices, &data->batchVertices[4]);
    EXPECT_EQ(second.indices, &data->batchIndices[6]);
    EXPECT_EQ(data->batchVertexCount, 7);
    EXPECT_EQ(data->batchIndexCount, 11);
}

TEST_F(RendererTest, ReserveFlushesOnlyWhenTheRequestDoesNotFit) {
    // The batch before the call and the request made to it. Each limit is 65535: 65531 + 4 and
    // 65529 + 6 reach it exactly, and one more of either forces a flush.
    struct Case {
        int vertexCount;
        int indexCount;
        uint16_t wantVertices;
        uint16_t wantIndices;
        bool flushes;
    };
    const Case cases[] = {
        {65531, 65529, 4, 6, false},  // fits exactly
        {65532, 65529, 4, 6, true},   // one vertex short
        {65531, 65530, 4, 6, true},   // one index short
        {65531, 65529, 5, 6, true},
        {65531, 65529, 4, 7, true},
        {0, 0, 65535, 65535, false},  // a whole batch fits an empty one
    };
    RendererData* data = create();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertexCount) + " + " + std::to_string(c.wantVertices) + ", " +
                     std::to_string(c.indexCount) + " + " + std::to_string(c.wantIndices));
        // The counters are set by hand instead of reserving thousands of slots. This also discards
        // what the previous case left, so the cases do not depend on each other.
        data->batchVertexCount = c.vertexCount;
        data->batchIndexCount = c.indexCount;
        // The flush draws these indices and the fake checks each against the vertex range. Zero is
        // valid for any batch that has a vertex, while leftover values might not be.
        std::fill_n(data->batchIndices, c.indexCount, uint16_t(0));
        // No frame is begun or presented here, so draws pile up from case to case and only the
        // difference counts.
        const size_t drawsBefore = pendingDraws().size();
        VertexReservation reservation;
        globalRenderer->reserve(c.wantVertices, c.wantIndices, reservation);
        if (c.flushes) {
            ASSERT_EQ(pendingDraws().size(), drawsBefore + 1);
            EXPECT_EQ(pendingDraws().back().vertexCount, UINT(c.vertexCount));
            // Only whole triangles are drawn: 65529 and 65530 indices both give 21843.
            EXPECT_EQ(pendingDraws().back().primitiveCount, UINT(c.indexCount / 3));
        } else {
            EXPECT_EQ(pendingDraws().size(), drawsBefore);
        }
        // After a flush the batch starts again at slot 0; otherwise the reservation follows what
        // was pending.
        const int base = c.flushes ? 0 : c.vertexCount;
        EXPECT_EQ(reservation.baseVertex, base);
        EXPECT_EQ(reservation.vertices, &data->batchVertices[base]);
        EXPECT_EQ(reservation.indices, &data->batchIndices[c.flushes ? 0 : c.indexCount]);
        EXPECT_EQ(data->batchVertexCount, base + c.wantVertices);
        EXPECT_EQ(data->batchIndexCount, (c.flushes ? 0 : c.indexCount) + c.wantIndices);
    }
}

// The indices run out first. 10922 quads take 43688 vertices but 65532 of the 65535 indices, so
// the 6 of the next quad do not fit.
TEST_F(RendererTest, FullBatchAtThe10923rdQuad) {
    create();
    boost::shared_ptr<Texture> texture = createTexture(8, 8);
    scene = [&] {
        globalRenderer->setTexture(texture);
        for (int i = 0; i < 10923; ++i) {
            quad(float(i));
        }
    };
    globalRenderer->renderFrame();
    ASSERT_EQ(fake::record.presented.size(), 1u);
    const std::vector<fake::Draw>& draws = fake::record.presented[0].draws;
    ASSERT_EQ(draws.size(), 2u);
    // 10922 quads: 4 x 10922 vertices, and 65532 / 3 triangles.
    EXPECT_EQ(draws[0].vertexCount, 43688u);
    EXPECT_EQ(draws[0].primitiveCount, 21844u);
    EXPECT_EQ(draws[1].vertexCount, 4u);
    EXPECT_EQ(draws[1].primitiveCount, 2u);
    // Quads are numbered from 0 by their x, so the 10923rd has 10922.
    EXPECT_EQ(drawnVertices(draws[1])[0].x, 10922.0f) << "the last quad drawn after the full batch";
}

// beginFrame sets rhw in every slot, the ones above a quad batch's 43688 too.
TEST_F(RendererTest, EverySlotOfTheBatchIsDrawnWithRhwOneHalf) {
    RendererData* data = create();
    for (Vertex& vertex : data->batchVertices) {
        // A wrong value in each slot beforehand, so that a slot beginFrame() skipped would be
        // found.
        vertex.rhw = 7.0f;
    }
    globalRenderer->beginFrame();
    VertexReservation reservation;
    // All the vertices with a single triangle, which is enough for the whole vertex range to be
    // part of one draw. The last index, 65534, names the highest slot.
    globalRenderer->reserve(65535, 3, reservation);
    reservation.indices[0] = 0;
    reservation.indices[1] = 1;
    reservation.indices[2] = 65534;
    globalRenderer->endFrame();
    ASSERT_EQ(fake::record.presented.size(), 1u);
    ASSERT_EQ(fake::record.presented[0].draws.size(), 1u);
    int others = 0;
    for (const Vertex& vertex : drawnVertices(fake::record.presented[0].draws[0])) {
        // Mismatches are counted rather than checked one by one, so a failure gives one message
        // and not up to 65535.
        others += vertex.rhw != 0.5f;
    }
    EXPECT_EQ(others, 0);
}

TEST_F(RendererTest, FlushDrawsNothingWithoutBothVerticesAndIndices) {
    const std::pair<int, int> cases[] = {{0, 0}, {4, 0}, {0, 6}};
    RendererData* data = create();
    for (auto [vertices, indices] : cases) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices, " + std::to_string(indices) + " indices");
        // Written directly, since the batch has to be unbalanced in a way that no quad leaves it.
        data->batchVertexCount = vertices;
        data->batchIndexCount = indices;
        const int calls = fake::record.deviceCalls;
        globalRenderer->flush();
        EXPECT_EQ(fake::record.deviceCalls, calls);
        // Even without a draw the batch is emptied, so vertices without indices, or the reverse,
        // are dropped and do not join the next quads.
        EXPECT_EQ(data->batchVertexCount, 0);
        EXPECT_EQ(data->batchIndexCount, 0);
    }
}

// A flush draws exactly the pending vertices and the whole triangles of the
// pending indices, and refills only the used front of each buffer, discarding
// the rest so that it never waits for the device.
TEST_F(RendererTest, FlushDrawsThePendingFrontOfTheBatch) {
    RendererData* data = create();
    globalRenderer->beginFrame();
    // The index counts give 2, 1, 2 and 0 whole triangles. The last case has too few for one, yet
    // the flush is still expected to make a draw, of 0 primitives.
    const std::pair<int, int> cases[] = {{4, 6}, {4, 5}, {3, 7}, {5, 2}};
    for (auto [vertices, indices] : cases) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices, " + std::to_string(indices) + " indices");
        VertexReservation reservation;
        // The flush at the end of each case empties the batch, so every reservation starts at slot
        // 0 and can be compared with the front of the arrays below.
        globalRenderer->reserve(uint16_t(vertices), uint16_t(indices), reservation);
        for (int i = 0; i < vertices; ++i) {
            Vertex& vertex = reservation.vertices[i];
            // Gives every byte a known value, including the fields not set below, because the
            // vertices are later compared byte by byte.
            std::memset(&vertex, 0, sizeof vertex);
            vertex.x = float(i);
            vertex.diffuse = Color(uint8_t(i), 2, 3, 4);
        }
        for (int i = 0; i < indices; ++i) {
            // The remainder keeps each index below the vertex count, as the fake requires. With 3
            // vertices the sequence is 0, 2, 1, 0, 2, 1, 0.
            reservation.indices[i] = uint16_t((i * 2) % vertices);
        }
        globalRenderer->flush();
        ASSERT_FALSE(pendingDraws().empty());
        const fake::Draw& draw = pendingDraws().back();
        EXPECT_EQ(draw.vertexCount, UINT(vertices));
        EXPECT_EQ(draw.primitiveCount, UINT(indices / 3));
        ASSERT_EQ(draw.vertexBytes.size(), size_t(vertices) * 32);
        // A flush resets the counts but leaves the arrays as they were, so they still hold what
        // should have been drawn.
        EXPECT_EQ(std::memcmp(draw.vertexBytes.data(), data->batchVertices, draw.vertexBytes.size()), 0);
        // Runs over the recorded indices only, which are those of the whole triangles: 3 of the 5
        // in the second case.
        EXPECT_TRUE(std::equal(draw.indexValues.begin(), draw.indexValues.end(), data->batchIndices));

        const fake::BufferLock vertexLock = fake::record.vertexLocks.back();
        EXPECT_EQ(vertexLock.offset, 0u);
        EXPECT_EQ(vertexLock.size, UINT(vertices) * 32);
        EXPECT_EQ(vertexLock.flags, DWORD(D3DLOCK_DISCARD));
        const fake::BufferLock indexLock = fake::record.indexLocks.back();
        EXPECT_EQ(indexLock.offset, 0u);
        // The lock covers all the pending indices, leftovers too: 5 indices lock 10 bytes although
        // the draw reads only 6.
        EXPECT_EQ(indexLock.size, UINT(indices) * 2);
        EXPECT_EQ(indexLock.flags, DWORD(D3DLOCK_DISCARD));
    }
}

TEST_F(RendererTest, FailedBufferLockDropsThePendingQuadsWithoutADraw) {
    for (const bool vertexFails : {true, false}) {
        SCOPED_TRACE(vertexFails ? "vertex buffer" : "index buffer");
        fake::reset();
        // Set before create(), because each buffer takes its flag over when it is made. Exactly
        // one of the two locks fails in each round.
        fake::config.failVertexLock = vertexFails;
        fake::config.failIndexLock = !vertexFails;
        RendererData* data = create();
        quad();
        globalRenderer->flush();
        EXPECT_TRUE(pendingDraws().empty());
        // One buffer still accepts a lock, so a flush that gives up halfway has to unlock that
        // one.
        EXPECT_EQ(fake::lockedBuffers(), 0) << "the lock that worked was given back";
        // The pending quad is lost and not kept for another try, so a lock that keeps failing
        // cannot fill up the batch.
        EXPECT_EQ(data->batchVertexCount, 0);
        EXPECT_EQ(data->batchIndexCount, 0);
        globalRenderer.reset();
        EXPECT_EQ(fake::liveObjects(), 0);
    }
}

// ---- The frame rate ----

TEST_F(RendererTest, FrameRateWindowClosesAfterMoreThanTwoSeconds) {
    // A power-of-two frequency makes every elapsed time below exact.
    const int64_t second = 1024;
    // Must come before create(), since the first window is timed from the making of the renderer
    // and the test moves the clock by hand from there.
    velmora::useManualPerformanceCounter(second);
    create();
    // Time before the first frame (loading) counts towards the first window.
    velmora::advancePerformanceCounter(second);
    for (int i = 0; i < 3; ++i) {
        globalRenderer->renderFrame();
        // The clock stands at 1.0 second for all three frames, so the rate keeps its initial 0
        // until a first window has closed.
        EXPECT_EQ(globalRenderer->getFps(), 0.0f);
    }
    velmora::advancePerformanceCounter(second);
    globalRenderer->renderFrame();
    EXPECT_EQ(globalRenderer->getFps(), 0.0f) << "exactly 2.0 seconds does not close the window";
    // The window stays open, so its frames go on being counted.
    EXPECT_EQ(globalRenderer->getData()->frameCount, 4);

    velmora::advancePerformanceCounter(1);
    globalRenderer->renderFrame();
    // The fifth frame ends 2049 ticks after the start, just over 2 seconds, and closes the window:
    // 5 frames in 2049 / 1024 seconds are about 2.499 per second. The division is done in double
    // and rounded once, so the values can be compared exactly.
    EXPECT_EQ(globalRenderer->getFps(), float(5.0 / (2049.0 / 1024.0)));
    EXPECT_EQ(globalRenderer->getData()->frameCount, 0);

    // The next window starts at the end of that frame.
    velmora::advancePerformanceCounter(2 * second);
    globalRenderer->renderFrame();
    // Exactly 2.0 seconds into the second window the old rate is still reported.
    EXPECT_EQ(globalRenderer->getFps(), float(5.0 / (2049.0 / 1024.0)));
    velmora::advancePerformanceCounter(second);
    globalRenderer->renderFrame();
    // Now 3.0 seconds have passed with 2 frames, the one at 2.0 and this one. The rate uses the
    // time that really passed and not a fixed 2 seconds, which would give 1.0.
    EXPECT_EQ(globalRenderer->getFps(), float(2.0 / 3.0));
}

}  // namespace

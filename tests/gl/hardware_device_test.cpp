// The hardware device: without --device, D3DDEVTYPE_HAL is backed by the
// OpenGL driver when it renders on a GPU and by the fast rasterizer when it
// renders on the processor. The choice from the driver's facts as a table;
// then the real driver of this machine (a processor driver: llvmpipe, or
// whichever GALLIUM_DRIVER names) through the whole path, and a GPU's answer
// injected in its place.
#include <d3d9.h>
#include "device_choice.h"
#include "device_control.h"
#include "meter.h"
#include "options.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include "present_parameters.h"

#include <string>

namespace {

using velmora::DeviceKind;
using velmora::win32::GlDriverFacts;

GlDriverFacts driver(const std::string& renderer, const std::string& renderNode = "", bool software = false) {
    GlDriverFacts facts;
    facts.context = true;
    facts.renderer = renderer;
    facts.renderNode = renderNode;
    facts.softwareDevice = software;
    return facts;
}

TEST(HardwareDevice, ChosenFromTheDriversFacts) {
    GlDriverFacts none;
    none.error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
    const struct {
        GlDriverFacts facts;
        DeviceKind kind;
        const char* why;
    } cases[] = {
        {driver("llvmpipe (LLVM 15.0.6, 256 bits)"), DeviceKind::fast,
         "the OpenGL driver here is llvmpipe, which renders on the processor"},
        {driver("softpipe"), DeviceKind::fast, "the OpenGL driver here is softpipe, which renders on the processor"},
        {driver("zink (llvmpipe (LLVM 15.0.6, 256 bits))"), DeviceKind::fast,
         "the OpenGL driver here is zink on llvmpipe, which renders on the processor"},
        {driver("Software Rasterizer", "", true), DeviceKind::fast,
         "the OpenGL driver here is Software Rasterizer, which renders on the processor"},
        {none, DeviceKind::fast,
         "no OpenGL driver could be used here (EGL has no surfaceless platform (EGL_MESA_platform_surfaceless))"},
        {driver("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", "/dev/dri/renderD128"),
         DeviceKind::gl, "the OpenGL driver here is AMD Radeon RX 6600 on /dev/dri/renderD128, which renders on a GPU"},
        {driver("Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "/dev/dri/renderD129"), DeviceKind::gl,
         "the OpenGL driver here is Mesa Intel(R) UHD Graphics 620 on /dev/dri/renderD129, which renders on a GPU"},
        {driver("zink (NVIDIA GeForce RTX 3060)", "/dev/dri/renderD128"), DeviceKind::gl,
         "the OpenGL driver here is zink on NVIDIA GeForce RTX 3060 on /dev/dri/renderD128, which renders on a GPU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.renderer);
        const velmora::win32::DeviceChoice choice = velmora::win32::chooseHardwareDevice(c.facts);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.why, c.why);
        EXPECT_EQ(choice.needsOpenGlWindow(), c.kind == DeviceKind::gl);
    }
}

class HardwareDeviceOnThisMachine : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::useHeadlessWindows();
        velmora::resetWindowSystem();
        velmora::resetDeviceControls();
        velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
    }
    void TearDown() override { velmora::win32::useGlDriverFacts(std::nullopt); }

    // The device description a HAL device made now gives the frame meter.
    static std::string halDevice() {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = velmora::presentParameters(64, 48);
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        const std::string description = velmora::meterDevice();
        if (device) device->Release();
        d3d->Release();
        return description;
    }
};

// This machine's driver renders on the processor: the fast rasterizer, and
// the reason names the driver the probe found.
TEST_F(HardwareDeviceOnThisMachine, TheProcessorDriverHereGivesTheFastDevice) {
    const GlDriverFacts facts = velmora::win32::probeGlDriver();
    if (!facts.context) GTEST_SKIP() << "no OpenGL driver here: " << facts.error;
    EXPECT_TRUE(facts.renderNode.empty()) << "a GPU's render node on a machine tested without one";
    const velmora::win32::DeviceChoice choice = velmora::win32::halDeviceChoice();
    EXPECT_EQ(choice.kind, DeviceKind::fast) << facts.renderer;
    EXPECT_NE(choice.why.find("renders on the processor"), std::string::npos) << choice.why;
    const std::string name = facts.renderer.substr(0, facts.renderer.find(' '));
    EXPECT_NE(choice.why.find(name), std::string::npos) << choice.why;
    EXPECT_EQ(halDevice().rfind("fast, ", 0), 0u);
}

// A GPU's answer: the device draws with OpenGL (here the processor driver
// stands in for the GPU's, which the device cannot tell apart).
TEST_F(HardwareDeviceOnThisMachine, AGpusAnswerGivesTheOpenGlDevice) {
    if (!velmora::win32::probeGlDriver().context) GTEST_SKIP() << "no OpenGL driver here to draw with";
    velmora::win32::useGlDriverFacts(driver("AMD Radeon RX 6600 (navi23)", "/dev/dri/renderD128"));
    EXPECT_EQ(halDevice().rfind("gl, ", 0), 0u);
}

// --device chooses whatever the driver says.
TEST_F(HardwareDeviceOnThisMachine, TheOptionChoosesOverTheDriver) {
    velmora::win32::useGlDriverFacts(driver("AMD Radeon RX 6600 (navi23)", "/dev/dri/renderD128"));
    for (DeviceKind kind : {DeviceKind::fast, DeviceKind::ref, DeviceKind::null}) {
        velmora::mutablePlatformOptions().device = kind;
        const velmora::win32::DeviceChoice choice = velmora::win32::halDeviceChoice();
        EXPECT_EQ(choice.kind, kind);
        EXPECT_EQ(choice.why, "");
        EXPECT_EQ(halDevice().rfind(velmora::deviceKindName(kind), 0), 0u) << velmora::deviceKindName(kind);
    }
}

}  // namespace

// Which device backs D3DDEVTYPE_HAL, chosen once for the window system and the
// Direct3D object alike: what --device asks for, or without it the hardware
// device, which is the machine's OpenGL driver where that driver renders on a
// GPU and the fast rasterizer where it renders on the processor (llvmpipe,
// softpipe, zink on lavapipe...). The window system asks the choice what
// surface its windows need.
#pragma once

#include <velmora/platform.h>

#include <optional>
#include <string>

namespace velmora::win32 {

// What the OpenGL driver says about itself on the display a headless context
// is made on (gl_egl.cpp): the facts the hardware device is chosen by.
struct GlDriverFacts {
    bool context = false;         // an OpenGL 3.3 core context could be made
    std::string error;            // if not, why not
    std::string renderer;         // GL_RENDERER
    std::string renderNode;       // the EGL device's DRM render node, if EGL names one
    bool softwareDevice = false;  // EGL lists the device as software (EGL_MESA_device_software)
};

// Makes a context once, reads the facts and lets the context go again.
GlDriverFacts probeGlDriver();

struct DeviceChoice {
    DeviceKind kind = DeviceKind::fast;
    // Why, for the hardware device: "the OpenGL driver here is llvmpipe, which
    // renders on the processor". Empty when --device chose.
    std::string why;

    // The device draws with OpenGL on its window, which must be made for it.
    bool needsOpenGlWindow() const { return kind == DeviceKind::gl; }
};

// The hardware device as the driver's facts decide it.
DeviceChoice chooseHardwareDevice(const GlDriverFacts& facts);

// --device, or the hardware device from the facts of the driver, probed on
// first use and kept for the process.
DeviceChoice halDeviceChoice();

// Tests: the facts the hardware device is chosen by from now on instead of
// the probe's (a GPU's answer on a machine without one); none: the probe's.
void useGlDriverFacts(std::optional<GlDriverFacts> facts);

}  // namespace velmora::win32

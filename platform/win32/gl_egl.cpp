// The headless OpenGL context: EGL on the GPU's render node, or on Mesa's
// surfaceless platform where there is none; either needs neither a display
// server nor a window, and the context has no surface at all (the device
// draws into framebuffer objects). The probe of the driver for the choice of
// the hardware device makes its context on the same display.
#include "gl_context.h"

#include <velmora/platform.h>

#include "device_choice.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <string>

namespace velmora::win32 {
namespace {

// EGL_EXT_device_drm_render_node's name, newer than epoxy's headers here.
constexpr EGLint renderNodeFile = 0x3377;

std::string eglErrorText() {
    // The table is indexed by the distance from EGL_SUCCESS, so its order must follow the
    // consecutive EGL error codes: 0x3008 is entry 8, EGL_BAD_DISPLAY.
    static const char* const names[] = {"EGL_SUCCESS",        "EGL_NOT_INITIALIZED", "EGL_BAD_ACCESS",
                                        "EGL_BAD_ALLOC",      "EGL_BAD_ATTRIBUTE",   "EGL_BAD_CONFIG",
                                        "EGL_BAD_CONTEXT",    "EGL_BAD_CURRENT_SURFACE", "EGL_BAD_DISPLAY",
                                        "EGL_BAD_MATCH",      "EGL_BAD_NATIVE_PIXMAP", "EGL_BAD_NATIVE_WINDOW",
                                        "EGL_BAD_PARAMETER",  "EGL_BAD_SURFACE",     "EGL_CONTEXT_LOST"};
    // eglGetError reports on this thread's latest EGL call and resets the error, so it is read
    // once, before any other EGL call can replace it.
    const EGLint code = eglGetError();
    if (code >= EGL_SUCCESS && code < EGL_SUCCESS + EGLint(std::size(names))) return names[code - EGL_SUCCESS];
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04X", unsigned(code));
    return text;
}

// Owns the context but not the display. With no surface there is no framebuffer 0 to show, hence
// the zero size and the empty swap().
class SurfacelessContext final : public GlContext {
public:
    SurfacelessContext(EGLDisplay display, EGLContext context) : display(display), context(context) {}
    // The display stays initialised: other devices' contexts may use it.
    ~SurfacelessContext() override {
        // EGL puts off destroying a context that is still current, so it is unbound first; another
        // context that is current stays bound.
        if (isCurrent()) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    // Passing no surface for both drawing and reading relies on EGL_KHR_surfaceless_context, which
    // createSurfacelessGlContext checks before it makes a context.
    bool bind() override { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; }
    bool onWindow() const override { return false; }
    void windowSize(int& width, int& height) override { width = height = 0; }
    void swap() override {}

private:
    const EGLDisplay display;
    const EGLContext context;
};

// The display a headless context is made on: the GPU's, through its render
// node, where EGL lists a device that has one and is not software; else
// Mesa's surfaceless platform, which takes the driver that the environment
// (GALLIUM_DRIVER, LIBGL_ALWAYS_SOFTWARE) or the machine offers.
struct HeadlessDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string renderNode;
    bool softwareDevice = false;
};

// A device EGL lists with a render node and not as software, if any; and
// whether EGL lists a software device at all.
EGLDeviceEXT gpuDevice(std::string& renderNode, bool& softwareListed) {
    softwareListed = false;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device"))
        return EGL_NO_DEVICE_EXT;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(EGLint(std::size(devices)), devices, &count)) return EGL_NO_DEVICE_EXT;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS);
        const std::string listed = extensions ? extensions : "";
        if (listed.find("EGL_MESA_device_software") != std::string::npos) {
            softwareListed = true;
            continue;
        }
        if (listed.find("EGL_EXT_device_drm_render_node") == std::string::npos) continue;
        if (const char* node = eglQueryDeviceStringEXT(devices[i], renderNodeFile)) {
            renderNode = node;
            return devices[i];
        }
    }
    return EGL_NO_DEVICE_EXT;
}

bool openHeadlessDisplay(HeadlessDisplay& out, std::string& error) {
    // Without client extensions (no EGL at all, or an EGL 1.4 without
    // platforms) the query fails; epoxy would then abort on the calls below.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    if (EGLDeviceEXT device = gpuDevice(out.renderNode, out.softwareDevice); device != EGL_NO_DEVICE_EXT) {
        out.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        EGLint major = 0, minor = 0;
        if (out.display != EGL_NO_DISPLAY && eglInitialize(out.display, &major, &minor)) return true;
        out.renderNode.clear();
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    out.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (out.display == EGL_NO_DISPLAY) {
        error = "no EGL display on the surfaceless platform (" + eglErrorText() + ")";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(out.display, &major, &minor)) {
        error = "cannot initialise EGL on the surfaceless platform (" + eglErrorText() + ")";
        return false;
    }
    return true;
}

std::unique_ptr<SurfacelessContext> createContext(const HeadlessDisplay& headless, std::string& error) {
    const EGLDisplay display = headless.display;
    auto fail = [&](const std::string& what) {
        error = what + " (" + eglErrorText() + ")";
        return nullptr;
    };
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
        return fail("EGL cannot make a context current without a surface");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL offers no desktop OpenGL");
    // Surfaceless configurations offer pbuffers, not windows (the default).
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return fail("EGL has no configuration for desktop OpenGL");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("cannot make an OpenGL 3.3 core context with EGL");
    auto made = std::make_unique<SurfacelessContext>(display, context);
    if (!made->makeCurrent()) return fail("cannot make the OpenGL context current");
    return made;
}

}  // namespace

std::unique_ptr<GlContext> createSurfacelessGlContext(std::string& error) {
    HeadlessDisplay headless;
    if (!openHeadlessDisplay(headless, error)) return nullptr;
    return createContext(headless, error);
}

GlDriverFacts probeGlDriver() {
    GlDriverFacts facts;
    HeadlessDisplay headless;
    if (!openHeadlessDisplay(headless, facts.error)) return facts;
    facts.renderNode = headless.renderNode;
    // Only a software device listed and no GPU's: the display is the software one.
    facts.softwareDevice = headless.renderNode.empty() && headless.softwareDevice;
    if (std::unique_ptr<SurfacelessContext> context = createContext(headless, facts.error)) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        facts.renderer = renderer ? renderer : "";
        facts.context = true;
    }
    return facts;
}

void prepareGlDriver() {
    const PlatformOptions& options = platformOptions();
    if (options.threads <= 0) return;
    setenv("LP_NUM_THREADS", std::to_string(options.threads).c_str(), 0);
}

}  // namespace velmora::win32

// OpenGL contexts for the device on OpenGL (--device gl, or the hardware
// device on a GPU). The window system makes them: on an SDL window, a
// context on that window, shown by a buffer swap; headless, an EGL context
// on the GPU's render node or on Mesa's surfaceless platform, with no
// default framebuffer at all. Either way the device draws into framebuffer
// objects of its own and only copies a frame to the window to show it.
//
// A context is OpenGL 3.3 core, current on the thread that made it until
// another is made or made current; entry points come from libepoxy, which follows whichever
// of GLX or EGL made the current context.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace velmora::win32 {

class GlContext {
public:
    virtual ~GlContext();
    // Makes this the thread's current context unless it is; cheap when it
    // is (asking EGL which context is current costs microseconds, so the
    // contexts keep track themselves: every switch goes through here).
    // False when it cannot be any more (the window system has shut down).
    bool makeCurrent();
    // Whether framebuffer 0 is a window's, to be shown with swap().
    virtual bool onWindow() const = 0;
    // The size of framebuffer 0 in pixels (0 x 0 without a window).
    virtual void windowSize(int& width, int& height) = 0;
    // Shows framebuffer 0 at once, without waiting for vertical sync.
    virtual void swap() = 0;

protected:
    // Whether makeCurrent made this the current context last.
    bool isCurrent() const;
    // Makes the context current; false when it cannot be.
    virtual bool bind() = 0;
    // Whether the context made current last is still current: a window
    // system may take it away (SDL does when its window is destroyed).
    virtual bool stillBound() const { return true; }
};

// A context for the device of `window` (may be null): on that window when it
// is a real one, headless otherwise. Null after writing into `error` what
// failed, e.g. "no EGL display on the surfaceless platform".
std::unique_ptr<GlContext> createGlContext(HWND window, std::string& error);

// Headless: EGL on the GPU's render node, or on Mesa's surfaceless platform
// without one (gl_egl.cpp).
std::unique_ptr<GlContext> createSurfacelessGlContext(std::string& error);

// Settings the OpenGL driver reads when it loads, taken from the options:
// --threads N becomes llvmpipe's thread count unless LP_NUM_THREADS is set.
// Called before the first window or context is made (the probe of the
// driver included).
void prepareGlDriver();

}  // namespace velmora::win32

// The SDL2 backend: one real window per Win32 window. SDL's text input becomes
// WM_CHAR, its close request WM_CLOSE, its size changes WM_SIZE. Frames are
// shown through a streaming texture stretched over the client area, without
// waiting for vertical sync; F1 shows or hides the on-screen display over
// them (perf_hud.h). When the device draws with OpenGL, it does so with a
// context on the window and swaps its buffers itself; the display is then
// drawn into an image that the device blends over the frame before the swap.
#include "device_choice.h"
#include "perf_hud.h"
#include "window_system.h"

#include <velmora/platform.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::win32 {
namespace {

constexpr const char* dataKey = "velmora";

// The X server refused a request, which in this program means a window was
// destroyed under it (xdotool windowclose, a crashed window manager). Xlib's
// own handler would end the process without results; this one notes the
// error, and pumpEvents ends the run as a close does.
char xError[128];
bool xErrorSeen = false;

int onXError(Display* display, XErrorEvent* error) {
    if (!xErrorSeen)
        XGetErrorText(display, error->error_code, xError, sizeof xError);
    xErrorSeen = true;
    return 0;
}

// The connection to the X server broke (the server ended, or xdotool
// windowkill closed it). Xlib's handlers would end the process on the spot;
// these note it and return, after which Xlib fails every call on the display
// quietly. From then on nothing of SDL's video side is called, and
// pumpEvents ends the run as a close does: the frames are the device's, so
// the table, the files and the last frame are all still there.
bool xConnectionLost = false;

int onXConnectionLost(Display*) {
    xConnectionLost = true;
    return 0;
}

void onXConnectionExit(Display*, void*) { xConnectionLost = true; }

// SDL's video side can still be called: it is up and its display is there.
bool videoUsable() { return SDL_WasInit(SDL_INIT_VIDEO) && !xConnectionLost; }

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The on-screen display over a frame the device shows itself (OpenGL):
    // drawn by SDL's software renderer into an image of the window's size.
    SDL_Surface* overlay = nullptr;
    SDL_Renderer* overlayRenderer = nullptr;
};

void dropOverlay(SdlWindow& n) {
    if (n.overlayRenderer) SDL_DestroyRenderer(n.overlayRenderer);
    if (n.overlay) SDL_FreeSurface(n.overlay);
    n.overlayRenderer = nullptr;
    n.overlay = nullptr;
}

SdlWindow* native(const Window& w) { return static_cast<SdlWindow*>(w.native); }

// The window is looked up whenever it is needed: the device may outlive it
// (the last frame is read for the screenshot after the window has gone). The
// context then stays current on a hidden window of its own, until the
// window system shuts down, which takes every window and context with it.
class SdlGlContext final : public GlContext {
public:
    SdlGlContext(HWND window, SDL_GLContext context, SDL_Window* spare)
        : window(window), context(context), spare(spare) {}
    ~SdlGlContext() override {
        if (!videoUsable()) return;
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(spare);
    }
    bool bind() override {
        if (!videoUsable()) return false;
        SDL_Window* sdl = live();
        return SDL_GL_MakeCurrent(sdl ? sdl : spare, context) == 0;
    }
    // Asks SDL's record, not the X server: a context current when the
    // connection broke still reads back its last frame.
    bool stillBound() const override { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext() == context; }
    bool onWindow() const override { return true; }
    void windowSize(int& width, int& height) override {
        width = height = 0;
        if (SDL_Window* sdl = videoUsable() ? live() : nullptr) SDL_GL_GetDrawableSize(sdl, &width, &height);
    }
    void swap() override {
        if (SDL_Window* sdl = videoUsable() ? live() : nullptr) SDL_GL_SwapWindow(sdl);
    }

private:
    SDL_Window* live() const {
        const Window* w = findWindow(window);
        return w && w->native ? native(*w)->window : nullptr;
    }

    const HWND window;
    const SDL_GLContext context;
    SDL_Window* const spare;
};

Window* windowOf(Uint32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    return sdl ? windowFromNative(SDL_GetWindowData(sdl, dataKey)) : nullptr;
}

class SdlBackend final : public Backend {
public:
    ~SdlBackend() override {
        // SDL puts Xlib's own error handler back before it closes the display,
        // and that handler ends the process on an error still on its way (a
        // request on a window destroyed under us): take those in here first.
        // Without a connection there is nothing left to close.
        if (xConnectionLost)
            return;
        if (x11Display)
            XSync(x11Display, False);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool headless() const override { return false; }

    bool createWindow(Window& w, std::string& error) override {
        SDL_Window* sdl = SDL_CreateWindow(w.title.c_str(), w.x, w.y, std::max(w.clientWidth, 1),
                                           std::max(w.clientHeight, 1),
                                           SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                                               (halDeviceChoice().needsOpenGlWindow() ? SDL_WINDOW_OPENGL : 0));
        if (!sdl) {
            error = SDL_GetError();
            return false;
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!x11Display && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
            x11Display = info.info.x11.display;
            XSetIOErrorExitHandler(x11Display, onXConnectionExit, nullptr);
        }
        auto* n = new SdlWindow;
        n->window = sdl;
        SDL_SetWindowData(sdl, dataKey, n);
        w.native = n;
        return true;
    }

    void destroyWindow(Window& w) override {
        SdlWindow* n = native(w);
        if (!n)
            return;
        w.native = nullptr;
        if (!videoUsable()) {
            delete n;
            return;
        }
        if (n->texture)
            SDL_DestroyTexture(n->texture);
        if (n->renderer)
            SDL_DestroyRenderer(n->renderer);
        dropOverlay(*n);
        SDL_DestroyWindow(n->window);
        delete n;
    }

    void showWindow(Window& w) override {
        if (!videoUsable())
            return;
        SDL_Window* sdl = native(w)->window;
        if (!w.visible) {
            SDL_HideWindow(sdl);
            return;
        }
        SDL_ShowWindow(sdl);
        if (w.minimized)
            SDL_MinimizeWindow(sdl);
    }

    void setTitle(Window& w) override {
        if (videoUsable())
            SDL_SetWindowTitle(native(w)->window, w.title.c_str());
    }

    void setGeometry(Window& w) override {
        if (!videoUsable())
            return;
        SDL_Window* sdl = native(w)->window;
        FrameSize f = frameSize(w);
        // SDL places and sizes the client area; Win32 coordinates are the frame's.
        SDL_SetWindowPosition(sdl, w.x + f.left, w.y + f.top);
        SDL_SetWindowSize(sdl, std::max(w.clientWidth, 1), std::max(w.clientHeight, 1));
    }

    FrameSize frameSize(const Window& w) override {
        FrameSize f;
        if (w.native && videoUsable() &&
            SDL_GetWindowBordersSize(native(w)->window, &f.top, &f.left, &f.bottom, &f.right) != 0)
            f = FrameSize{};  // no window manager: no frame
        return f;
    }

    void pumpEvents() override {
        if (xConnectionLost) {
            if (!connectionLost) {
                connectionLost = true;
                std::fprintf(stderr, "velmora: lost the connection to the X server (DISPLAY=%s); ending the run\n",
                             x11Display ? DisplayString(x11Display) : "");
                if (HWND window = firstWindow())
                    sendMessage(window, WM_CLOSE, 0, 0);
            }
            return;
        }
        if (xErrorSeen && !windowLost) {
            windowLost = true;
            std::fprintf(stderr, "velmora: the window is gone (X error: %s); ending the run\n", xError);
            if (HWND window = firstWindow())
                sendMessage(window, WM_CLOSE, 0, 0);
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_TEXTINPUT)
                typed(e.text);
            else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F1 && !e.key.repeat)
                hud_.toggle();
            else if (e.type == SDL_WINDOWEVENT)
                windowEvent(e.window);
        }
    }

    void present(Window& w, const void* pixels, int width, int height, int pitch, const FrameStats& stats,
                 double presentedAt) override {
        hud_.frame(stats, presentedAt);
        if (!videoUsable())
            return;
        SdlWindow* n = native(w);
        if (!n->renderer) {
            n->renderer = SDL_CreateRenderer(n->window, -1, 0);
            if (!n->renderer)
                return;
        }
        if (!n->texture || n->textureWidth != width || n->textureHeight != height) {
            if (n->texture)
                SDL_DestroyTexture(n->texture);
            // RGB888 is laid out blue, green, red, unused in memory, like
            // A8R8G8B8 with its alpha ignored: the screen shows the colours
            // as they are, not blended by what blending left in the alpha.
            n->texture = SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
            n->textureWidth = width;
            n->textureHeight = height;
            if (!n->texture)
                return;
        }
        SDL_UpdateTexture(n->texture, nullptr, pixels, pitch);
        SDL_RenderCopy(n->renderer, n->texture, nullptr, nullptr);
        hud_.draw(n->renderer);
        SDL_RenderPresent(n->renderer);
    }

    void showFrame(Window& w, FrameSource& source, uint64_t ticket, const FrameStats& stats,
                   double presentedAt) override {
        hud_.frame(stats, presentedAt);
        SdlWindow* n = native(w);
        if (!hud_.shown()) {
            source.showFrame(ticket, nullptr);
            return;
        }
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(n->window, &width, &height);
        if (!n->overlay || n->overlay->w != width || n->overlay->h != height) {
            dropOverlay(*n);
            n->overlay = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
            n->overlayRenderer = n->overlay ? SDL_CreateSoftwareRenderer(n->overlay) : nullptr;
        }
        if (!n->overlayRenderer) {
            source.showFrame(ticket, nullptr);
            return;
        }
        // Blending onto transparent black leaves each colour multiplied by
        // its alpha, which is how the device blends the image over the frame.
        SDL_FillRect(n->overlay, nullptr, 0);
        SDL_Rect panel = hud_.draw(n->overlayRenderer);
        SDL_RenderFlush(n->overlayRenderer);
        const SDL_Rect whole{0, 0, n->overlay->w, n->overlay->h};
        if (!SDL_IntersectRect(&panel, &whole, &panel)) {
            source.showFrame(ticket, nullptr);
            return;
        }
        // Only the panel goes to the device.
        const auto* pixels = static_cast<const uint8_t*>(n->overlay->pixels) +
                             size_t(panel.y) * size_t(n->overlay->pitch) + size_t(panel.x) * 4;
        const Overlay overlay{pixels, panel.x, panel.y, panel.w, panel.h, n->overlay->pitch};
        source.showFrame(ticket, &overlay);
    }

    std::unique_ptr<GlContext> createGlContext(Window& w, std::string& error) override {
        if (!videoUsable()) {
            error = "the connection to the X server is lost";
            return nullptr;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* spare = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!spare) {
            error = std::string("cannot open a window for OpenGL: ") + SDL_GetError();
            return nullptr;
        }
        SDL_GLContext context = SDL_GL_CreateContext(native(w)->window);
        if (!context) {
            error = std::string("cannot make an OpenGL 3.3 core context on the window: ") + SDL_GetError();
            SDL_DestroyWindow(spare);
            return nullptr;
        }
        // The program asks for D3DPRESENT_INTERVAL_IMMEDIATE; a driver that
        // cannot turn vertical sync off still draws, only slower.
        SDL_GL_SetSwapInterval(0);
        auto made = std::make_unique<SdlGlContext>(w.handle, context, spare);
        // Made current by SDL already; this tells the other contexts.
        if (!made->makeCurrent()) {
            error = std::string("cannot make the OpenGL context current: ") + SDL_GetError();
            return nullptr;
        }
        return made;
    }

private:
    bool windowLost = false;
    bool connectionLost = false;  // and said so
    Display* x11Display = nullptr;
    PerfHud hud_{platformOptions().perfHud};

    static void typed(const SDL_TextInputEvent& e) {
        Window* w = windowOf(e.windowID);
        if (!w)
            return;
        // Only single-byte characters: the window procedure gets 8-bit text.
        for (const char* p = e.text; *p; ++p)
            if (static_cast<unsigned char>(*p) < 0x80)
                PostMessageA(w->handle, WM_CHAR, static_cast<unsigned char>(*p), 1);
    }

    void windowEvent(const SDL_WindowEvent& e) {
        Window* w = windowOf(e.windowID);
        if (!w)
            return;
        HWND handle = w->handle;
        switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE:
            sendMessage(handle, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Events may lag behind our own resizes; the window's current size is
            // what counts, so a stale event changes nothing.
            int width = 0, height = 0;
            SDL_GetWindowSize(native(*w)->window, &width, &height);
            notifyClientResized(handle, width, height);
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            notifyMinimized(handle, true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            notifyMinimized(handle, false);
            break;
        case SDL_WINDOWEVENT_MOVED: {
            FrameSize f = frameSize(*w);
            notifyMoved(handle, e.data1 - f.left, e.data2 - f.top);
            break;
        }
        default:
            break;
        }
    }
};

}  // namespace

std::unique_ptr<Backend> createSdlBackend(std::string& whyNot) {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const std::string display = variable("DISPLAY");
    const std::string waylandDisplay = variable("WAYLAND_DISPLAY");
    const bool x11 = !display.empty();
    const bool wayland = !waylandDisplay.empty();
    if (!x11 && !wayland) {
        whyNot = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    // Only the drivers of a real display: SDL would otherwise fall back to
    // its offscreen or dummy driver, a window nobody sees that never closes.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    // Ctrl+C should end the program as usual rather than become an SDL quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        whyNot = "cannot connect to " +
                 (x11 ? "DISPLAY=" + display : "WAYLAND_DISPLAY=" + waylandDisplay) + ": " +
                 SDL_GetError();
        return nullptr;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        whyNot = "SDL offers only its " + driver + " video driver";
        return nullptr;
    }
    if (driver == "x11") {
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onXConnectionLost);
    }
    SDL_StartTextInput();
    return std::make_unique<SdlBackend>();
}

bool displayLost() { return xConnectionLost; }

}  // namespace velmora::win32

// The SDL2 backend: one real window per Win32 window. SDL's text input becomes
// WM_CHAR, its close request WM_CLOSE, its size changes WM_SIZE. Frames are
// shown through a streaming texture stretched over the client area, without
// waiting for vertical sync; F1 shows or hides the on-screen display over
// them (perf_hud.h).
#include "perf_hud.h"
#include "window_system.h"

#include <velmora/platform.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace velmora::win32 {
namespace {

constexpr const char* dataKey = "velmora";

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
};

SdlWindow* native(const Window& w) { return static_cast<SdlWindow*>(w.native); }

Window* windowOf(Uint32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    return sdl ? windowFromNative(SDL_GetWindowData(sdl, dataKey)) : nullptr;
}

class SdlBackend final : public Backend {
public:
    ~SdlBackend() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    bool headless() const override { return false; }

    bool createWindow(Window& w) override {
        SDL_Window* sdl = SDL_CreateWindow(w.title.c_str(), w.x, w.y, std::max(w.clientWidth, 1),
                                           std::max(w.clientHeight, 1),
                                           SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!sdl) {
            std::fprintf(stderr, "velmora: cannot open a window: %s\n", SDL_GetError());
            return false;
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
        if (n->texture)
            SDL_DestroyTexture(n->texture);
        if (n->renderer)
            SDL_DestroyRenderer(n->renderer);
        SDL_DestroyWindow(n->window);
        delete n;
        w.native = nullptr;
    }

    void showWindow(Window& w) override {
        SDL_Window* sdl = native(w)->window;
        if (!w.visible) {
            SDL_HideWindow(sdl);
            return;
        }
        SDL_ShowWindow(sdl);
        if (w.minimized)
            SDL_MinimizeWindow(sdl);
    }

    void setTitle(Window& w) override { SDL_SetWindowTitle(native(w)->window, w.title.c_str()); }

    void setGeometry(Window& w) override {
        SDL_Window* sdl = native(w)->window;
        FrameSize f = frameSize(w);
        // SDL places and sizes the client area; Win32 coordinates are the frame's.
        SDL_SetWindowPosition(sdl, w.x + f.left, w.y + f.top);
        SDL_SetWindowSize(sdl, std::max(w.clientWidth, 1), std::max(w.clientHeight, 1));
    }

    FrameSize frameSize(const Window& w) override {
        FrameSize f;
        if (w.native &&
            SDL_GetWindowBordersSize(native(w)->window, &f.top, &f.left, &f.bottom, &f.right) != 0)
            f = FrameSize{};  // no window manager: no frame
        return f;
    }

    void pumpEvents() override {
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
        SdlWindow* n = native(w);
        if (!n->renderer) {
            n->renderer = SDL_CreateRenderer(n->window, -1, 0);
            if (!n->renderer)
                return;
        }
        if (!n->texture || n->textureWidth != width || n->textureHeight != height) {
            if (n->texture)
                SDL_DestroyTexture(n->texture);
            // ARGB8888 is laid out blue, green, red, alpha in memory, like A8R8G8B8.
            n->texture = SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_ARGB8888,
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

private:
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

std::unique_ptr<Backend> createSdlBackend() {
    // Ctrl+C should end the program as usual rather than become an SDL quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    SDL_StartTextInput();
    return std::make_unique<SdlBackend>();
}

}  // namespace velmora::win32

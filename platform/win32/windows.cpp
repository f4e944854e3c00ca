// Window classes, windows and the message queue: the Win32 functions of
// windows.h, on top of whichever backend (SDL or headless) is active.
//
// Sent messages call the window procedure at once, on the caller's stack;
// posted messages wait in one FIFO queue. PeekMessageA first lets the backend
// turn native events into messages, then hands out the oldest matching posted
// message, then a pending WM_QUIT, and only when nothing is waiting drives the
// script and the headless timeout, which may post or send something new.
#include "copy_text.h"
#include "window_control.h"
#include "window_system.h"

#include <velmora/platform.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace velmora::win32 {
namespace {

// Without a script a headless run closes its window after this long, so that
// it always ends; with one, this long after the script's last command.
constexpr double headlessTimeoutSeconds = 3.0;
// While frames are presented but none was measured yet (the meter measures
// the machine before its first setting, which takes seconds on a busy one),
// the timeout counts from the first measured frame, so that a run ends with
// figures; it waits at most this long for one, so that a run always ends.
constexpr double headlessWaitForMeasureSeconds = 60.0;

// What CW_USEDEFAULT stands for.
constexpr int defaultX = 100;
constexpr int defaultY = 100;
constexpr int defaultWidth = 640;
constexpr int defaultHeight = 480;

struct WindowClass {
    WNDPROC proc = nullptr;
};

struct System {
    std::unique_ptr<Backend> backend;
    bool forceHeadless = false;
    std::map<std::string, WindowClass> classes;
    // Keyed by handle value; handles count up and are never reused, so a stale
    // handle finds nothing instead of another window.
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    uintptr_t nextHandle = 0x100;
    ATOM nextAtom = 0xC000;
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
    bool failRegister = false;
    bool failCreate = false;
    bool timeoutArmed = false;
    int64_t timeoutAt = 0;
    int64_t timeoutLatest = 0;
    bool stopSent = false;
    std::string deviceFailure;
    bool failureSent = false;
    bool glContextsLost = false;
};

System& sys() {
    static System s;
    return s;
}

void runHeadless(const std::string& whyNot) {
    std::fprintf(stderr, "velmora: no usable display (%s); running headless\n", whyNot.c_str());
    sys().backend = createHeadlessBackend();
}

Backend& backend() {
    System& s = sys();
    if (!s.backend) {
        std::string whyNot;
        prepareGlDriver();
        if (s.forceHeadless)
            s.backend = createHeadlessBackend();
        else if (!(s.backend = createSdlBackend(whyNot)))
            runHeadless(whyNot);
    }
    return *s.backend;
}

// The pointer lasts only as long as the window. A window procedure may destroy it, so look the
// handle up again after sending a message.
Window* find(HWND handle) {
    auto it = sys().windows.find(reinterpret_cast<uintptr_t>(handle));
    return it == sys().windows.end() ? nullptr : it->second.get();
}

// Read through the Win32 function rather than a clock of its own, so the timeout follows the same
// counter the application sees.
int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t counterFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

int clampSize(int size) { return std::max(size, 0); }

// The native window for `w`, whose window rectangle is width x height. A
// display that opens but cannot make the program's first window (an OpenGL
// window on an X server without GLX) is as unusable as no display.
bool createNativeWindow(Window& w, int width, int height) {
    for (;;) {
        Backend& b = backend();
        FrameSize f = b.frameSize(w);
        w.clientWidth = clampSize(width - f.left - f.right);
        w.clientHeight = clampSize(height - f.top - f.bottom);
        std::string error;
        if (b.createWindow(w, error))
            return true;
        if (b.headless() || !sys().windows.empty()) {
            std::fprintf(stderr, "velmora: cannot open a window: %s\n", error.c_str());
            return false;
        }
        runHeadless("cannot open a window there: " + error);
    }
}

// Width goes in the low word and height in the high word: 640 x 480 gives 0x01E00280. A minimized
// window reports 0 x 0 while its record keeps the client size, which is reported again once it is
// restored.
LPARAM sizeParam(const Window& w) {
    if (w.minimized)
        return MAKELPARAM(0, 0);
    return MAKELPARAM(w.clientWidth, w.clientHeight);
}

// The procedure may destroy the window during this call, so callers do this last and don't touch w
// afterwards.
void sendSize(const Window& w) {
    sendMessage(w.handle, WM_SIZE, w.minimized ? SIZE_MINIMIZED : SIZE_RESTORED, sizeParam(w));
}

// A filter of 0 to 0 takes every message.
bool inRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
    return (!filter || m.hwnd == filter) && inRange(m.message, first, last);
}

// The headless timeout: armed once nothing else will end the run.
bool runHeadlessTimeout() {
    System& s = sys();
    if (!s.backend || !s.backend->headless() || s.windows.empty() || !scriptFinished())
        return false;
    int64_t now = counterNow();
    const auto ticks = [](double seconds) {
        return static_cast<int64_t>(seconds * static_cast<double>(counterFrequency()));
    };
    if (!s.timeoutArmed) {
        s.timeoutArmed = true;
        s.timeoutAt = now + ticks(headlessTimeoutSeconds);
        s.timeoutLatest = now + ticks(headlessWaitForMeasureSeconds);
        return false;
    }
    const bool waitingForMeasure = presentedFrameCount() > 0 && !meterMeasured();
    if (waitingForMeasure && now < s.timeoutLatest) {
        s.timeoutAt = std::max(s.timeoutAt, now + ticks(headlessTimeoutSeconds));
        return false;
    }
    if (!waitingForMeasure && now < s.timeoutAt)
        return false;
    s.timeoutArmed = false;
    sendMessage(firstWindow(), WM_CLOSE, 0, 0);
    return true;
}

// A device failure closes the window once, so that the run ends with what
// it measured until then.
bool runDeviceFailure() {
    System& s = sys();
    if (s.deviceFailure.empty() || s.failureSent || s.windows.empty())
        return false;
    s.failureSent = true;
    sendMessage(firstWindow(), WM_CLOSE, 0, 0);
    return true;
}

// A stop signal closes the window once, as the user would.
bool runStopSignal() {
    System& s = sys();
    // With no window yet the signal is not used up; it waits until there is one to close.
    if (!stopSignal() || s.stopSent || s.windows.empty())
        return false;
    s.stopSent = true;
    sendMessage(firstWindow(), WM_CLOSE, 0, 0);
    return true;
}

}  // namespace

Window* findWindow(HWND handle) { return find(handle); }

bool displayUsable(std::string& whyNot) {
    prepareGlDriver();
    std::unique_ptr<Backend> b = createSdlBackend(whyNot);
    if (!b)
        return false;
    Window w;
    w.clientWidth = w.clientHeight = 1;
    std::string error;
    if (!b->createWindow(w, error)) {
        whyNot = "cannot open a window there: " + error;
        return false;
    }
    b->destroyWindow(w);
    return true;
}

Backend& activeBackend() { return backend(); }

namespace {
// OpenGL binds a context per thread, so each thread keeps its own record.
thread_local const GlContext* currentGlContext = nullptr;
}

GlContext::~GlContext() {
    if (currentGlContext == this) currentGlContext = nullptr;
}

bool GlContext::isCurrent() const { return currentGlContext == this; }

bool GlContext::makeCurrent() {
    if (sys().glContextsLost) {
        currentGlContext = nullptr;
        return false;
    }
    if (currentGlContext == this && stillBound()) return true;
    currentGlContext = bind() ? this : nullptr;
    return currentGlContext == this;
}

// A handle that names no live window, null included, gets a context without a surface. That path
// doesn't choose a backend, so it has to prepare the driver itself.
std::unique_ptr<GlContext> createGlContext(HWND window, std::string& error) {
    if (Window* w = find(window)) return backend().createGlContext(*w, error);
    prepareGlDriver();
    return createSurfacelessGlContext(error);
}

LRESULT sendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = find(handle);
    if (!w || !w->proc)
        return 0;
    // The procedure may destroy the window; nothing of it is used afterwards.
    return w->proc(handle, message, wParam, lParam);
}

Window* windowFromNative(const void* native) {
    for (auto& [id, w] : sys().windows)
        if (w->native == native)
            return w.get();
    return nullptr;
}

void notifyClientResized(HWND handle, int width, int height) {
    Window* w = find(handle);
    if (!w)
        return;
    width = clampSize(width);
    height = clampSize(height);
    // An unchanged size sends nothing. MoveWindow and userResizeClient store the new size before
    // calling the backend, so a native event that echoes it ends here and WM_SIZE is not sent
    // twice.
    if (w->clientWidth == width && w->clientHeight == height)
        return;
    w->clientWidth = width;
    w->clientHeight = height;
    sendSize(*w);
}

void notifyMinimized(HWND handle, bool minimized) {
    Window* w = find(handle);
    if (!w || w->minimized == minimized)
        return;
    w->minimized = minimized;
    sendSize(*w);
}

void notifyMoved(HWND handle, int x, int y) {
    if (Window* w = find(handle)) {
        w->x = x;
        w->y = y;
    }
}

HWND firstWindow() {
    auto& windows = sys().windows;
    // The map is ordered by handle and handles only grow, so the first entry is the oldest window.
    return windows.empty() ? nullptr : windows.begin()->second->handle;
}

void shutdownWindowSystem() {
    // The reset needs the backend to close the native windows, so the backend goes last.
    resetWindowSystem();
    sys().backend.reset();
}

}  // namespace velmora::win32

using namespace velmora::win32;

namespace velmora {

void useHeadlessWindows() {
    System& s = sys();
    s.forceHeadless = true;
    // A native backend is dropped only when no window is left, since it owns their native side.
    // Otherwise it stays in use and the flag takes effect at the next choice.
    if (s.backend && !s.backend->headless() && s.windows.empty())
        s.backend.reset();
}

void resetWindowSystem() {
    System& s = sys();
    for (auto& [id, w] : s.windows)
        if (s.backend)
            s.backend->destroyWindow(*w);
    s.windows.clear();
    s.classes.clear();
    s.queue.clear();
    s.quitPending = false;
    s.quitCode = 0;
    s.failRegister = false;
    s.failCreate = false;
    s.timeoutArmed = false;
    s.stopSent = false;
    s.deviceFailure.clear();
    s.failureSent = false;
    s.glContextsLost = false;
    forgetScript();
    forgetFrames();
}

void failNextRegisterClass() { sys().failRegister = true; }
void failNextCreateWindow() { sys().failCreate = true; }
void loseGlContexts() { sys().glContextsLost = true; }

void reportDeviceFailure(const std::string& what) {
    System& s = sys();
    if (!s.deviceFailure.empty())
        return;
    s.deviceFailure = what.empty() ? "the device failed" : what;
    std::fprintf(stderr, "velmora: the device failed: %s; ending the run\n", s.deviceFailure.c_str());
}

const std::string& deviceFailure() { return sys().deviceFailure; }

void userResizeClient(HWND handle, int width, int height) {
    Window* w = find(handle);
    if (!w)
        return;
    w->clientWidth = clampSize(width);
    w->clientHeight = clampSize(height);
    backend().setGeometry(*w);
    sendSize(*w);
}

void userClose(HWND handle) { sendMessage(handle, WM_CLOSE, 0, 0); }

void userType(HWND handle, char c) {
    // The cast keeps characters above 127 positive: 0xE9 arrives as 0xE9, not sign-extended to the
    // full width of WPARAM.
    PostMessageA(handle, WM_CHAR, static_cast<unsigned char>(c), 1);
}

}  // namespace velmora

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    System& s = sys();
    if (s.failRegister) {
        s.failRegister = false;
        return 0;
    }
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName)
        return 0;
    if (!s.classes.emplace(wc->lpszClassName, WindowClass{wc->lpfnWndProc}).second)
        return 0;  // the class exists already
    return s.nextAtom++;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    System& s = sys();
    if (s.failCreate) {
        s.failCreate = false;
        return nullptr;
    }
    if (!className)
        return nullptr;
    auto cls = s.classes.find(className);
    if (cls == s.classes.end())
        return nullptr;

    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 0x10;
    w->proc = cls->second.proc;
    w->title = windowName ? windowName : "";
    if (x == CW_USEDEFAULT) {
        x = defaultX;
        y = defaultY;
    }
    if (width == CW_USEDEFAULT) {
        width = defaultWidth;
        height = defaultHeight;
    }
    w->x = x;
    w->y = y;
    if (!createNativeWindow(*w, width, height))
        return nullptr;

    HWND handle = w->handle;
    s.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(w));
    if (!sendMessage(handle, WM_NCCREATE, 0, 0) || sendMessage(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return find(handle) ? handle : nullptr;
}

BOOL WINAPI ShowWindow(HWND handle, int command) {
    Window* w = find(handle);
    if (!w)
        return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        w->visible = false;
        backend().showWindow(*w);
        return wasVisible;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->minimized = true;
        break;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        w->minimized = false;
        break;
    default:  // SW_SHOW and the rest keep the window's state
        break;
    }
    w->visible = true;
    backend().showWindow(*w);
    // Sent on every show, even at an unchanged size: creation sends no WM_SIZE, so this is how the
    // application learns its first client size.
    sendSize(*w);
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND handle) { return find(handle) ? TRUE : FALSE; }

BOOL WINAPI DestroyWindow(HWND handle) {
    Window* w = find(handle);
    if (!w || w->destroying)
        return FALSE;
    // Guards against a procedure that calls DestroyWindow again from WM_DESTROY. The window stays
    // in the map during both messages, so its handle still works there.
    w->destroying = true;
    sendMessage(handle, WM_DESTROY, 0, 0);
    sendMessage(handle, WM_NCDESTROY, 0, 0);
    System& s = sys();
    if ((w = find(handle))) {
        backend().destroyWindow(*w);
        s.windows.erase(reinterpret_cast<uintptr_t>(handle));
    }
    // Drops messages still waiting for the dead window. A quit posted from WM_DESTROY survives,
    // because it is a flag and not a queue entry.
    std::erase_if(s.queue, [handle](const MSG& m) { return m.hwnd == handle; });
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_SETTEXT:
        if (Window* w = find(handle)) {
            const char* text = reinterpret_cast<const char*>(lParam);
            w->title = text ? text : "";
            backend().setTitle(*w);
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

BOOL WINAPI GetClientRect(HWND handle, RECT* rect) {
    Window* w = find(handle);
    if (!w || !rect)
        return FALSE;
    rect->left = 0;
    rect->top = 0;
    rect->right = w->minimized ? 0 : w->clientWidth;
    rect->bottom = w->minimized ? 0 : w->clientHeight;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND handle, RECT* rect) {
    Window* w = find(handle);
    if (!w || !rect)
        return FALSE;
    FrameSize f = backend().frameSize(*w);
    rect->left = w->x;
    rect->top = w->y;
    // The reverse of the sum in CreateWindowExA: x 100, frame 8 and 8, client width 624 give a
    // right edge of 740.
    rect->right = w->x + f.left + w->clientWidth + f.right;
    rect->bottom = w->y + f.top + w->clientHeight + f.bottom;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
    Window* w = find(handle);
    if (!w)
        return FALSE;
    FrameSize f = backend().frameSize(*w);
    w->x = x;
    w->y = y;
    w->clientWidth = clampSize(width - f.left - f.right);
    w->clientHeight = clampSize(height - f.top - f.bottom);
    backend().setGeometry(*w);
    sendSize(*w);
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND handle, LPCSTR text) {
    if (!find(handle))
        return FALSE;
    // Sent as a message so that the procedure can handle or refuse it; the title changes only when
    // WM_SETTEXT reaches DefWindowProcA.
    return sendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND handle, LPSTR buffer, int size) {
    Window* w = find(handle);
    if (!w || !buffer || size <= 0)
        return 0;
    return static_cast<int>(velmora::copyText(buffer, static_cast<size_t>(size), w->title));
}

BOOL WINAPI PeekMessageA(MSG* out, HWND filter, UINT first, UINT last, UINT remove) {
    if (!out)
        return FALSE;
    System& s = sys();
    if (s.backend)
        s.backend->pumpEvents();
    for (;;) {
        auto it = std::find_if(s.queue.begin(), s.queue.end(),
                               [&](const MSG& m) { return matches(m, filter, first, last); });
        if (it != s.queue.end()) {
            *out = *it;
            if (remove & PM_REMOVE)
                s.queue.erase(it);
            return TRUE;
        }
        // WM_QUIT belongs to no window, so a window filter never takes it.
        if (s.quitPending && !filter && inRange(WM_QUIT, first, last)) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(s.quitCode);
            if (remove & PM_REMOVE)
                s.quitPending = false;
            return TRUE;
        }
        if (!runDeviceFailure() && !runStopSignal() && !runScript() && !runHeadlessTimeout())
            return FALSE;
    }
}

BOOL WINAPI TranslateMessage(const MSG*) {
    // Typed characters arrive as WM_CHAR already; there are no key messages to translate.
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* m) {
    // Messages without a window, WM_QUIT among them, have no procedure to go to.
    if (!m || !m->hwnd)
        return 0;
    return sendMessage(m->hwnd, m->message, m->wParam, m->lParam);
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null handle is accepted and queues a message for no window, which only a PeekMessageA
    // without a window filter returns.
    if (handle && !find(handle))
        return FALSE;
    MSG m{};
    m.hwnd = handle;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    sys().queue.push_back(m);
    return TRUE;
}

VOID WINAPI PostQuitMessage(int code) {
    sys().quitPending = true;
    sys().quitCode = code;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) {
    // The address serves only as a non-null handle, the same for every call; there is nothing
    // behind it to read or free.
    static char cursor;
    return reinterpret_cast<HCURSOR>(&cursor);
}

HGDIOBJ WINAPI GetStockObject(int) {
    static char object;
    return &object;
}

// A message box is a line on standard error in the program's one form of
// message; the caption, the box's title, is not part of the text.
int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) {
    std::fprintf(stderr, "velmora: %s\n", text ? text : "");
    std::fflush(stderr);
    // Answers at once as if OK had been pressed, so a run with nobody watching doesn't block.
    return IDOK;
}

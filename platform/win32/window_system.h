// The window system's inside: the window record, the backend interface that the
// SDL and headless backends fill, and the hooks between the Win32 functions,
// the backends, the script runner and main(). Not seen by the application.
#pragma once

#include "gl_context.h"
#include "meter.h"
#include "options.h"
#include "present.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::win32 {

// Thickness of a window's frame around its client area, in pixels.
struct FrameSize {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Window {
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    std::string title;
    int x = 0;  // top-left corner of the window rectangle
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool visible = false;
    bool minimized = false;
    bool destroying = false;
    void* native = nullptr;  // owned by the backend
};

// One per process. A backend owns the native side of every window and turns
// native events into calls of the notify* functions below.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool headless() const = 0;
    // Creates the native window for `window` (hidden). May correct x and y.
    // False with the reason in `error`.
    virtual bool createWindow(Window& window, std::string& error) = 0;
    virtual void destroyWindow(Window& window) = 0;
    virtual void showWindow(Window& window) = 0;  // follows visible/minimized
    virtual void setTitle(Window& window) = 0;
    virtual void setGeometry(Window& window) = 0;  // follows x, y and client size
    virtual FrameSize frameSize(const Window& window) = 0;
    virtual void pumpEvents() = 0;
    // Shows a frame; `stats` and `presentedAt` are its Present's, for the
    // on-screen display.
    virtual void present(Window& window, const void* pixels, int width, int height, int pitch,
                         const FrameStats& stats, double presentedAt) = 0;
    // Shows a frame that the device keeps (OpenGL, on a context on the
    // window): the backend draws what goes over it and the source shows both.
    virtual void showFrame(Window& window, FrameSource& source, uint64_t ticket, const FrameStats& stats,
                           double presentedAt) = 0;
    // An OpenGL context for the device drawing into `window`; null after
    // naming in `error` what failed.
    virtual std::unique_ptr<GlContext> createGlContext(Window& window, std::string& error) = 0;
};

std::unique_ptr<Backend> createHeadlessBackend();
// Null when no display can be opened, with the reason in `whyNot`.
std::unique_ptr<Backend> createSdlBackend(std::string& whyNot);

// Whether a run would get its window: the display opens and makes a hidden
// window as the program's would be. False with the reason in `whyNot`.
bool displayUsable(std::string& whyNot);

// Null for a handle that names no live window.
Window* findWindow(HWND handle);
// The backend in use, chosen on first use: SDL when a display can be opened
// and headless windows were not asked for, headless otherwise.
Backend& activeBackend();

// From the backends: what the user did to a native window.
Window* windowFromNative(const void* native);
void notifyClientResized(HWND window, int width, int height);
void notifyMinimized(HWND window, bool minimized);
void notifyMoved(HWND window, int x, int y);

// The window the script and the headless timeout act on: the oldest live one.
HWND firstWindow();
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Script (script.cpp): loads and parses the whole file; on failure `error`
// names the file, the line and the fault.
bool loadScript(const std::string& path, std::string& error);
// Runs the script's due commands; true when it posted or sent a message.
bool runScript();
bool scriptFinished();
// The settings a run of the script measures: its start and every key press
// that a wait or frames command follows.
int scriptSettingCount();
// The files the script's screenshot commands write, in its order.
std::vector<NamedOutput> scriptOutputs();
// A script command failed (a screenshot could not be written).
bool scriptFailed();
// The runs of the script that were begun: --repeat's count, or fewer after a
// stop; 1 without a script.
int scriptRunsBegun();
void forgetScript();

// Frames (present.cpp).
void forgetFrames();

// Stop signals (stop_signals.cpp): main() installs the handlers; stopSignal()
// is the first of SIGINT, SIGTERM and SIGHUP received, 0 before any; later
// ones change nothing.
void catchStopSignals();
int stopSignal();

// The connection to the display was lost during the run, which then ended
// as a close does.
bool displayLost();

// Closes every native window and the backend; main() calls it at the end.
void shutdownWindowSystem();

}  // namespace velmora::win32

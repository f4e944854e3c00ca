// Controls of the window system for tests: they stand in for the user (resizing,
// closing, typing), for the clock (a performance counter that moves only when
// told) and for failures the real system could report. Programs never call them.
#pragma once

#include <windows.h>
#include "present.h"

#include <cstdint>
#include <vector>

namespace velmora {

// Windows become plain records even when a display is available.
void useHeadlessWindows();

// Forgets every window class, window, queued message, pending quit, failure
// injection, script and presented frame, so that each test starts afresh.
// Native windows are closed without sending messages.
void resetWindowSystem();

// The next RegisterClassA / CreateWindowExA fails (returns 0 / null) once.
void failNextRegisterClass();
void failNextCreateWindow();

// Every OpenGL context can no longer be made current, as when the window
// system has taken them.
void loseGlContexts();

// As if the user dragged the frame until the client area is width x height:
// the window rectangle follows and WM_SIZE is sent.
void userResizeClient(HWND window, int width, int height);

// As if the user pressed the close button: WM_CLOSE is sent.
void userClose(HWND window);

// As if the user typed c: WM_CHAR is posted.
void userType(HWND window, char c);

// The performance counter reports `frequency` ticks a second and moves only by
// advancePerformanceCounter; useRealPerformanceCounter returns to the clock.
void useManualPerformanceCounter(int64_t frequency);
void advancePerformanceCounter(int64_t ticks);
void useRealPerformanceCounter();

// Frames handed to presentFrame since the last reset.
int presentedFrameCount();

// The last of them as it was handed over (empty before the first).
struct PresentedFrame {
    PresentInfo info;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // tight rows, 0xAARRGGBB; empty when they could not be read
};
const PresentedFrame& lastPresentedFrame();

// Writes the last presented frame as an opaque 8-bit RGBA PNG (every alpha
// 255, as the window shows it), whole or not at all. On failure (no frame
// yet, file not writable) prints a message naming the file and the reason
// and returns false; an existing file is then left as it was.
bool writeLastFrame(const char* pngPath);

}  // namespace velmora

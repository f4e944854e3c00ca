// The main window's shared state: its size, title and the start-up failure.
#include "main_window.h"

#include <cstdint>

namespace {
bool startupFailure = false;
}  // namespace

HWND mainWindow = nullptr;
RECT currentClientRect = {};
int logicalWidth = 1;
int logicalHeight = 1;

void failStartup(const char* message) {
    startupFailure = true;
    MessageBoxA(mainWindow, message, windowClassName, MB_OK | MB_ICONERROR);
}

bool startupFailed() { return startupFailure; }

void setWindowTitle(const char* text) { SetWindowTextA(mainWindow, text); }

void setClientSize(int width, int height) {
    RECT clientRect;
    RECT windowRect;
    GetClientRect(mainWindow, &clientRect);
    GetWindowRect(mainWindow, &windowRect);
    // Grow or shrink the window by what the client area lacks; the frame
    // keeps its size and the top-left corner stays put.
    windowRect.right += width - (clientRect.right - clientRect.left);
    windowRect.bottom += height - (clientRect.bottom - clientRect.top);
    MoveWindow(mainWindow, windowRect.left, windowRect.top, windowRect.right - windowRect.left,
               windowRect.bottom - windowRect.top, TRUE);
    GetClientRect(mainWindow, &currentClientRect);
    logicalWidth = width;
    logicalHeight = height;
}

namespace {

// Signed 32-bit arithmetic: the product first (wrapping in two's complement
// rather than overflowing into undefined behaviour), then the division
// truncating toward zero, then the subtraction.
int toLogical(int coordinate, int logicalSize, LONG low, LONG high) {
    // The client rectangle has low = 0, so high is its extent; an empty
    // (for example minimised) client area would divide by zero.
    if (high == 0 || high == low) {
        return 0;
    }
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(coordinate) *
                                                 static_cast<uint32_t>(logicalSize));
    return product / high - low;
}

}  // namespace

int toLogicalX(int x) { return toLogical(x, logicalWidth, currentClientRect.left, currentClientRect.right); }

int toLogicalY(int y) { return toLogical(y, logicalHeight, currentClientRect.top, currentClientRect.bottom); }

// The program's one main window, as everything that runs in it shares it:
// its handle, its client area and the logical size last set with
// setClientSize, the mapping of client-area coordinates onto that size, its
// title, and the report of a start-up failure.
//
// The shell (shell.h) creates the window and runs its message loop; the
// renderer creates its device on it and sizes it, and the benchmark titles it.
// This sits below all of them, so that none of them has to call up into the
// shell for the window.
#pragma once

#include <windows.h>

// The window class name, the window's first title and the caption of the
// failure message box.
inline constexpr char windowClassName[] = "Velmora";

extern HWND mainWindow;
extern RECT currentClientRect;
extern int logicalWidth;
extern int logicalHeight;

void setWindowTitle(const char* text);
// Resizes mainWindow so that its client area is exactly width x height and
// records that as the logical size.
void setClientSize(int width, int height);

// Client-area coordinate to logical coordinate; 0 while the client area is empty.
int toLogicalX(int x);
int toLogicalY(int y);

// Reports a start-up failure (shown with MessageBoxA) and makes WinMain
// return 1 once runBenchmark is back.
void failStartup(const char* message);
bool startupFailed();

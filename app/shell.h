// The application shell: the entry point, the one main window, the message
// loop that renders a frame whenever no message waits, and the mapping of
// client-area coordinates onto the logical size last set with setClientSize.
#pragma once

#include <windows.h>

#include "timer.h"

extern HWND mainWindow;
extern MSG msg;
extern RECT currentClientRect;
extern int logicalWidth;
extern int logicalHeight;
extern bool messageLoopStarted;
extern Timer appTimer;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void setWindowTitle(const char* text);
// Resizes mainWindow so that its client area is exactly width x height and
// records that as the logical size.
void setClientSize(int width, int height);
// Pumps messages and renders frames through the global renderer until WM_QUIT.
void runMessageLoop();
Timer& getTimer();

// Client-area coordinate to logical coordinate; 0 while the client area is empty.
int toLogicalX(int x);
int toLogicalY(int y);

// Reports a start-up failure (shown with MessageBoxA) and makes WinMain
// return 1 once runBenchmark is back.
void failStartup(const char* message);
bool startupFailed();

// The benchmark scene (app/benchmark.cpp) that the shell hands control to.
void runBenchmark();
void onKey(unsigned char key);

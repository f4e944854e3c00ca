// The application shell: the entry point, which makes the main window
// (main_window.h) and hands control to the benchmark, the window procedure,
// and the message loop that renders a frame whenever no message waits.
#pragma once

#include <windows.h>

#include "main_window.h"
#include "timer.h"

extern MSG msg;
extern bool messageLoopStarted;
extern Timer appTimer;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Pumps messages and renders frames through the global renderer until WM_QUIT.
void runMessageLoop();
Timer& getTimer();

// The benchmark scene (app/benchmark.cpp) that the shell hands control to.
void runBenchmark();
void onKey(unsigned char key);

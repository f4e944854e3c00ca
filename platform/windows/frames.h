// The Windows layer's inside, between the device hooks and main(): what
// happens when the application presents a frame, and the end of the run.
// Direct3D's interfaces are seen in their C form (a table of function
// pointers in every object), which is what the hooks patch; every file of
// this layer that touches them includes this header first.
#pragma once

#define CINTERFACE
#define COBJMACROS
#include <d3d9.h>

#include "meter.h"

namespace velmora::windows {

// Called by the Present hook before the frame goes to the screen, with the
// device, the window it presents into and what the device drew since the
// last Present: the frame meter, the script and the screenshots act here.
void presenting(IDirect3DDevice9* device, HWND window, const FrameStats& stats);

// The device in use and the adapter it runs on (its description names it
// to the frame meter); called by the CreateDevice hook.
void deviceCreated(IDirect3DDevice9* device, HWND window, const char* adapterDescription);

// After WinMain: writes the --screenshot file; false after a message.
bool writeFinalScreenshot();

// Lets go of the copies of the back buffer, so that the application's own
// Release of the device is its last.
void releaseFrames();

// Console control (console_control.cpp, behind win32::catchStopSignals and
// win32::stopSignal): at every Present, asks the window to close once a stop
// was received; and main() says when everything is written, which a closed
// console waits for.
void closeWindowIfStopped();
void stopEventsFinished();

}  // namespace velmora::windows

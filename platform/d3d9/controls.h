// The process-wide switches behind device_control.h, as the device
// and the Direct3D object consult them.
#pragma once

#include "device_control.h"
#include "meter.h"

#include <string>
#include <vector>

namespace velmora::d3d9 {

// What Direct3DCreate9 returns: a new Direct3D object, or null for another
// SDK version or a pending failure.
IDirect3D9* createDirect3D(UINT SDKVersion);
// The adapter descriptions a new Direct3D object lists.
std::vector<std::string> adapterDescriptions();
// Consumes a pending failure; true when the call must fail.
bool takeDirect3DCreateFailure();
bool takeHardwareVertexProcessingFailure();
// False when buffer creation is set to fail.
bool takeBufferCreation();
void setLastFrameStats(const FrameStats& stats);

// Set by observeDraws; read on every draw, hence a plain variable.
extern DrawObserver drawObserver;
extern void* drawObserverContext;
// Set by alterFrames; read on every frame.
extern FrameAlteration frameAlteration;

}  // namespace velmora::d3d9

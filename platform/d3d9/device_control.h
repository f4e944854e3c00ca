// Controls of the software Direct3D 9 device for tests: the adapter list, the
// failures a real driver could report, a leak count, what the last Present
// saw, and a device that draws wrong. Programs never call them.
#pragma once

#include "meter.h"
#include "rasterizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// Direct3D objects made from now on list these adapters (plus the PerfHUD
// one under --perfhud) instead of the one default adapter.
void setAdapterDescriptions(std::vector<std::string> descriptions);

// Default adapters, no failure pending, statistics of the last frame zeroed.
void resetDeviceControls();

// The next Direct3DCreate9 returns null.
void failNextDirect3DCreate();

// The next CreateDevice with D3DCREATE_HARDWARE_VERTEXPROCESSING fails.
void failNextHardwareVertexProcessing();

// After `successes` more buffers have been created, every CreateVertexBuffer
// and CreateIndexBuffer fails until resetDeviceControls.
void failBufferCreationAfter(int successes);

// IDirect3D9, device, buffer and texture objects not yet freed.
int liveDirect3DObjects();

// What the device saw between the last two Presents.
FrameStats lastFrameStats();

// Every draw any device hands to its rasterizer from now on is shown to
// `observe` first, with `context` (for tools that record a frame's calls);
// null stops it. resetDeviceControls does not.
using DrawObserver = void (*)(const d3d9::DrawCommand& command, void* context);
void observeDraws(DrawObserver observe, void* context);

// Every frame a device drew in memory (any device but the OpenGL one) is
// handed to `alter` before the window system takes it, with the window's
// title and the pixels (0xAARRGGBB, rows of `width`) to change: a device
// that draws wrong, for tests of what checks the frames. Null stops it;
// resetDeviceControls does not.
using FrameAlteration = void (*)(const char* title, uint32_t* pixels, int width, int height);
void alterFrames(FrameAlteration alter);

}  // namespace velmora

// Which rasterizer backs a device. The fast and OpenGL rasterizers plug in here.
#include "device.h"

#include "fast_rasterizer.h"
#include "gl_rasterizer.h"
#include "immediate.h"

#include <velmora/platform.h>

namespace velmora::d3d9 {

// Turns the platform options into a Backing and a Backing into a Rasterizer. halBacking compares
// the device option with three exact strings, and other text leaves the rasterizer at Backing's
// default. createRasterizer then switches on that choice, and its OpenGL branch throws with the
// reported error when it gets no rasterizer back.
Backing halBacking() {
    const PlatformOptions& options = platformOptions();
    Backing backing;
    backing.threads = options.threads;
    if (options.device == "ref") backing.rasterizer = Backing::reference;
    if (options.device == "null") backing.rasterizer = Backing::null;
    if (options.device == "gl") backing.rasterizer = Backing::gl;
    return backing;
}

std::unique_ptr<Rasterizer> createRasterizer(const Backing& backing, const RenderTarget& target, HWND window,
                                             int backBuffers) {
    switch (backing.rasterizer) {
    case Backing::fast: return fast::createFastRasterizer(target, backing.threads);
    case Backing::gl: {
        std::string error;
        std::unique_ptr<Rasterizer> rasterizer = gl::createGlRasterizer(target, window, backBuffers, error);
        if (!rasterizer) throw RasterizerUnavailable("no OpenGL device: " + error);
        return rasterizer;
    }
    case Backing::null: return createNullRasterizer(target);
    // Leaves the switch, so the reference rasterizer also serves a value that matches no case.
    case Backing::reference: break;
    }
    return createReferenceRasterizer(target);
}

}  // namespace velmora::d3d9

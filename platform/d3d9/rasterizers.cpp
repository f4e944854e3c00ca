// Which rasterizer backs a device. The fast and OpenGL rasterizers plug in here.
#include "device.h"

#include "device_choice.h"

#include "fast_rasterizer.h"
#include "gl_rasterizer.h"
#include "immediate.h"

#include <velmora/platform.h>

namespace velmora::d3d9 {

// The thread count is taken from the platform options whatever kind is chosen; of the cases in
// createRasterizer only the fast one passes it on.
Backing halBacking() {
    const win32::DeviceChoice choice = win32::halDeviceChoice();
    return {choice.kind, platformOptions().threads, choice.why};
}

std::unique_ptr<Rasterizer> createRasterizer(const Backing& backing, const RenderTarget& target, HWND window,
                                             int backBuffers) {
    switch (backing.kind) {
    case DeviceKind::fast: return fast::createFastRasterizer(target, backing.threads);
    case DeviceKind::gl: {
        std::string error;
        std::unique_ptr<Rasterizer> rasterizer = gl::createGlRasterizer(target, window, backBuffers, error);
        // A null result becomes an exception carrying the text left in `error`, so this case never
        // returns a null rasterizer to its caller.
        if (!rasterizer) throw RasterizerUnavailable("no OpenGL device: " + error);
        return rasterizer;
    }
    case DeviceKind::null: return createNullRasterizer(target);
    // Leaves the switch for the return below it, which also serves a kind that matches no case.
    case DeviceKind::ref: break;
    }
    return createReferenceRasterizer(target);
}

}  // namespace velmora::d3d9

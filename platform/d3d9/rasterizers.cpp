// Which rasterizer backs a device. The fast rasterizer plugs in here.
#include "platform/d3d9/rasterizer.h"

#include "platform/d3d9/fast/fast_rasterizer.h"
#include "platform/d3d9/gl/gl_rasterizer.h"

#include <velmora/platform.h>

namespace velmora::d3d9 {

std::unique_ptr<Rasterizer> createRasterizer(D3DDEVTYPE type, const RenderTarget& target, HWND window,
                                             int backBuffers) {
    if (type == D3DDEVTYPE_HAL && platformOptions().device == "null") return createNullRasterizer(target);
    if (type == D3DDEVTYPE_HAL && platformOptions().device == "fast")
        return fast::createFastRasterizer(target, platformOptions().threads);
    if (type == D3DDEVTYPE_HAL && platformOptions().device == "gl") {
        std::string error;
        std::unique_ptr<Rasterizer> rasterizer = gl::createGlRasterizer(target, window, backBuffers, error);
        if (!rasterizer) throw RasterizerUnavailable("no OpenGL device: " + error);
        return rasterizer;
    }
    return createReferenceRasterizer(target);
}

}  // namespace velmora::d3d9

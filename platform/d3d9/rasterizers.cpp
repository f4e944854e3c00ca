// Which rasterizer backs a device. The fast rasterizer plugs in here.
#include "platform/d3d9/rasterizer.h"

#include <velmora/platform.h>

namespace velmora::d3d9 {

std::unique_ptr<Rasterizer> createRasterizer(D3DDEVTYPE type, const RenderTarget& target) {
    if (type == D3DDEVTYPE_HAL && platformOptions().device == "null") return createNullRasterizer();
    // Until the fast rasterizer exists, "fast" is served by the reference one.
    return createReferenceRasterizer(target);
}

}  // namespace velmora::d3d9

// Which rasterizer backs a device. The fast rasterizer plugs in here.
#include "device.h"

#include "fast_rasterizer.h"
#include "immediate.h"

#include <velmora/platform.h>

namespace velmora::d3d9 {

Backing halBacking() {
    const PlatformOptions& options = platformOptions();
    Backing backing;
    backing.threads = options.threads;
    if (options.device == "ref") backing.rasterizer = Backing::reference;
    if (options.device == "null") backing.rasterizer = Backing::null;
    return backing;
}

std::unique_ptr<Rasterizer> createRasterizer(const Backing& backing, const RenderTarget& target) {
    switch (backing.rasterizer) {
    case Backing::fast: return fast::createFastRasterizer(target, backing.threads);
    case Backing::null: return createNullRasterizer(target);
    case Backing::reference: break;
    }
    return createReferenceRasterizer(target);
}

}  // namespace velmora::d3d9

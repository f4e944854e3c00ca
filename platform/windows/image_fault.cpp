// Windows' D3DX answers a file it cannot load with an HRESULT alone, so there
// is no reason to give beyond it: callers then say that D3DX could not load
// the file.
#include <velmora/image_fault.h>

namespace velmora {

const std::string& lastImageFileFault() {
    static const std::string unknown;
    return unknown;
}

}  // namespace velmora

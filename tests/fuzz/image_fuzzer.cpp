// libFuzzer target for the image loader: any bytes as a PNG file, read and,
// when they decode, stretched and halved down to 1 x 1 as the texture loader
// does. The input lives in a memory file, so nothing is written to disk.
#include "fuzz_file.h"
#include "image.h"

#include <cstddef>
#include <cstdint>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velmora::fuzz::MemoryFile file(data, size);
    velmora::d3dx::Image image;
    if (velmora::d3dx::readImageFile(file.path().c_str(), image) != D3D_OK) return 0;
    image = velmora::d3dx::resampleToPowerOfTwo(std::move(image));
    while (image.width > 1 || image.height > 1) image = velmora::d3dx::halveImage(image);
    return 0;
}

// Linked into the test build velmora_wrong_pixel beside the program's own
// libraries: before main runs, every device that draws in memory is made to
// get one pixel wrong in the setting wrong_pixel.h names.
#include "wrong_pixel.h"

#include "device_control.h"

#include <cstring>

namespace {

namespace wrong = velmora::test::wrong_pixel;

void drawOnePixelWrong(const char* title, uint32_t* pixels, int width, int height) {
    if (wrong::x < width && wrong::y < height && std::strstr(title, wrong::title))
        pixels[size_t(wrong::y) * size_t(width) + wrong::x] ^= wrong::flippedBits;
}

[[maybe_unused]] const bool installed = (velmora::alterFrames(drawOnePixelWrong), true);

}  // namespace

// Writes what the X server shows of a window as a PNG: the window with the id
// argv[1] (as xdotool prints it), read back with XGetImage, through the same
// PNG writer as the program's screenshots, so that a screenshot of the same
// pixels is the same file byte for byte.
//   x11_capture WINDOW-ID OUTPUT.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "output.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The byte of `pixel` under `mask`, for the 8-bit channels of a TrueColor visual.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return static_cast<uint8_t>((pixel >> shift) & mask);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_capture WINDOW-ID OUTPUT.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_capture: cannot open the display\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes))
        image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "x11_capture: cannot read window %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    std::vector<uint8_t> rgba;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgba.insert(rgba.end(), {channel(p, image->red_mask), channel(p, image->green_mask),
                                     channel(p, image->blue_mask), 255});
        }
    std::string error;
    const bool ok = velmora::writePngFile(argv[2], rgba.data(), image->width, image->height, error);
    if (!ok)
        std::fprintf(stderr, "x11_capture: %s: %s\n", argv[2], error.c_str());
    XDestroyImage(image);
    XCloseDisplay(display);
    return ok ? 0 : 1;
}

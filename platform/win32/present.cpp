// Frames from the device: shown by the backend, counted, kept for screenshots
// and handed to the frame meter with the window's title.
#include "window_system.h"

#include <velmora/meter.h>
#include <velmora/platform.h>
#include <velmora/window_control.h>

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

struct LastFrame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgra;  // tightly packed rows
    int count = 0;
};

LastFrame& lastFrame() {
    static LastFrame f;
    return f;
}

void keep(const void* pixels, int width, int height, int pitch) {
    LastFrame& f = lastFrame();
    f.width = width;
    f.height = height;
    size_t row = static_cast<size_t>(width) * 4;
    f.bgra.resize(row * static_cast<size_t>(height));
    const auto* src = static_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(f.bgra.data() + row * y, src + static_cast<ptrdiff_t>(pitch) * y, row);
}

bool encodePng(std::FILE* file, const LastFrame& f, std::string& error) {
    std::vector<unsigned char> rgba(f.bgra.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 0] = f.bgra[i + 2];
        rgba[i + 1] = f.bgra[i + 1];
        rgba[i + 2] = f.bgra[i + 0];
        rgba[i + 3] = f.bgra[i + 3];
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(f.width);
    ihdr.height = static_cast<uint32_t>(f.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_png_file(ctx, file);
    if (rc == 0)
        rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0)
        rc = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0)
        error = spng_strerror(rc);
    spng_ctx_free(ctx);
    return rc == 0;
}

}  // namespace

void presentFrame(HWND window, const void* pixels, int width, int height, int pitch,
                  const FrameStats& stats) {
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4)
        return;
    keep(pixels, width, height, pitch);
    ++lastFrame().count;
    win32::Window* w = win32::findWindow(window);
    if (w)
        win32::activeBackend().present(*w, pixels, width, height, pitch);
    meterFrame(stats, w ? w->title.c_str() : "");
}

int presentedFrameCount() { return lastFrame().count; }

bool writeLastFrame(const char* pngPath) {
    const char* path = pngPath ? pngPath : "";
    const LastFrame& f = lastFrame();
    if (f.count == 0) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": no frame has been presented\n", path);
        return false;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": %s\n", path, std::strerror(errno));
        return false;
    }
    std::string error;
    bool ok = encodePng(file, f, error);
    if (std::fclose(file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(path);
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": %s\n", path, error.c_str());
    }
    return ok;
}

}  // namespace velmora

namespace velmora::win32 {

void forgetFrames() { lastFrame() = LastFrame{}; }

}  // namespace velmora::win32

// Frames from the device: shown by the backend, counted, kept for screenshots
// and handed to the frame meter with the title and time of their Present.
#include "present.h"

#include "meter.h"
#include "window_control.h"
#include "window_system.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

struct LastFrame : PresentedFrame {
    int count = 0;
};

LastFrame& lastFrame() {
    static LastFrame f;
    return f;
}

struct Pending {
    PendingFrames deliver;
    void* context;
};

// Never destroyed: a device released during the process's own teardown still
// takes itself off the list.
std::vector<Pending>& pendingFrames() {
    static auto* p = new std::vector<Pending>;
    return *p;
}

bool encodePng(std::FILE* file, const LastFrame& f, std::string& error) {
    std::vector<unsigned char> rgba(f.pixels.size() * 4);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const uint32_t p = f.pixels[i];  // 0xAARRGGBB
        rgba[4 * i + 0] = static_cast<unsigned char>(p >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(p >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(p);
        rgba[4 * i + 3] = static_cast<unsigned char>(p >> 24);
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

PresentInfo presentInfo(HWND window, const FrameStats& stats) {
    PresentInfo info;
    info.window = window;
    info.presentedAt = meterClock();
    info.stats = stats;
    if (const win32::Window* w = win32::findWindow(window)) {
        const size_t n = std::min(w->title.size(), sizeof info.title - 1);
        std::memcpy(info.title, w->title.data(), n);
        info.title[n] = '\0';
    }
    return info;
}

void presentFrame(const PresentInfo& info, std::vector<uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return;
    LastFrame& f = lastFrame();
    f.pixels.swap(pixels);
    f.info = info;
    f.width = width;
    f.height = height;
    ++f.count;
    pixels.resize(f.pixels.size());
    // The window may be gone by now (frames delivered after WinMain); the
    // frame still counts and is kept.
    if (win32::Window* w = win32::findWindow(info.window))
        win32::activeBackend().present(*w, f.pixels.data(), width, height, width * 4, info.stats,
                                       info.presentedAt);
    meterFrame(info.stats, info.title, info.presentedAt);
}

void addPendingFrames(PendingFrames deliver, void* context) { pendingFrames().push_back({deliver, context}); }

void removePendingFrames(PendingFrames deliver, void* context) {
    std::vector<Pending>& p = pendingFrames();
    p.erase(std::remove_if(p.begin(), p.end(),
                           [&](const Pending& e) { return e.deliver == deliver && e.context == context; }),
            p.end());
}

void deliverPendingFrames() {
    for (const Pending& p : pendingFrames()) p.deliver(p.context);
}

int presentedFrameCount() { return lastFrame().count; }

const PresentedFrame& lastPresentedFrame() { return lastFrame(); }

bool writeLastFrame(const char* pngPath) {
    const char* path = pngPath ? pngPath : "";
    deliverPendingFrames();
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

// Frames from the device: shown by the backend, counted, kept for screenshots
// and handed to the frame meter with the title and time of their Present.
#include "present.h"

#include "copy_text.h"
#include "meter.h"
#include "window_control.h"
#include "window_system.h"

#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace velmora {
namespace {

struct LastFrame : PresentedFrame {
    int count = 0;
    FrameSource* source = nullptr;  // holds the pixels of a kept frame until they are read
    std::string unreadable;         // why its pixels could not be read; they are then empty
    uint64_t ticket = 0;            // the frame's there
};

LastFrame& lastFrame() {
    static LastFrame f;
    return f;
}

// The last frame with its pixels in place.
LastFrame& readLastFrame() {
    LastFrame& f = lastFrame();
    if (f.source) {
        f.pixels.resize(size_t(f.width) * size_t(f.height));
        if (!std::exchange(f.source, nullptr)->readFrame(f.ticket, f.pixels, f.unreadable))
            f.pixels.clear();
    }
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

// What the window shows: red, green and blue of the back buffer. Its alpha
// is what blending left there and means nothing on the screen, so the
// picture is opaque.
std::vector<uint8_t> opaqueRgba(const LastFrame& f) {
    std::vector<uint8_t> rgba(f.pixels.size() * 4);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const uint32_t p = f.pixels[i];  // 0xAARRGGBB
        rgba[4 * i + 0] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

}  // namespace

PresentInfo presentInfo(HWND window, const FrameStats& stats) {
    PresentInfo info;
    info.window = window;
    info.presentedAt = meterClock();
    info.stats = stats;
    if (const win32::Window* w = win32::findWindow(window)) copyText(info.title, sizeof info.title, w->title);
    return info;
}

void presentFrame(const PresentInfo& info, std::vector<uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return;
    LastFrame& f = lastFrame();
    f.source = nullptr;
    f.unreadable.clear();
    f.pixels.swap(pixels);
    f.info = info;
    f.width = width;
    f.height = height;
    ++f.count;
    if (info.keepPixels) *info.keepPixels = f.pixels;
    pixels.resize(f.pixels.size());
    // The window may be gone by now (frames delivered after WinMain); the
    // frame still counts and is kept.
    if (win32::Window* w = win32::findWindow(info.window))
        win32::activeBackend().present(*w, f.pixels.data(), width, height, width * 4, info.stats,
                                       info.presentedAt);
    meterFrame(info.stats, info.title, info.presentedAt);
}

void presentKeptFrame(const PresentInfo& info, FrameSource& source, uint64_t ticket, int width, int height) {
    LastFrame& f = lastFrame();
    f.source = &source;
    f.unreadable.clear();
    f.ticket = ticket;
    f.info = info;
    f.width = width;
    f.height = height;
    ++f.count;
    if (info.keepPixels) {
        info.keepPixels->resize(size_t(width) * size_t(height));
        std::string error;  // unread pixels are not kept; the device has reported why
        if (!source.readFrame(ticket, *info.keepPixels, error)) info.keepPixels->clear();
    }
    if (win32::Window* w = win32::findWindow(info.window))
        win32::activeBackend().showFrame(*w, source, ticket, info.stats, info.presentedAt);
    meterFrame(info.stats, info.title, info.presentedAt);
}

void releaseFrameSource(FrameSource& source) {
    if (lastFrame().source == &source) readLastFrame();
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

const PresentedFrame& lastPresentedFrame() { return readLastFrame(); }

bool writeLastFrame(const char* pngPath) {
    const char* path = pngPath ? pngPath : "";
    deliverPendingFrames();
    const LastFrame& f = readLastFrame();
    if (f.count == 0) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": no frame has been presented\n", path);
        return false;
    }
    if (f.pixels.empty()) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": the last frame cannot be read: %s\n", path,
                     f.unreadable.c_str());
        return false;
    }
    std::string error;
    if (!writePngFile(path, opaqueRgba(f).data(), f.width, f.height, error)) {
        std::fprintf(stderr, "velmora: cannot write screenshot \"%s\": %s\n", path, error.c_str());
        return false;
    }
    return true;
}

}  // namespace velmora

namespace velmora::win32 {

void forgetFrames() { lastFrame() = LastFrame{}; }

}  // namespace velmora::win32

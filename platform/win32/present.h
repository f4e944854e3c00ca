// The hand-off of presented frames from the device to the window system.
// Internal to the platform: the device calls it at every Present; programs
// never do.
#pragma once

#include "meter.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// A frame as the application presented it: the window, its title (which
// names the settings), the time on the frame meter's clock and the device's
// statistics. Taken at Present, while the frame itself may still be drawn.
struct PresentInfo {
    HWND window = nullptr;
    char title[256] = {};  // cut short if longer
    double presentedAt = 0;
    FrameStats stats;
    // Where a copy of the frame's pixels goes as the window system takes the
    // frame (a frame kept for --validate); null for none.
    std::vector<uint32_t>* keepPixels = nullptr;
};

PresentInfo presentInfo(HWND window, const FrameStats& stats);

// Hands a finished frame to the window system: width x height pixels in
// tight rows (A8R8G8B8, bytes blue, green, red, alpha). The window system
// shows it, keeps it for screenshots, counts it for the script's `frames`
// command and gives the frame meter its statistics. It takes the pixels and
// leaves in `pixels` storage of its own, to be filled with a later frame.
void presentFrame(const PresentInfo& info, std::vector<uint32_t>& pixels, int width, int height);

// What the window system draws over a frame on the window (the on-screen
// display): an image of width x height pixels whose top-left corner goes at
// (x, y) of the window, bytes blue, green, red, alpha, the colours already
// multiplied by their alpha.
struct Overlay {
    const void* pixels = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes per row
};

// Where frames stay that the device keeps where it drew them (the OpenGL
// device, in framebuffers of its own), numbered by the device's tickets.
class FrameSource {
public:
    // width x height pixels of frame `ticket`, tight rows; false after
    // naming in `error` why they cannot be read.
    virtual bool readFrame(uint64_t ticket, std::vector<uint32_t>& pixels, std::string& error) = 0;
    // Shows frame `ticket` on its window with `overlay` (if not null) over
    // it; nothing when the device has no window.
    virtual void showFrame(uint64_t ticket, const Overlay* overlay) = 0;

protected:
    ~FrameSource() = default;
};

// A frame that stays with `source`: shown, counted and metered as
// presentFrame does, but its pixels are read only when something looks at
// them (a screenshot, lastPresentedFrame). The source keeps them readable
// until it calls releaseFrameSource, which reads them at once if they are
// still wanted.
void presentKeptFrame(const PresentInfo& info, FrameSource& source, uint64_t ticket, int width, int height);
void releaseFrameSource(FrameSource& source);

// A device whose presented frames may still be on their way registers how to
// deliver them at once. The window system calls every registered delivery
// before it writes a screenshot and once WinMain has returned, so that those
// see the last frame presented.
using PendingFrames = void (*)(void* context);
void addPendingFrames(PendingFrames deliver, void* context);
void removePendingFrames(PendingFrames deliver, void* context);
void deliverPendingFrames();

// A device that can no longer draw (its driver failed) reports what failed:
// the window system prints it, ends the run as a close of the window does,
// and the exit code says the run failed. Only the first report counts.
void reportDeviceFailure(const std::string& what);
// The failure reported since the window system was last reset; empty if none.
const std::string& deviceFailure();

}  // namespace velmora

// --validate: once timing is done, one measured frame of every setting is
// drawn again by the reference rasterizer from the same calls and compared
// with what the device produced.
//
// The device front records a frame only when asked to: at a Present whose
// setting the frame meter is measuring and that has no recorded frame yet,
// the next frame is recorded (its clear and draws, with copies of what they
// read); at that frame's own Present, if it still has the same title, the
// recording is kept and the window system keeps a copy of the frame's pixels
// as it takes them. Every other frame is drawn without a recording.
#pragma once

#include "frame_check.h"
#include "frame_recording.h"

#include <map>
#include <memory>
#include <string>

namespace velmora {
struct PresentInfo;
}

namespace velmora::validation {

using Fidelity = d3d9::Rasterizer::Fidelity;

// Called by the device at every Present with the recording of the frame it
// presents (null when that frame was not recorded), the frame's size and the
// device's fidelity; may point `info` at where the window system keeps the
// frame's pixels. Returns the recording to fill with the next frame, or
// null to record nothing.
std::unique_ptr<FrameRecording> framePresented(std::unique_ptr<FrameRecording> presented, PresentInfo& info,
                                               int width, int height, Fidelity fidelity);

struct Checks {
    std::map<std::string, std::string> byTitle;  // see verdictText, or "not checked: why"
    bool anyWrong = false;
    bool imagesWritten = true;  // false after a message naming the image
};

// Draws every kept frame again on the reference rasterizer, the settings
// side by side on all hardware threads, and compares. The difference image
// of a wrong frame goes into `imageFolder` ("" for the working folder) as
// wrong-frame-SETTING.png; `settingName` names a title for it.
Checks checkRecordedFrames(const std::string& imageFolder, std::string (*settingName)(const std::string& title));

// Forgets every recorded frame (for tests).
void resetRecordedFrames();

}  // namespace velmora::validation

// A device's frame against the reference rasterizer's drawing of the same
// calls, as the window shows them: red, green and blue (the back buffer's
// alpha is what blending left there and is never shown).
//
// A device that follows the pixel rules exactly (the software ones) must give
// the same bytes. One on a graphics driver rounds in floating point and picks
// mip levels per 2 x 2 pixels, so its frame is close when at least 98 % of
// the pixels are within 3 levels in every channel and at most 0.1 % are off
// by 16 or more in some channel: the tolerance its tests hold it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::validation {

struct FrameDifference {
    size_t pixels = 0;
    size_t differing = 0;  // in any channel
    size_t within3 = 0;    // every channel within 3 levels
    size_t off16 = 0;      // some channel off by 16 or more
    int largest = 0;       // levels, in the worst channel of the worst pixel
};

inline constexpr double closeShareWithin3 = 0.98;
inline constexpr double closeShareOff16 = 0.001;

// Pixels 0xAARRGGBB, the same count on both sides.
FrameDifference compareFrames(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& device);

enum class Verdict { identical, close, wrong };

// `exact`: the device must give the reference's bytes.
Verdict judge(const FrameDifference& difference, bool exact);

// "identical"; "close: 99.99 % of pixels within 3 levels, none off by 16 or
// more"; "WRONG: 12 pixels differ, by up to 40 levels" (exact devices) or
// "WRONG: 97.10 % of pixels within 3 levels, 0.52 % off by 16 or more"
// (others). The difference image's name follows a WRONG one, when given.
std::string verdictText(const FrameDifference& difference, bool exact, const std::string& imageName = "");

// A picture of where the frames differ, as RGBA bytes: the reference's pixels
// dimmed to a quarter in grey, and every differing pixel in red, brighter the
// larger its difference (at least half bright, so one level shows).
std::vector<uint8_t> differenceImage(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& device);

}  // namespace velmora::validation

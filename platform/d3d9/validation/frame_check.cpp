/*
 * Measures how far a device's frame lies from the reference's and turns the counts into a verdict,
 * a line of text and a picture. The counts from compareFrames feed judge, and verdictText calls
 * judge itself, so its words follow the same limits. The picture is made from the pixels again,
 * through the same per-pixel measure that the counts use.
 */
#include "frame_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::validation {
namespace {

// The largest difference of red, green and blue.
int worstChannel(uint32_t a, uint32_t b) {
    int worst = 0;
    // Shift 24 is left out, so alpha never counts. 0xFF102030 against 0x00102833 differs by 3 in
    // blue and 8 in green, which gives 8.
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// With two decimals, rounded toward the unfavourable side: a share of good
// pixels down, of bad ones up, so that 99.998 % never reads as 100.00 % and
// one bad pixel in 480000 never as 0.00 %.
std::string percentOf(size_t part, size_t whole, bool roundUp) {
    char text[32];
    const double hundredths = whole ? 10000.0 * double(part) / double(whole) : 0;
    std::snprintf(text, sizeof text, "%.2f %%", (roundUp ? std::ceil(hundredths) : std::floor(hundredths)) / 100);
    return text;
}

}  // namespace

FrameDifference compareFrames(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& device) {
    FrameDifference d;
    d.pixels = std::min(reference.size(), device.size());
    for (size_t i = 0; i < d.pixels; ++i) {
        const int worst = worstChannel(reference[i], device[i]);
        // The counts overlap: a worst channel of 2 adds to `differing` and `within3`, one of 4 to
        // 15 to `differing` alone, one of 20 to `differing` and `off16`.
        d.differing += worst > 0;
        d.within3 += worst <= 3;
        d.off16 += worst >= 16;
        d.largest = std::max(d.largest, worst);
    }
    // A frame of another size differs everywhere the other has no pixel.
    const size_t missing = std::max(reference.size(), device.size()) - d.pixels;
    d.pixels += missing;
    d.differing += missing;
    d.off16 += missing;
    if (missing) d.largest = 255;
    return d;
}

Verdict judge(const FrameDifference& d, bool exact) {
    // Comes before the division, so two empty frames are identical.
    if (d.differing == 0) return Verdict::identical;
    if (exact || d.pixels == 0) return Verdict::wrong;
    const double within3 = double(d.within3) / double(d.pixels), off16 = double(d.off16) / double(d.pixels);
    // Both limits are inclusive: of 480000 pixels at least 470400 must be within 3 levels and at
    // most 480 off by 16 or more.
    return within3 >= closeShareWithin3 && off16 <= closeShareOff16 ? Verdict::close : Verdict::wrong;
}

std::string verdictText(const FrameDifference& d, bool exact, const std::string& imageName) {
    const Verdict verdict = judge(d, exact);
    if (verdict == Verdict::identical) return "identical";
    const std::string off16 = d.off16 ? percentOf(d.off16, d.pixels, true) + " off by 16 or more" : "none off by 16 or more";
    std::string figures;
    if (exact) {
        figures = std::to_string(d.differing) + (d.differing == 1 ? " pixel differs" : " pixels differ") +
                  ", by up to " + std::to_string(d.largest) + (d.largest == 1 ? " level" : " levels");
    } else {
        // Rounded down, a share of 97.999 % reads 97.99 %, so a frame that misses the limit does
        // not appear to meet it.
        figures = percentOf(d.within3, d.pixels, false) + " of pixels within 3 levels, " + off16;
    }
    if (verdict == Verdict::close) return "close: " + figures;
    return "WRONG: " + figures + (imageName.empty() ? "" : "; difference image " + imageName);
}

std::vector<uint8_t> differenceImage(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& device) {
    std::vector<uint8_t> rgba(reference.size() * 4);
    for (size_t i = 0; i < reference.size(); ++i) {
        const uint32_t r = reference[i];
        const int worst = i < device.size() ? worstChannel(r, device[i]) : 255;
        uint8_t* out = &rgba[4 * i];
        if (worst > 0) {
            // One level gives 136, and from 16 levels on the red stays at 255.
            out[0] = uint8_t(std::min(255, 128 + worst * 8));
            out[1] = out[2] = 0;
        } else {
            // Dividing the sum by 12 takes the mean and a quarter of it in one step: white, 765,
            // becomes 63.
            const int grey = (int((r >> 16) & 0xFF) + int((r >> 8) & 0xFF) + int(r & 0xFF)) / 12;
            out[0] = out[1] = out[2] = uint8_t(grey);
        }
        out[3] = 255;
    }
    return rgba;
}

}  // namespace velmora::validation

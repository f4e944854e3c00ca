// The meter's shared number formats and setting names; see meter_text.h.
#include "meter_text.h"

#include <algorithm>
#include <cstdio>

namespace velmora::meter {

// Turns single figures, settings and names into the short texts that reports print. The number
// helpers choose a pattern by size and go through one bounded printf call, which cuts a result at
// 63 characters. The pattern must hold exactly one conversion, for a double.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The limits lie where rounding would add a digit: 99.96 prints as "100" rather than "100.0", and
// 9.996 as "10.0" rather than "10.00".
std::string rate(double fps) { return format(fps >= 99.95 ? "%.0f" : fps >= 9.995 ? "%.1f" : "%.2f", fps); }

std::string percent(double part) { return format("%.1f", 100 * part); }

const char* boolText(bool value) { return value ? "true" : "false"; }

// The single texture counts 2 and the atlas 1, so both together give 3; modeSettings() reads the
// same two bits back.
int modeIndex(const FrameMeter::Settings& s) { return 2 * s.singleTexture + s.useTextureAtlas; }

FrameMeter::Settings modeSettings(int mode) {
    // Only the two mode flags are set; the other fields, the sprite count among them, keep their
    // defaults.
    FrameMeter::Settings s;
    s.singleTexture = mode & 2;
    s.useTextureAtlas = mode & 1;
    return s;
}

std::string settingName(const std::string& title) {
    FrameMeter::Settings s = FrameMeter::parseTitle(title);
    if (!s.parsed) return title.empty() ? "(untitled)" : title;
    return std::to_string(s.sprites) + " sprites, " + FrameMeter::modeName(s);
}

std::string fitted(const std::string& text, size_t width) {
    // The dots count towards the width: 12 bytes fitted to 10 keep their first 7.
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

std::string duration(double seconds) {
    // Less than a second still reads "1 s", never "0 s"; from 90 seconds on it is minutes, so 90
    // gives "2 min".
    if (seconds < 90) return format("%.0f s", std::max(seconds, 1.0));
    return format("%.0f min", seconds / 60);
}

}  // namespace velmora::meter

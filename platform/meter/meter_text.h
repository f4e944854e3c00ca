// How the meter's reports write their figures and names: the number formats
// that the table, the CSV, the chart and the headline share, and the short
// names of the benchmark's settings.
#pragma once

#include "frame_meter.h"

#include <string>

namespace velmora::meter {

// printf with one number.
std::string format(const char* pattern, double value);

// A frame rate with three significant figures or more, and whole numbers as
// such: "812", "27.2", "1523".
std::string rate(double fps);

// A part as a percentage with one decimal: 0.123 is "12.3".
std::string percent(double part);

const char* boolText(bool value);

// Orders modes as the table and chart show them: 0 separate textures, 1 atlas,
// 2 single texture, 3 single texture with the atlas.
int modeIndex(const FrameMeter::Settings& settings);
FrameMeter::Settings modeSettings(int mode);

// "64000 sprites, atlas", or a title that names no setting as it is.
std::string settingName(const std::string& title);

// Cut to `width` bytes, with "..." where it was cut.
std::string fitted(const std::string& text, size_t width);

// "12 s", "3 min".
std::string duration(double seconds);

}  // namespace velmora::meter

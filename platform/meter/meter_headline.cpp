// The headline under the table: per mode the sprite counts at 60 and 30
// fps, then the atlas's speed-up over separate textures at each count.
#include "frame_meter.h"

#include "meter_text.h"

#include <cmath>

namespace velmora {

using namespace meter;

std::string FrameMeter::spritesAt(const std::map<int, double>& fpsBySprites, double fps) {
    auto first = fpsBySprites.begin();
    if (first->second < fps) return "below " + std::to_string(first->first);
    for (auto at = first, next = std::next(first); next != fpsBySprites.end(); ++at, ++next) {
        if (next->second > fps) continue;
        // fps lies from at's rate down to next's: between them in log-log.
        const double f0 = std::log(at->second), f1 = std::log(next->second);
        const double s0 = std::log(at->first), s1 = std::log(next->first);
        const double part = f0 == f1 ? 0 : (f0 - std::log(fps)) / (f0 - f1);
        return std::to_string(static_cast<long>(std::lround(std::exp(s0 + part * (s1 - s0)))));
    }
    return "above " + std::to_string(fpsBySprites.rbegin()->first);
}

// The benchmark settings' rates by mode (0 to 3, as modeIndex) and count.
std::map<int, std::map<int, double>> FrameMeter::curves(const std::vector<Row>& rows) {
    std::map<int, std::map<int, double>> out;
    for (const Row& r : rows)
        if (r.settings.parsed && r.frames && r.settings.sprites > 0)
            out[modeIndex(r.settings)][r.settings.sprites] = r.fps;
    return out;
}

std::string FrameMeter::headline() const {
    const auto byMode = curves(rows());
    const char* separator = "\n";
    std::string text;
    for (const auto& [mode, points] : byMode) {
        const Settings s = modeSettings(mode);
        text += std::string(modeName(s)) + ": " + spritesAt(points, 60) + " sprites at 60 fps, " +
                spritesAt(points, 30) + " at 30 fps" + separator;
    }
    auto separate = byMode.find(0), atlas = byMode.find(1);
    if (separate != byMode.end() && atlas != byMode.end()) {
        std::string speedups;
        for (const auto& [sprites, fps] : atlas->second) {
            auto other = separate->second.find(sprites);
            if (other == separate->second.end()) continue;
            speedups += (speedups.empty() ? "" : ", ") + std::to_string(sprites) + ": " +
                        format("%.2f", fps / other->second) + "x";
        }
        if (!speedups.empty()) text += "atlas over separate textures: " + speedups + separator;
    }
    return text;
}

}  // namespace velmora

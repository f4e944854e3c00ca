// The paired figures (see meter_ratios.h) and the headline under the table:
// per mode the sprite counts at 60 and 30 fps, then the ratios over separate
// textures and the texture change's cost at each count, with intervals.
#include "meter_ratios.h"

#include "meter_text.h"

#include <cmath>
#include <map>

namespace velmora {

namespace meter {

namespace {

// f(a's rate, b's rate) for every round both were measured in.
template <typename F>
MedianInterval paired(const FrameMeter::Row& a, const FrameMeter::Row& b, F f) {
    // Rounds that only one of the two rows has are dropped: with rounds 1, 2 and 3 in a and 1 and
    // 3 in b, two values remain. With no common round the result has n = 0, which the headline and
    // the results file take as "no figure".
    std::vector<double> values;
    for (const auto& [round, rate] : a.rateByRound) {
        auto other = b.rateByRound.find(round);
        if (other != b.rateByRound.end()) values.push_back(f(rate, other->second));
    }
    return medianInterval(values);
}

}  // namespace

// Works in two passes, because a row may come before the separate-texture row it is compared with.
// The map points into the vector, so rows must not be added, removed or reordered until the second
// pass is over.
void pairRounds(std::vector<FrameMeter::Row>& rows) {
    std::map<int, FrameMeter::Row*> separate;  // by count
    // If two separate-texture rows share a sprite count, the later one becomes the base.
    for (FrameMeter::Row& r : rows)
        if (r.settings.parsed && r.frames && modeIndex(r.settings) == 0) separate[r.settings.sprites] = &r;
    for (FrameMeter::Row& r : rows) {
        if (!r.settings.parsed || !r.frames || modeIndex(r.settings) == 0) continue;
        auto found = separate.find(r.settings.sprites);
        if (found == separate.end()) continue;
        FrameMeter::Row& base = *found->second;
        // The ratio is taken within each round and the median afterwards, which is not the ratio
        // of the medians: a machine that halves both rates in one round leaves that round's ratio
        // as it was.
        r.overSeparate = paired(r, base, [](double fps, double baseFps) { return fps / baseFps; });
        const double moreDraws = base.drawCalls - r.drawCalls;
        // Requiring at least one draw call more keeps the divisor from being zero or negative. The
        // base row goes first here, so the lambda's first rate is the separate textures'. At 50
        // against 100 fps, with 1000 more draws, the cost is (20000 - 10000) / 1000 = 10
        // microseconds.
        if (modeIndex(r.settings) == 1 && moreDraws >= 1)
            base.textureChangeUs = paired(base, r, [moreDraws](double fps, double atlasFps) {
                return (1e6 / fps - 1e6 / atlasFps) / moreDraws;
            });
    }
}

}  // namespace meter

using namespace meter;

// The map must hold at least one point, as the first is read unchecked; curves() makes a mode's
// entry only when it has a point to put in it.
std::string FrameMeter::spritesAt(const std::map<int, double>& fpsBySprites, double fps) {
    auto first = fpsBySprites.begin();
    if (first->second < fps) return "below " + std::to_string(first->first);
    for (auto at = first, next = std::next(first); next != fpsBySprites.end(); ++at, ++next) {
        // Stops at the first count whose rate is at or under fps, so at's rate is at least fps
        // even when the curve rises again further on.
        if (next->second > fps) continue;
        // fps lies from at's rate down to next's: between them in log-log.
        const double f0 = std::log(at->second), f1 = std::log(next->second);
        const double s0 = std::log(at->first), s1 = std::log(next->first);
        // Equal ends both equal fps, and part 0 then gives at's count instead of dividing by zero.
        // With 1000 sprites at 120 fps and 4000 at 30, the part for 60 fps is 0.5, which gives
        // 2000 sprites.
        const double part = f0 == f1 ? 0 : (f0 - std::log(fps)) / (f0 - f1);
        return std::to_string(static_cast<long>(std::lround(std::exp(s0 + part * (s1 - s0)))));
    }
    // Reached when no later point came down to fps, which includes a single point exactly at fps.
    return "above " + std::to_string(fpsBySprites.rbegin()->first);
}

// The benchmark settings' rates by mode (0 to 3, as modeIndex) and count.
std::map<int, std::map<int, double>> FrameMeter::curves(const std::vector<Row>& rows) {
    // Counts of zero or less stay out, since spritesAt takes their logarithm. Rows with the same
    // mode and count overwrite each other, the last one staying.
    std::map<int, std::map<int, double>> out;
    for (const Row& r : rows)
        if (r.settings.parsed && r.frames && r.settings.sprites > 0)
            out[modeIndex(r.settings)][r.settings.sprites] = r.fps.median;
    return out;
}

std::string FrameMeter::headline() const {
    const std::vector<Row> all = rows();
    const auto byMode = curves(all);
    std::string text;
    for (const auto& [mode, points] : byMode)
        text += std::string(modeName(modeSettings(mode))) + ": " + spritesAt(points, 60) + " sprites at 60 fps, " +
                spritesAt(points, 30) + " at 30 fps\n";
    // Starts at 1 because mode 0 is the separate textures themselves, the base of the ratios.
    for (int mode = 1; mode < 4; ++mode) {
        std::string ratios;
        for (const Row& r : all)
            if (r.settings.parsed && modeIndex(r.settings) == mode && r.overSeparate.n)
                ratios += (ratios.empty() ? "" : ", ") + std::to_string(r.settings.sprites) + ": " +
                          withInterval(r.overSeparate, "%.2f", "x");
        if (!ratios.empty())
            text += std::string(modeName(modeSettings(mode))) + " over separate textures: " + ratios + "\n";
    }
    std::string costs;
    // Only separate-texture rows get a textureChangeUs from pairRounds, so n alone picks the rows
    // out.
    for (const Row& r : all)
        if (r.textureChangeUs.n)
            costs += (costs.empty() ? "" : ", ") + std::to_string(r.settings.sprites) + ": " +
                     withInterval(r.textureChangeUs, smallPattern(r.textureChangeUs.median), "");
    if (!costs.empty())
        text += "a texture change costs, in \u00b5s, on " + (context_.device.empty() ? "this device" : context_.device) +
                ": " + costs + "\n";
    return text;
}

}  // namespace velmora

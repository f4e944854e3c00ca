// Two runs side by side: what differs between their contexts, and per
// setting B's frame rate over A's with its 95 % interval and a verdict.
#pragma once

#include "results_file.h"
#include "shift_interval.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::compare {

// Lines such as "device: fast / gl", "threads: 15 / 2", "processor differs:
// figures compare machines, not builds"; empty when the contexts agree on
// everything the figures depend on.
std::vector<std::string> contextDifferences(const nlohmann::json& a, const nlohmann::json& b);

enum class Verdict { faster, slower, noDifference, notComparable };
const char* verdictName(Verdict verdict);

struct SettingComparison {
    std::string name;
    int sprites = 0;
    std::string mode;
    double fpsA = 0, fpsB = 0;
    int roundsA = 0, roundsB = 0;
    RatioInterval ratio;  // B over A
    Verdict verdict = Verdict::notComparable;
};

// The settings both runs measured, in A's order. A verdict of faster or
// slower needs the whole 95 % interval above or below 1.
std::vector<SettingComparison> compareSettings(const RunResults& a, const RunResults& b);

// The whole report of B against A: the differences, the table of settings,
// the texture-change costs side by side.
void writeComparison(std::ostream& out, const RunResults& a, const RunResults& b);

// One log-log chart of frames per second against sprite count with every
// run's curves: a colour per mode, a line style per run.
void writeComparisonChart(std::ostream& out, const std::vector<RunResults>& runs);

}  // namespace velmora::compare

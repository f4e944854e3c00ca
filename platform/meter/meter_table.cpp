// The summary table on standard output: the context in one heading line,
// one row per setting, the marks explained, then the headline.
#include "frame_meter.h"

#include "meter_text.h"

#include <cstdio>
#include <ostream>

namespace velmora {

using namespace meter;

void FrameMeter::writeTable(std::ostream& out) const {
    out << "Frame meter";
    for (const auto& [key, value] : contextLines()) out << (key == "device" ? ": " : ", ") << key << " " << value;
    out << "\n";
    const std::vector<Row> all = rows();
    bool anyNoisy = false, anyDrifted = false;
    char line[320];
    const bool validated = !validation_.empty();
    std::snprintf(line, sizeof line, "%7s  %-21s %4s %7s %9s %9s %9s %9s %15s %9s %8s %7s %7s%s\n", "sprites", "mode",
                  "runs", "frames", "median ms", "mean ms", "p95 ms", "fps", "fps low-high", "spread %",
                  "1 thread", "all", "drift %", validated ? "  picture" : "");
    out << line;
    for (const Row& r : all) {
        const std::string sprites = r.settings.parsed ? std::to_string(r.settings.sprites) : "-";
        const std::string mode = r.settings.parsed ? modeName(r.settings) : "-";
        if (!r.frames) {
            std::snprintf(line, sizeof line, "%7s  %-21s %4d %7d", sprites.c_str(), mode.c_str(), 0, 0);
            out << line;
        } else {
            const std::string range = rate(r.fpsLow) + "-" + rate(r.fpsHigh);
            const std::string spread = percent(r.spread) + (r.noisy ? "*" : "");
            const std::string drift = r.speed.oneThread > 0 ? percent(r.drift) + (r.drifted ? "!" : "") : "-";
            std::snprintf(line, sizeof line, "%7s  %-21s %4d %7llu %9.3f %9.3f %9.3f %9s %15s %9s %8s %7s %7s",
                          sprites.c_str(), mode.c_str(), r.runs, static_cast<unsigned long long>(r.frames),
                          r.medianMs, r.meanMs, r.p95Ms, rate(r.fps).c_str(), range.c_str(), spread.c_str(),
                          r.speed.oneThread > 0 ? format("%.0f", r.speed.oneThread).c_str() : "-",
                          r.speed.oneThread > 0 ? format("%.0f", r.speed.allThreads).c_str() : "-",
                          drift.c_str());
            out << line;
            anyNoisy = anyNoisy || r.noisy;
            anyDrifted = anyDrifted || r.drifted;
        }
        if (validated) out << "  " << r.validation;
        if (!r.settings.parsed) out << "  " << (r.title.empty() ? "(untitled)" : r.title);
        out << "\n";
    }
    out << "fps: the median of the runs' rates; spread: lowest to highest run, of that median. "
           "Machine speed in million pixels a second, on one thread and on all, around the setting.\n";
    if (anyNoisy) out << "*: the runs differ by more than 5 %.\n";
    if (anyDrifted) out << "!: the machine's speed changed by more than 5 % during a run.\n";
    if (validated)
        out << "picture: one measured frame of the setting drawn again by the reference rasterizer from the same "
               "calls, compared.\n";
    out << headline();
}

}  // namespace velmora

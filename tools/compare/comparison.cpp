/*
 * Writes the plain text report of run B against run A. writeComparison prints what
 * contextDifferences finds between the two JSON contexts, then a row for each setting that
 * compareSettings pairs by name, then the texture-change costs if either run has some. Context
 * values are looked up with field and put into words with text, so an absent key prints as none
 * instead of throwing. The verdicts rest on ratioInterval; a difference in context changes none of
 * them.
 */
#include "comparison.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>

namespace velmora::compare {
namespace {

// A context value as text: strings as they are, null as "none".
std::string text(const nlohmann::json& value) {
    if (value.is_null()) return "none";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Returns a reference into object, or to one static null that outlives the call. Because null is
// not an object, lookups nest: field(field(a, "calibration"), "speed_all_mpx_s") is null when
// either key is absent.
const nlohmann::json& field(const nlohmann::json& object, const char* key) {
    static const nlohmann::json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found != object.end() ? *found : none;
}

std::string format(const char* pattern, double value) {
    char out[64];
    std::snprintf(out, sizeof out, pattern, value);
    return out;
}

// The limits sit where rounding would add a digit, which keeps three significant digits between 1
// and 1000: 9.994 prints as 9.99, 9.996 as 10.0 and 99.96 as 100.
std::string rate(double fps) { return format(fps >= 99.95 ? "%.0f" : fps >= 9.995 ? "%.1f" : "%.2f", fps); }

std::string processorText(const nlohmann::json& p) {
    return text(field(p, "brand")) + " (family " + text(field(p, "family")) + ", model " + text(field(p, "model")) +
           ", " + text(field(p, "hardware_threads")) + " hardware threads)";
}

}  // namespace

std::vector<std::string> contextDifferences(const nlohmann::json& a, const nlohmann::json& b) {
    std::vector<std::string> lines;
    // Compares the JSON values, not their text. A key absent from both runs gives null twice and
    // no line; one absent from B gives a line such as threads: 15 / none.
    auto differ = [&](const char* label, const nlohmann::json& x, const nlohmann::json& y) {
        if (x != y) lines.push_back(std::string(label) + ": " + text(x) + " / " + text(y));
    };
    differ("device", field(a, "device_kind"), field(b, "device_kind"));
    differ("OpenGL renderer", field(a, "gl_renderer"), field(b, "gl_renderer"));
    differ("OpenGL version", field(a, "gl_version"), field(b, "gl_version"));
    differ("threads", field(a, "threads"), field(b, "threads"));
    differ("pixel loop", field(a, "pixel_loop"), field(b, "pixel_loop"));
    differ("build type", field(a, "build_type"), field(b, "build_type"));
    differ("commit", field(a, "commit"), field(b, "commit"));
    const nlohmann::json &pa = field(a, "processor"), &pb = field(b, "processor");
    if (pa != pb) {
        lines.push_back("processor: " + processorText(pa) + " / " + processorText(pb));
        lines.push_back("processor differs: figures compare machines, not builds");
    }
    differ("operating system", field(a, "os"), field(b, "os"));
    differ("Wine", field(a, "wine"), field(b, "wine"));
    const nlohmann::json &sa = field(a, "script"), &sb = field(b, "script");
    // Different names settle the matter and no hash is printed. Under one name, a difference
    // anywhere else in the object is reported with both hashes.
    if (field(sa, "name") != field(sb, "name"))
        differ("script", field(sa, "name"), field(sb, "name"));
    else if (sa != sb)
        lines.push_back("script: " + text(field(sa, "name")) + ", its text changed (hash " +
                        text(field(sa, "fnv1a_64")) + " / " + text(field(sb, "fnv1a_64")) + ")");
    differ("rounds", field(a, "rounds"), field(b, "rounds"));
    differ("time budget, s", field(a, "time_budget_s"), field(b, "time_budget_s"));
    // The same machine is not the same speed from one run to the next (a
    // virtual machine's neighbours, the clock): its calibration says by how
    // much, so that a verdict can be read against it.
    const nlohmann::json &va = field(field(a, "calibration"), "speed_all_mpx_s"),
                         &vb = field(field(b, "calibration"), "speed_all_mpx_s");
    // Only A's speed has to be above 0, as it is the divisor. For 2000 and 1900 the change is
    // -0.05, printed as 5.0 % slower; a change under 0.05 % is dropped because it would print as
    // 0.0 %.
    if (va.is_number() && vb.is_number() && va.get<double>() > 0) {
        const double change = vb.get<double>() / va.get<double>() - 1;
        if (std::abs(change) >= 0.0005)
            lines.push_back("machine speed (its calibration on all threads): " + format("%.0f", va.get<double>()) +
                            " / " + format("%.0f Mpx/s", vb.get<double>()) + ", " +
                            format("%.1f %% ", 100 * std::abs(change)) + (change > 0 ? "faster" : "slower") +
                            " in B; frame rates move with it");
    }
    return lines;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::faster: return "faster";
    case Verdict::slower: return "slower";
    case Verdict::noDifference: return "no difference at 95 %";
    case Verdict::notComparable: break;
    }
    return "too few rounds to tell";
}

std::vector<SettingComparison> compareSettings(const RunResults& a, const RunResults& b) {
    // If B repeats a name, the later entry wins; if A repeats one, each of its entries gets a row
    // against the same B setting.
    std::map<std::string, const SettingResult*> inB;
    for (const SettingResult& s : b.settings) inB[s.name] = &s;
    std::vector<SettingComparison> out;
    for (const SettingResult& sa : a.settings) {
        const auto found = inB.find(sa.name);
        if (found == inB.end()) continue;
        const SettingResult& sb = *found->second;
        SettingComparison c;
        c.name = sa.name;
        c.sprites = sa.sprites;
        c.mode = sa.mode;
        c.fpsA = sa.fps;
        c.fpsB = sb.fps;
        c.roundsA = int(sa.roundFps.size());
        c.roundsB = int(sb.roundFps.size());
        // A goes first: the interval is built from log(b) - log(a), so swapping the arguments
        // would turn faster into slower.
        c.ratio = ratioInterval(sa.roundFps, sb.roundFps);
        // Bounded comes first because an unbounded interval runs from 0 to infinity and would
        // otherwise read as no difference. Three rounds a side cannot bound it (the most extreme
        // order has a chance of 1/20, above 0.025), four can (1/70). An interval of 1.02 to 1.08
        // is faster, 0.98 to 1.03 no difference. Without rounds on both sides the default
        // notComparable stays.
        if (c.roundsA && c.roundsB)
            c.verdict = !c.ratio.bounded     ? Verdict::notComparable
                        : c.ratio.low > 1    ? Verdict::faster
                        : c.ratio.high < 1   ? Verdict::slower
                                             : Verdict::noDifference;
        out.push_back(c);
    }
    return out;
}

void writeComparison(std::ostream& out, const RunResults& a, const RunResults& b) {
    // The device and date named here are not among the compared keys: contextDifferences looks at
    // device_kind and ignores the date.
    out << "A: " << a.path << " (" << text(field(a.context, "device")) << ", " << text(field(a.context, "date"))
        << ")\n";
    out << "B: " << b.path << " (" << text(field(b.context, "device")) << ", " << text(field(b.context, "date"))
        << ")\n";
    const std::vector<std::string> differences = contextDifferences(a.context, b.context);
    if (differences.empty())
        out << "The runs' contexts agree: the same device, threads, pixel loop, build, processor, system and "
               "script.\n";
    else
        out << "What differs between the runs (A / B):\n";
    for (const std::string& line : differences) out << "  " << line << "\n";

    out << "\nB's frame rate over A's: the Hodges-Lehmann estimate from the rounds (the median of every B round "
           "over every A round), its 95 % interval from the Mann-Whitney U distribution; faster or slower only "
           "when the whole interval is above or below 1.\n";
    // Both tables share this buffer, and snprintf ends a row at 255 characters. The widths in a
    // header's pattern and in its rows' pattern must change together.
    char line[256];
    std::snprintf(line, sizeof line, "%7s  %-21s %9s %9s %7s %7s %17s  %s\n", "sprites", "mode", "A fps", "B fps",
                  "rounds", "B / A", "95 % interval", "verdict");
    out << line;
    const std::vector<SettingComparison> settings = compareSettings(a, b);
    for (const SettingComparison& c : settings) {
        const std::string rounds = std::to_string(c.roundsA) + "/" + std::to_string(c.roundsB);
        const std::string interval = c.ratio.bounded
                                         ? format("%.3f", c.ratio.low) + " to " + format("%.3f", c.ratio.high)
                                         : "-";
        const std::string sprites = c.sprites ? std::to_string(c.sprites) : "-";
        // The ratio is printed as soon as both runs have rounds, even where the interval is a dash
        // for too few. The c_str() pointers stay valid because the temporary strings live until
        // the call ends.
        std::snprintf(line, sizeof line, "%7s  %-21s %9s %9s %7s %7s %17s  %s\n", sprites.c_str(),
                      c.sprites ? c.mode.c_str() : c.name.c_str(), rate(c.fpsA).c_str(), rate(c.fpsB).c_str(),
                      rounds.c_str(), c.roundsA && c.roundsB ? format("%.3f", c.ratio.ratio).c_str() : "-",
                      interval.c_str(), verdictName(c.verdict));
        out << line;
    }
    if (settings.empty()) out << "(no setting measured in both runs)\n";

    if (!a.textureChangeMicroseconds.empty() || !b.textureChangeMicroseconds.empty()) {
        out << "\nThe cost of a texture change, microseconds (median over the rounds, 95 % interval):\n";
        std::snprintf(line, sizeof line, "%7s  %-24s %s\n", "sprites", "A", "B");
        out << line;
        // A map used as a sorted set: the union of both runs' sprite counts in rising order, so a
        // count that only one run measured still gets a row, with a dash from cell for the other.
        std::map<int, bool> counts;
        for (const auto& [sprites, e] : a.textureChangeMicroseconds) counts[sprites] = true;
        for (const auto& [sprites, e] : b.textureChangeMicroseconds) counts[sprites] = true;
        auto cell = [](const std::map<int, Estimate>& costs, int sprites) -> std::string {
            const auto found = costs.find(sprites);
            if (found == costs.end()) return "-";
            const Estimate& e = found->second;
            if (!e.bounded) return format("%.3f", e.median) + " (no interval)";
            return format("%.3f", e.median) + " (" + format("%.3f", e.low) + " to " + format("%.3f", e.high) + ")";
        };
        for (const auto& [sprites, any] : counts) {
            std::snprintf(line, sizeof line, "%7d  %-24s %s\n", sprites,
                          cell(a.textureChangeMicroseconds, sprites).c_str(),
                          cell(b.textureChangeMicroseconds, sprites).c_str());
            out << line;
        }
    }
}

}  // namespace velmora::compare

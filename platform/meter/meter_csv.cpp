// The CSV report: the context as "#" comment lines, then a header and one
// row per setting.
#include "frame_meter.h"

#include "meter_text.h"

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace velmora {

namespace {

std::string csvQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

using namespace meter;

void FrameMeter::writeCsv(std::ostream& out) const {
    const std::vector<Row> all = rows();
    for (const auto& [key, value] : contextLines(all)) out << "# " << key << ": " << value << "\n";
    using Value = std::function<std::string(const Row&)>;
    // Figures only where the row has them: measured frames, a calibration,
    // an interval, a paired row.
    auto measured = [](Value v) { return [v](const Row& r) { return r.frames ? v(r) : std::string(); }; };
    auto calibrated = [](Value v) { return [v](const Row& r) { return r.speed.oneThread > 0 ? v(r) : std::string(); }; };
    auto bounded = [](const meter::MedianInterval& (*of)(const Row&), double MedianInterval::*end, const char* pattern) {
        return [=](const Row& r) { return of(r).bounded ? format(pattern, of(r).*end) : std::string(); };
    };
    auto ofFps = [](const Row& r) -> const MedianInterval& { return r.fps; };
    auto ofCost = [](const Row& r) -> const MedianInterval& { return r.textureChangeUs; };
    auto ofRatio = [](const Row& r) -> const MedianInterval& { return r.overSeparate; };
    auto any = [](const MedianInterval& (*of)(const Row&), const char* pattern) {
        return [=](const Row& r) { return of(r).n ? format(pattern, of(r).median) : std::string(); };
    };
    auto settings = [](std::function<std::string(const Settings&)> v) {
        return [v](const Row& r) { return r.settings.parsed ? v(r.settings) : std::string(); };
    };
    const std::vector<std::pair<const char*, Value>> columns = {
        {"title", [](const Row& r) { return csvQuoted(r.title); }},
        {"sprites", settings([](const Settings& s) { return std::to_string(s.sprites); })},
        {"singleTexture", settings([](const Settings& s) { return std::string(boolText(s.singleTexture)); })},
        {"useTextureAtlas", settings([](const Settings& s) { return std::string(boolText(s.useTextureAtlas)); })},
        {"mode", settings([](const Settings& s) { return csvQuoted(modeName(s)); })},
        {"rounds", [](const Row& r) { return std::to_string(r.rounds); }},
        {"frames", [](const Row& r) { return std::to_string(r.frames); }},
        {"fps", measured([](const Row& r) { return format("%.2f", r.fps.median); })},
        {"fps_ci_low", bounded(ofFps, &MedianInterval::low, "%.2f")},
        {"fps_ci_high", bounded(ofFps, &MedianInterval::high, "%.2f")},
        {"ms_per_frame", measured([](const Row& r) { return format("%.4f", r.msPerFrame); })},
        {"wide", measured([](const Row& r) { return std::string(boolText(r.wide)); })},
        {"present_interval_p50_ms", measured([](const Row& r) { return format("%.4f", r.presentP50Ms); })},
        {"present_interval_p95_ms", measured([](const Row& r) { return format("%.4f", r.presentP95Ms); })},
        {"present_interval_p99_ms", measured([](const Row& r) { return format("%.4f", r.presentP99Ms); })},
        {"stalls", measured([](const Row& r) { return std::to_string(r.stalls.frames); })},
        {"longest_stall_ms",
         [](const Row& r) { return r.stalls.frames ? format("%.1f", 1000 * r.stalls.longestSeconds) : std::string(); }},
        {"speed_1_thread_mpx_s", calibrated([](const Row& r) { return format("%.1f", r.speed.oneThread); })},
        {"speed_all_mpx_s", calibrated([](const Row& r) { return format("%.1f", r.speed.allThreads); })},
        {"drift_pct", calibrated([](const Row& r) { return percent(r.drift); })},
        {"drifted", calibrated([](const Row& r) { return std::string(boolText(r.drifted)); })},
        {"drifted_rounds", calibrated([](const Row& r) { return std::to_string(r.driftedRounds); })},
        {"draw_calls_per_frame", measured([](const Row& r) { return format("%.2f", r.drawCalls); })},
        {"triangles_per_frame", measured([](const Row& r) { return format("%.2f", r.triangles); })},
        {"texture_changes_per_frame", measured([](const Row& r) { return format("%.2f", r.textureChanges); })},
        {"texture_change_us", any(ofCost, "%.4f")},
        {"texture_change_us_low", bounded(ofCost, &MedianInterval::low, "%.4f")},
        {"texture_change_us_high", bounded(ofCost, &MedianInterval::high, "%.4f")},
        {"over_separate", any(ofRatio, "%.4f")},
        {"over_separate_low", bounded(ofRatio, &MedianInterval::low, "%.4f")},
        {"over_separate_high", bounded(ofRatio, &MedianInterval::high, "%.4f")},
        {"note",
         [](const Row& r) {
             return r.frames ? std::string()
                             : csvQuoted("no frames measured: visited for less than the settling time");
         }},
        {"device", [this](const Row&) { return csvQuoted(context_.device); }},
        {"validation", [](const Row& r) { return csvQuoted(r.validation); }},
    };
    for (size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i].first;
    out << "\n";
    for (const Row& r : all) {
        for (size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i].second(r);
        out << "\n";
    }
}

}  // namespace velmora

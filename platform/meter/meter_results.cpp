// The results file: the table's figures, each round's rate and the context as
// JSON, for scripts and for velmora-compare. The format and an example are
// in docs/results-file.md; a change to it that a reader could trip over
// raises resultsSchemaVersion.
#include "frame_meter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

// Empty text as null: not known, rather than known to be "".
Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// A median over rounds with its 95 % interval; the interval's ends are null
// when the rounds are too few to bound it.
Json estimate(const meter::MedianInterval& m) {
    // ordered_json writes keys in the order they are assigned, so the order of these statements is
    // the order in the file. With five rounds or fewer medianInterval leaves bounded false, and
    // both ends become null although low and high hold the extremes.
    Json e;
    e["median"] = m.median;
    e["ci_low"] = m.bounded ? Json(m.low) : Json(nullptr);
    e["ci_high"] = m.bounded ? Json(m.high) : Json(nullptr);
    e["rounds"] = m.n;
    return e;
}

}  // namespace

// Builds the whole document in memory and writes it once at the end. Two conventions run through
// it: some unknown values are null under their key, while groups that were not measured, such as
// the calibration, have no key at all. A reader has to allow for both.
void FrameMeter::writeResults(std::ostream& out) const {
    const MeterContext& c = context_;
    Json context;
    context["device"] = textOrNull(c.device);
    context["device_kind"] = textOrNull(c.deviceKind);
    context["device_why"] = textOrNull(c.deviceWhy);
    const bool gl = c.deviceKind == "gl";
    // The OpenGL device names its renderer after "gl, "; the driver's
    // version is part of that name with Mesa ("... (LLVM 15.0.6, 256 bits)").
    context["gl_renderer"] = gl && c.device.rfind("gl, ", 0) == 0 ? Json(c.device.substr(4)) : Json(nullptr);
    context["processor"] = {{"brand", textOrNull(c.processorInfo.brand)},
                            {"family", c.processorInfo.family},
                            {"model", c.processorInfo.model},
                            {"stepping", c.processorInfo.stepping},
                            {"hardware_threads", c.processorInfo.hardwareThreads}};
    // The pixel loop is given only for the "fast" device; for another kind it is null even when
    // the context holds a name.
    context["pixel_loop"] = c.deviceKind == "fast" ? textOrNull(c.pixelLoop) : Json(nullptr);
    // A thread count of zero or less is replaced by the processor's hardware threads, so the file
    // shows a number instead of the placeholder.
    context["threads"] = c.threads > 0 ? c.threads : int(c.processorInfo.hardwareThreads);
    context["hardware_threads"] = c.processorInfo.hardwareThreads;
    context["build_type"] = textOrNull(c.buildType);
    context["commit"] = textOrNull(c.commit);
    context["date"] = textOrNull(c.dateIso);
    context["os"] = textOrNull(c.operatingSystem);
    context["wine"] = textOrNull(c.wine);
    context["script"] = c.scriptName.empty()
                            ? Json(nullptr)
                            : Json{{"name", c.scriptName}, {"fnv1a_64", textOrNull(c.scriptHash)}};
    const std::vector<Row> table = rows();
    // Settings can differ in how many rounds they were measured in; the context gets the largest
    // number, and each setting carries its own.
    int rounds = 0;
    for (const Row& r : table) rounds = std::max(rounds, r.rounds);
    context["rounds"] = rounds;
    // A negative budget stands for none and becomes null, while a budget of 0 is written as 0.
    context["time_budget_s"] = timeBudget_ >= 0 ? Json(timeBudget_) : Json(nullptr);
    // Inside this block c is the calibration and hides the context's c. Without repeats the
    // "calibration" key is left out.
    if (const Calibration c = calibration(); c.repeats) {
        // An explicit array makes an empty list come out as [], where a default-made Json would be
        // null.
        Json one = Json::array(), all = Json::array();
        for (const MachineSpeed& s : speeds_) {
            one.push_back(s.oneThread);
            all.push_back(s.allThreads);
        }
        // Spread, limit, noise and drift are held as fractions and written as percentages: 0.05
        // becomes 5.
        context["calibration"] = {{"speed_1_thread_mpx_s", c.reference.oneThread},
                                  {"speed_all_mpx_s", c.reference.allThreads},
                                  {"measured", c.measured},
                                  {"spread_pct", 100 * c.spread},
                                  {"limit_pct", 100 * c.limit()},
                                  {"start_speed_1_thread_mpx_s", c.start.oneThread},
                                  {"start_speed_all_mpx_s", c.start.allThreads},
                                  {"repeats", c.repeats},
                                  {"noise_pct", 100 * c.noise},
                                  {"rounds_spread_pct", 100 * c.roundsSpread},
                                  // In the order measured, the back-to-back ones first.
                                  {"measurements_1_thread_mpx_s", std::move(one)},
                                  {"measurements_all_mpx_s", std::move(all)}};
    }

    Json settings = Json::array();
    Json textureChange = Json::array();
    for (const Row& r : table) {
        Json s;
        s["title"] = r.title;
        // A title that did not parse as benchmark settings keeps its row, with null in the four
        // fields that would come from parsing it.
        s["sprites"] = r.settings.parsed ? Json(r.settings.sprites) : Json(nullptr);
        s["mode"] = r.settings.parsed ? Json(modeName(r.settings)) : Json(nullptr);
        s["single_texture"] = r.settings.parsed ? Json(r.settings.singleTexture) : Json(nullptr);
        s["use_texture_atlas"] = r.settings.parsed ? Json(r.settings.useTextureAtlas) : Json(nullptr);
        s["rounds"] = r.rounds;
        s["frames"] = r.frames;
        // Without frames the keys in this block are absent, not null or zero, so a reader must
        // check "frames" or the key itself before using a rate.
        if (r.frames) {
            s["fps"] = r.fps.median;
            s["fps_ci_low"] = r.fps.bounded ? Json(r.fps.low) : Json(nullptr);
            s["fps_ci_high"] = r.fps.bounded ? Json(r.fps.high) : Json(nullptr);
            s["wide"] = r.wide;
            s["ms_per_frame"] = r.msPerFrame;
            s["present_interval_p50_ms"] = r.presentP50Ms;
            s["present_interval_p95_ms"] = r.presentP95Ms;
            s["present_interval_p99_ms"] = r.presentP99Ms;
            s["stalls"] = {{"frames", r.stalls.frames}, {"longest_s", r.stalls.longestSeconds}};
            // The speed and drift figures need a measured machine speed; "drifted" below is
            // written for each row with frames, with or without one.
            if (r.speed.oneThread > 0) {
                s["speed_1_thread_mpx_s"] = r.speed.oneThread;
                s["speed_all_mpx_s"] = r.speed.allThreads;
                s["drift_pct"] = 100 * r.drift;
                s["drifted_rounds"] = r.driftedRounds;
            }
            s["drifted"] = r.drifted;
            s["draw_calls_per_frame"] = r.drawCalls;
            s["triangles_per_frame"] = r.triangles;
            s["texture_changes_per_frame"] = r.textureChanges;
        }
        // In the order of the rounds the setting was measured in.
        Json roundFps = Json::array();
        // The round numbers are not written. If a setting missed round 2, its second entry belongs
        // to round 3, so lists of two settings cannot be paired by position alone.
        for (const auto& [round, fps] : r.rateByRound) roundFps.push_back(fps);
        s["round_fps"] = std::move(roundFps);
        if (!r.driftByRound.empty()) {
            Json roundDrift = Json::array();
            for (const auto& [round, drift] : r.driftByRound) roundDrift.push_back(100 * drift);
            s["round_drift_pct"] = std::move(roundDrift);
        }
        // Null on the separate-texture rows, which pairRounds skips as the base, and on rows that
        // share no round with their base.
        s["fps_over_separate"] = r.overSeparate.n ? estimate(r.overSeparate) : Json(nullptr);
        s["validation"] = textOrNull(r.validation);
        settings.push_back(std::move(s));
        // The estimate's keys are merged into the same object, giving one flat entry with sprites,
        // median, ci_low, ci_high and rounds.
        if (r.textureChangeUs.n) {
            Json cost = {{"sprites", r.settings.sprites}};
            cost.update(estimate(r.textureChangeUs));
            textureChange.push_back(std::move(cost));
        }
    }

    Json headline = Json::array();
    // The mode number is two bits: 1 for the atlas and 2 for the single texture, so mode 3 sets
    // both. This must agree with modeIndex, which made the keys. Modes without a usable row have
    // no entry.
    for (const auto& [mode, points] : curves(table)) {
        Settings s;
        s.singleTexture = mode & 2;
        s.useTextureAtlas = mode & 1;
        // The sprite counts are strings, since spritesAt may answer "below 1000" or "above 4000"
        // as well as "2000".
        headline.push_back({{"mode", modeName(s)},
                            {"sprites_at_60_fps", spritesAt(points, 60)},
                            {"sprites_at_30_fps", spritesAt(points, 30)}});
    }

    Json file;
    file["schema_version"] = resultsSchemaVersion;
    file["program"] = "velmora";
    file["context"] = std::move(context);
    file["settings"] = std::move(settings);
    file["texture_change_us"] = std::move(textureChange);
    file["headline"] = std::move(headline);
    // The text is complete before any of it goes to the stream. By default dump throws on strings
    // that are not valid UTF-8, and then nothing is written; numbers that are not finite come out
    // as null.
    out << file.dump(2) << "\n";
}

}  // namespace velmora

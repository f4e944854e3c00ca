// The results file: the table's figures, each run's rate and the context as
// JSON, for scripts and for velmora-compare. The format and an example are
// in docs/results-file.md; a change to it that a reader could trip over
// raises resultsSchemaVersion.
#include "frame_meter.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

// Empty text as null: not known, rather than known to be "".
Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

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
                            {"hardware_threads", c.processorInfo.hardwareThreads}};
    context["pixel_loop"] = c.deviceKind == "fast" ? textOrNull(c.pixelLoop) : Json(nullptr);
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
    context["rounds"] = std::max(c.repeat, 1);
    context["time_budget_s"] = nullptr;  // the script's own length sets it

    Json settings = Json::array();
    for (const Row& r : rows()) {
        Json s;
        s["title"] = r.title;
        s["sprites"] = r.settings.parsed ? Json(r.settings.sprites) : Json(nullptr);
        s["mode"] = r.settings.parsed ? Json(modeName(r.settings)) : Json(nullptr);
        s["single_texture"] = r.settings.parsed ? Json(r.settings.singleTexture) : Json(nullptr);
        s["use_texture_atlas"] = r.settings.parsed ? Json(r.settings.useTextureAtlas) : Json(nullptr);
        s["rounds"] = r.runs;
        s["frames"] = r.frames;
        if (r.frames) {
            s["fps"] = r.fps;
            s["fps_low"] = r.fpsLow;
            s["fps_high"] = r.fpsHigh;
            s["spread_pct"] = 100 * r.spread;
            s["noisy"] = r.noisy;
            s["median_ms"] = r.medianMs;
            s["mean_ms"] = r.meanMs;
            s["p95_ms"] = r.p95Ms;
            if (r.speed.oneThread > 0) {
                s["speed_1_thread_mpx_s"] = r.speed.oneThread;
                s["speed_all_mpx_s"] = r.speed.allThreads;
                s["drift_pct"] = 100 * r.drift;
                s["drifted"] = r.drifted;
            }
            s["draw_calls_per_frame"] = r.drawCalls;
            s["triangles_per_frame"] = r.triangles;
            s["texture_changes_per_frame"] = r.textureChanges;
        }
        s["round_fps"] = r.runFps;
        s["validation"] = textOrNull(r.validation);
        settings.push_back(std::move(s));
    }

    Json headline = Json::array();
    for (const auto& [mode, points] : curves(rows())) {
        Settings s;
        s.singleTexture = mode & 2;
        s.useTextureAtlas = mode & 1;
        headline.push_back({{"mode", modeName(s)},
                            {"sprites_at_60_fps", spritesAt(points, 60)},
                            {"sprites_at_30_fps", spritesAt(points, 30)}});
    }

    Json file;
    file["schema_version"] = resultsSchemaVersion;
    file["program"] = "velmora";
    file["context"] = std::move(context);
    file["settings"] = std::move(settings);
    file["headline"] = std::move(headline);
    out << file.dump(2) << "\n";
}

}  // namespace velmora

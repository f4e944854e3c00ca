/*
 * Turns a results file into a RunResults, or throws UnreadableResults with a message that names
 * the file. readResults checks and reads the file, then hands its text to parseResults, which
 * tests for JSON, then the schema version, and only then reads the fields. Frame rates and bounds
 * that are absent become 0, so code using them has to take 0 as not measured.
 */
#include "results_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::compare {
namespace {

// Also gives 0 for null or a string, where value() would throw on the wrong type.
double number(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

RunResults parseResults(const std::string& text, const std::string& path) {
    const std::string where = "\"" + path + "\"";
    nlohmann::json file;
    try {
        file = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw UnreadableResults(where + " is not JSON: " + e.what());
    }
    if (!file.is_object() || !file.contains("schema_version"))
        throw UnreadableResults(where + " is not a Velmora results file (no schema_version)");
    // The type is tested first: this check is outside the try below, so get<int>() on a string
    // would escape as a JSON exception.
    if (!file["schema_version"].is_number_integer() || file["schema_version"].get<int>() != resultsSchemaVersion)
        throw UnreadableResults(where + " has results of schema version " + file["schema_version"].dump() +
                                "; this compare reads version " + std::to_string(resultsSchemaVersion));
    RunResults run;
    run.path = path;
    try {
        run.context = file.value("context", nlohmann::json::object());
        for (const nlohmann::json& s : file.at("settings")) {
            SettingResult setting;
            setting.sprites = s.value("sprites", 0);
            setting.mode = s.value("mode", "");
            // compareSettings matches runs on this name, so a benchmark setting builds it from
            // count and mode, not from the title.
            setting.name = setting.sprites ? std::to_string(setting.sprites) + " sprites, " + setting.mode
                                           : s.value("title", "");
            setting.fps = number(s, "fps");
            setting.fpsLow = number(s, "fps_ci_low");
            setting.fpsHigh = number(s, "fps_ci_high");
            // ratioInterval takes logarithms, so rounds at 0 or below are left out.
            for (const nlohmann::json& fps : s.value("round_fps", nlohmann::json::array()))
                if (fps.is_number() && fps.get<double>() > 0) setting.roundFps.push_back(fps.get<double>());
            run.settings.push_back(std::move(setting));
        }
        // number gives 0 for an absent bound, so bounded is worked out separately and needs both.
        for (const nlohmann::json& t : file.value("texture_change_us", nlohmann::json::array()))
            run.textureChangeMicroseconds[t.at("sprites").get<int>()] = {
                number(t, "median"), number(t, "ci_low"), number(t, "ci_high"),
                t.contains("ci_low") && t["ci_low"].is_number() && t.contains("ci_high") && t["ci_high"].is_number()};
    } catch (const nlohmann::json::exception& e) {
        throw UnreadableResults(where + " is damaged: " + e.what());
    }
    return run;
}

RunResults readResults(const std::string& path) {
    std::error_code error;
    // With an error code these calls report failure instead of throwing.
    if (!std::filesystem::is_regular_file(path, error))
        throw UnreadableResults("cannot read \"" + path + "\": " +
                                (std::filesystem::exists(path, error) ? "not a regular file" : "no such file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UnreadableResults("cannot read \"" + path + "\"");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw UnreadableResults("cannot read \"" + path + "\"");
    return parseResults(text.str(), path);
}

}  // namespace velmora::compare

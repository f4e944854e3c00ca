// A results file as the compare command reads it (the format is
// docs/results-file.md): the run's context and, per setting, its rounds'
// frame rates; the texture-change costs where the run has them.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::compare {

// The version of the format this build reads and the program writes.
inline constexpr int resultsSchemaVersion = 1;

struct SettingResult {
    std::string name;  // "1000 sprites, atlas", or the window title
    int sprites = 0;   // 0: not a benchmark setting
    std::string mode;
    double fps = 0;
    double fpsLow = 0, fpsHigh = 0;  // its 95 % interval; 0 where the run has none
    std::vector<double> roundFps;
};

// A median over rounds and its 95 % interval, where the rounds were enough
// to bound one.
struct Estimate {
    double median = 0, low = 0, high = 0;
    bool bounded = false;
};

struct RunResults {
    std::string path;
    nlohmann::json context;
    std::vector<SettingResult> settings;
    std::map<int, Estimate> textureChangeMicroseconds;  // by sprite count
};

// What readResults throws: the message names the file and what is wrong
// with it.
struct UnreadableResults : std::runtime_error {
    using std::runtime_error::runtime_error;
};

RunResults readResults(const std::string& path);

// The same from the file's text (for tests); `path` names it in messages.
RunResults parseResults(const std::string& text, const std::string& path);

}  // namespace velmora::compare

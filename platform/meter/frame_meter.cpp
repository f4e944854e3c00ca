// The frame meter's feeding and its rows: frames into visits and settings,
// the status and progress lines, and the figures every report shows. The
// reports themselves are in rooms of their own (see frame_meter.h).
#include "frame_meter.h"

#include "meter_calibration.h"
#include "meter_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace velmora {

namespace {

// Reads "name=true" or "name=false" out of a title.
bool findFlag(const std::string& title, const char* name, bool& value) {
    size_t at = title.find(std::string(name) + "=");
    if (at == std::string::npos) return false;
    at += std::strlen(name) + 1;
    if (title.compare(at, 4, "true") == 0) {
        value = true;
        return true;
    }
    if (title.compare(at, 5, "false") == 0) {
        value = false;
        return true;
    }
    return false;
}

}  // namespace

using namespace meter;

FrameMeter::FrameMeter(std::ostream* status) : status_(status) {}

bool FrameMeter::measuring(const std::string& title) const {
    return started_ && !finished_ && settings_[current_].title == title && lastFrame_ >= settledAt_;
}

void FrameMeter::setValidation(std::map<std::string, std::string> byTitle) { validation_ = std::move(byTitle); }

void FrameMeter::setContext(const MeterContext& context) {
    const std::string device = context_.device, why = context_.deviceWhy, kind = context_.deviceKind,
                      pixelLoop = context_.pixelLoop;
    context_ = context;
    if (context_.device.empty()) {
        context_.device = device;
        context_.deviceWhy = why;
    }
    if (context_.deviceKind.empty()) context_.deviceKind = kind;
    if (context_.pixelLoop.empty()) context_.pixelLoop = pixelLoop;
}

void FrameMeter::setDevice(const std::string& description, const std::string& why) {
    context_.device = description;
    context_.deviceWhy = why;
}

void FrameMeter::setCalibration(std::function<MachineSpeed()> calibrate) { calibrate_ = std::move(calibrate); }

void FrameMeter::setLongStatus(bool on) { longStatus_ = on; }

void FrameMeter::setPlan(int settingsPerRun) { settingsPerRun_ = std::max(settingsPerRun, 0); }

FrameMeter::Settings FrameMeter::parseTitle(const std::string& title) {
    Settings s;
    size_t at = title.find("spritesCount=");
    if (at == std::string::npos) return s;
    int sprites = 0;
    if (std::sscanf(title.c_str() + at + std::strlen("spritesCount="), "%d", &sprites) != 1)
        return s;
    if (!findFlag(title, "singleTexture", s.singleTexture) ||
        !findFlag(title, "useTextureAtlas", s.useTextureAtlas))
        return s;
    s.sprites = sprites;
    s.parsed = true;
    return s;
}

const char* FrameMeter::modeName(const Settings& s) {
    static const char* names[] = {"separate textures", "atlas", "single texture", "single texture, atlas"};
    return names[modeIndex(s)];
}

void FrameMeter::endVisit(double now, const MachineSpeed& after) {
    Setting& s = settings_[current_];
    Visit& v = s.visits.back();
    v.after = after;
    if (!v.frames) {
        s.visits.pop_back();  // all settling: not a run
        return;
    }
    ++visitsMeasured_;
    if (!status_) return;
    std::string line = "setting " + std::to_string(visitsMeasured_);
    const int runs = std::max(context_.repeat, 1);
    if (settingsPerRun_) {
        line = "setting " + std::to_string((visitsMeasured_ - 1) % settingsPerRun_ + 1) + "/" +
               std::to_string(settingsPerRun_);
        if (runs > 1)
            line = "run " + std::to_string((visitsMeasured_ - 1) / settingsPerRun_ + 1) + "/" +
                   std::to_string(runs) + ", " + line;
    }
    std::string tail = " \u2014 " + rate(static_cast<double>(v.frames) / v.seconds) + " fps";
    const int planned = settingsPerRun_ * runs;
    if (planned > visitsMeasured_)
        tail += ", about " + duration((now - firstFrame_) / visitsMeasured_ * (planned - visitsMeasured_)) +
                " left";
    // Within 80 columns; the dash takes three bytes and one column.
    const size_t room = 80 + 2 - line.size() - 2 - tail.size();
    *status_ << line << ": " << fitted(settingName(s.title), room) << tail << std::endl;
}

void FrameMeter::changeSetting(const char* title, double now) {
    const MachineSpeed speed = calibrate_ ? calibrate_() : MachineSpeed{};
    if (started_) endVisit(now, speed);
    auto same = [title](const Setting& s) { return s.title == title; };
    auto found = std::find_if(settings_.begin(), settings_.end(), same);
    if (found == settings_.end()) {
        Setting s;
        s.title = title;
        settings_.push_back(std::move(s));
        found = settings_.end() - 1;
    }
    current_ = static_cast<size_t>(found - settings_.begin());
    found->visits.push_back(Visit{0, 0, speed, {}});
    // Settling starts once the machine was measured.
    settledAt_ = now + speed.seconds + settleSeconds;
    statusStart_ = now;
    statusFrames_ = statusDrawCalls_ = statusTriangles_ = statusTextureChanges_ = 0;
}

void FrameMeter::frame(const FrameStats& stats, const char* windowTitle, double now) {
    const char* title = windowTitle ? windowTitle : "";
    if (finished_) return;
    bool changed = !started_ || settings_[current_].title != title;
    double previous = lastFrame_;
    lastFrame_ = now;
    if (changed) {
        if (!started_) firstFrame_ = now;
        changeSetting(title, now);
        started_ = true;
        return;
    }
    if (now >= settledAt_) {
        Setting& s = settings_[current_];
        const double t = now - previous;
        s.times.add(t);
        ++s.visits.back().frames;
        s.visits.back().seconds += t;
        s.drawCalls += stats.drawCalls;
        s.triangles += stats.triangles;
        s.textureChanges += stats.textureChanges;
    }
    status(stats, now);
}

void FrameMeter::finish() {
    if (!started_ || finished_) return;
    endVisit(lastFrame_, calibrate_ ? calibrate_() : MachineSpeed{});
    finished_ = true;
}

bool FrameMeter::measured() const {
    return std::any_of(settings_.begin(), settings_.end(), [](const Setting& s) { return s.times.frames() > 0; });
}

void FrameMeter::status(const FrameStats& stats, double now) {
    ++statusFrames_;
    statusDrawCalls_ += stats.drawCalls;
    statusTriangles_ += stats.triangles;
    statusTextureChanges_ += stats.textureChanges;
    double elapsed = now - statusStart_;
    if (elapsed < statusSeconds) return;
    if (status_) {
        // The first line says which device draws and why, when it was chosen
        // for the user.
        if (!deviceSaid_ && !context_.deviceWhy.empty())
            *status_ << "device " << context_.device << ": " << context_.deviceWhy << std::endl;
        deviceSaid_ = true;
        double n = static_cast<double>(statusFrames_);
        char line[256];
        if (longStatus_) {
            std::snprintf(line, sizeof line,
                          "%.1f fps, %.3f ms/frame, per frame: %.0f draw calls, %.0f triangles, "
                          "%.0f texture changes",
                          n / elapsed, 1000 * elapsed / n, statusDrawCalls_ / n, statusTriangles_ / n,
                          statusTextureChanges_ / n);
            *status_ << line << " | " << context_.device << " | " << settings_[current_].title << std::endl;
        } else {
            std::snprintf(line, sizeof line, ": %s fps, %.2f ms, %.0f draw calls", rate(n / elapsed).c_str(),
                          1000 * elapsed / n, statusDrawCalls_ / n);
            *status_ << fitted(settingName(settings_[current_].title), 80 - std::strlen(line)) << line
                     << std::endl;
        }
    }
    statusStart_ = now;
    statusFrames_ = statusDrawCalls_ = statusTriangles_ = statusTextureChanges_ = 0;
}

std::vector<FrameMeter::Row> FrameMeter::rows() const {
    std::vector<Row> out;
    for (const Setting& s : settings_) {
        Row row;
        row.title = s.title;
        row.settings = parseTitle(s.title);
        row.frames = s.times.frames();
        if (row.frames) {
            double n = static_cast<double>(row.frames);
            row.medianMs = 1000 * s.times.median();
            row.meanMs = 1000 * s.times.seconds() / n;
            row.p95Ms = 1000 * s.times.percentile(0.95);
            std::vector<double> rates;
            for (const Visit& v : s.visits)
                if (v.frames) rates.push_back(static_cast<double>(v.frames) / v.seconds);
            row.runs = static_cast<int>(rates.size());
            row.runFps = rates;
            row.fps = median(rates);
            row.fpsLow = *std::min_element(rates.begin(), rates.end());
            row.fpsHigh = *std::max_element(rates.begin(), rates.end());
            row.spread = (row.fpsHigh - row.fpsLow) / row.fps;
            row.noisy = row.spread > noisyLimit;
            const MachineDrift machine = machineDrift(s.visits);
            row.speed = machine.speed;
            row.drift = machine.drift;
            row.drifted = machine.drifted;
            row.drawCalls = s.drawCalls / n;
            row.triangles = s.triangles / n;
            row.textureChanges = s.textureChanges / n;
        }
        if (!validation_.empty()) {
            auto found = validation_.find(s.title);
            row.validation = found != validation_.end() ? found->second : "not checked: no frame of it was recorded";
        }
        out.push_back(row);
    }
    // Benchmark settings by mode and count; the rest after them as seen.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.settings.parsed != b.settings.parsed) return a.settings.parsed;
        if (!a.settings.parsed) return false;
        if (modeIndex(a.settings) != modeIndex(b.settings)) return modeIndex(a.settings) < modeIndex(b.settings);
        return a.settings.sprites < b.settings.sprites;
    });
    return out;
}

std::vector<std::pair<std::string, std::string>> FrameMeter::contextLines() const {
    const std::string why = context_.deviceWhy.empty() ? "" : " (" + context_.deviceWhy + ")";
    return {{"device", context_.device.empty() ? "unknown" : context_.device + why},
            {"processor", context_.processor.empty() ? "unknown" : context_.processor},
            {"build", context_.build.empty() ? "unknown" : context_.build},
            {"date", context_.date.empty() ? "unknown" : context_.date},
            {"runs", std::to_string(std::max(context_.repeat, 1))}};
}

}  // namespace velmora

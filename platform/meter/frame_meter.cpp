// The frame meter's feeding and its rows: frames into visits and settings,
// the status and progress lines, and the figures every report shows. The
// reports themselves are in rooms of their own (see frame_meter.h).
#include "frame_meter.h"

#include "meter_calibration.h"
#include "meter_ratios.h"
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
    // The first match of the name with its equals sign decides. Where neither word follows it, the
    // function returns false and leaves `value` as it was, so the caller's default survives.
    size_t at = title.find(std::string(name) + "=");
    if (at == std::string::npos) return false;
    // This can land exactly on the end of a title that stops at the equals sign. compare() accepts
    // that position and sees an empty string, which matches neither word.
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
    // started_ has to be tested first, because settings_ is empty until the first frame. The
    // settling test uses the last frame's time, not the clock at the moment of asking, and so
    // agrees with the test by which frame() counts a frame.
    return started_ && !finished_ && settings_[current_].title == title && lastFrame_ >= settledAt_;
}

void FrameMeter::setValidation(std::map<std::string, std::string> byTitle) { validation_ = std::move(byTitle); }

void FrameMeter::setContext(const MeterContext& context) {
    // The device names itself, its kind and pixel loop and why it was
    // chosen, before or after this.
    const std::string device = context_.device, why = context_.deviceWhy, kind = context_.deviceKind,
                      pixelLoop = context_.pixelLoop;
    // This replaces every field at once, which is why the four values were copied out beforehand.
    context_ = context;
    // The device and its reason are restored as a pair. A context that brings its own device keeps
    // its own reason too, even an empty one, so a reason is not shown beside the wrong device.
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


// A negative count becomes 0, the value that the progress lines and calibration() test for as "no
// plan".
void FrameMeter::setPlan(int settingsPerRound) { settingsPerRound_ = std::max(settingsPerRound, 0); }

void FrameMeter::beginRound(double secondsLeft, double budgetSeconds) {
    // Takes effect at the next frame, which ends the last round's visit.
    roundChanged_ = true;
    // A negative value here replaces an earlier one and makes the end of the rounds unknown,
    // whereas a negative budget below leaves the last known budget in place.
    secondsLeft_ = secondsLeft;
    if (budgetSeconds >= 0) timeBudget_ = budgetSeconds;
}

// Succeeds only if the sprite count and both flags can be read. On failure a flag may already be
// filled in, so callers must look at `parsed` before using the other fields.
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
    // The order of these names has to match the numbers modeIndex() gives, since its result is
    // used directly as the index.
    static const char* names[] = {"separate textures", "atlas", "single texture", "single texture, atlas"};
    return names[modeIndex(s)];
}

// Must run while current_, round_ and the visit counters still describe the visit that is ending,
// because the progress line is built from them.
void FrameMeter::endVisit(double now, const MachineSpeed& after) {
    Setting& s = settings_[current_];
    Visit& v = s.visits.back();
    v.after = after;
    if (!v.frames) {
        // `v` refers to the element removed here, so nothing may touch it afterwards. The removed
        // visit also stays out of the counters, and its calibration out of the setting's drift.
        s.visits.pop_back();  // all settling: not measured
        return;
    }
    ++visitsMeasured_;
    ++visitsInRound_;
    if (!status_) return;
    // "round 3, 5/28", "5/28" or "5": where the sweep is.
    std::string line = round_ ? "round " : "setting ";
    if (round_) line.append(std::to_string(round_)).append(", ");
    line += std::to_string(round_ ? visitsInRound_ : visitsMeasured_);
    if (settingsPerRound_) line.append("/").append(std::to_string(settingsPerRound_));
    std::string tail = " \u2014 ";
    tail += rate(static_cast<double>(v.frames) / v.seconds) + " fps";
    double left = -1;
    // A known end of the rounds takes precedence over an estimate. Without rounds, the estimate
    // needs a plan with settings still to come; otherwise `left` stays negative and no time is
    // shown.
    if (roundsEnd_ > 0) {
        left = std::max(roundsEnd_ - now, 0.0);
    } else if (!round_ && settingsPerRound_ > visitsMeasured_) {
        // The average time per measured visit, times the visits still to come: 7 of 28 settings
        // done after 70 s gives 70 / 7 * 21 = 210 s. The elapsed time includes settling and
        // calibration, so they are part of the estimate. The divisor is at least 1 because the
        // counter was raised above.
        left = (now - firstFrame_) / visitsMeasured_ * (settingsPerRound_ - visitsMeasured_);
    }
    // Within 80 columns (the dash takes three bytes and one column). The
    // setting's whole name comes first: the time left loses its "about"
    // where both would not fit (64000 sprites, single texture, atlas in
    // round 13, 28/28 at 2738 fps), and only a name longer than any of the
    // benchmark's is cut.
    const std::string name = settingName(s.title);
    if (left > 0) {
        const std::string timeLeft = duration(left) + " left";
        // Both sides count bytes, hence the 2 added to 80 for the dash. The other numbers are ": "
        // (2), ", " (2) and "about " (6). In the example above, 15 + 2 + 36 + 13 + 2 + 6 = 74
        // bytes are taken, which leaves 8 for the time left.
        const bool room = line.size() + 2 + name.size() + tail.size() + 2 + 6 + timeLeft.size() <= 80 + 2;
        tail.append(room ? ", about " : ", ").append(timeLeft);
    }
    const size_t room = 80 + 2 - line.size() - 2 - tail.size();
    *status_ << line << ": " << fitted(name, room) << tail << std::endl;
}

MachineSpeed FrameMeter::calibrate() {
    if (!calibrate_) return {};
    MachineSpeed speed;
    // An empty backToBack_ marks the first call, so the repeated measurement happens once per
    // meter.
    if (backToBack_.empty()) {
        // Before the first setting: how far the calibration agrees with itself.
        double seconds = 0;
        for (int i = 0; i < calibrationRepeats; ++i) {
            backToBack_.push_back(calibrate_());
            seconds += backToBack_.back().seconds;
        }
        // Copied before `seconds` is changed below, so that each stored measurement keeps its own
        // duration.
        speeds_ = backToBack_;
        speed = backToBack_.back();
        // The caller gets the last measurement, the one nearest the first setting, but with the
        // duration of all the repeats. changeSetting() adds that duration to the settling time, so
        // five runs of 0.2 s push it back by 1 s.
        speed.seconds = seconds;
    } else {
        speed = calibrate_();
        speeds_.push_back(speed);
    }
    return speed;
}

FrameMeter::Calibration FrameMeter::calibration() const {
    // The default result has `repeats` 0, by which contextLines() knows to leave the calibration
    // line out.
    if (backToBack_.empty()) return {};
    const size_t perRound = settingsPerRound_ ? size_t(settingsPerRound_) : settings_.size();
    return calibrationOf(backToBack_, speeds_, std::max<size_t>(1, perRound));
}

void FrameMeter::changeSetting(const char* title, double now) {
    // One measurement serves twice, as the speed after the visit that ends and before the one that
    // begins. It comes first because both need it.
    const MachineSpeed speed = calibrate();
    // Has to come before the round and current_ move on, or the finished visit would be reported
    // under the new round's number.
    if (started_) endVisit(now, speed);
    if (roundChanged_) {
        ++round_;
        visitsInRound_ = 0;
        // The remaining time counts from this frame, not from the call to beginRound(). 0 stands
        // for an unknown end.
        roundsEnd_ = secondsLeft_ >= 0 ? now + secondsLeft_ : 0;
        roundChanged_ = false;
    }
    auto same = [title](const Setting& s) { return s.title == title; };
    auto found = std::find_if(settings_.begin(), settings_.end(), same);
    if (found == settings_.end()) {
        Setting s;
        s.title = title;
        // New settings go at the end, which keeps the order first seen and leaves existing indices
        // valid. Growing the vector may move its elements, so the iterator is taken again, and
        // current_ is an index rather than a pointer. A title seen before gets a further visit in
        // its old entry.
        settings_.push_back(std::move(s));
        found = settings_.end() - 1;
    }
    current_ = static_cast<size_t>(found - settings_.begin());
    Visit visit;
    visit.round = round_;
    visit.before = speed;
    found->visits.push_back(visit);
    // Settling starts once the machine was measured.
    settledAt_ = now + speed.seconds + settleSeconds;
    statusStart_ = -1;  // at the first measured frame
    statusFrames_ = statusDrawCalls_ = statusTriangles_ = statusTextureChanges_ = 0;
}

void FrameMeter::frame(const FrameStats& stats, const char* windowTitle, double now) {
    const char* title = windowTitle ? windowTitle : "";
    if (finished_) return;
    // The order of the tests matters: settings_ has no element to index before the first frame.
    bool changed = !started_ || settings_[current_].title != title || roundChanged_;
    // Saved before lastFrame_ is overwritten, since the two together give this frame's interval.
    double previous = lastFrame_;
    lastFrame_ = now;
    if (changed) {
        if (!started_) firstFrame_ = now;
        // The frame that brings a change only opens the new visit. Its own interval reaches back
        // into the previous visit and is counted for neither.
        changeSetting(title, now);
        // Set after changeSetting(), which reads the flag to tell whether there is an earlier
        // visit to end.
        started_ = true;
        return;
    }
    // A frame is judged by when it ends. With settling over at 10.25 s, a frame from 10.24 to
    // 10.26 s counts with its full 20 ms.
    if (now >= settledAt_) {
        Setting& s = settings_[current_];
        const double t = now - previous;
        s.times.add(t);
        ++s.visits.back().frames;
        s.visits.back().seconds += t;
        s.drawCalls += stats.drawCalls;
        s.triangles += stats.triangles;
        s.textureChanges += stats.textureChanges;
        // Status lines show measured frames only, from the start of the first.
        if (statusStart_ < 0) statusStart_ = previous;
        status(stats, now);
    }
}

void FrameMeter::finish() {
    // A second call does nothing, and neither does a call before any frame, when there is no visit
    // to end. Once finished_ is set, frame() ignores further frames.
    if (!started_ || finished_) return;
    endVisit(lastFrame_, calibrate());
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
    // The window closes at the first frame that reaches statusSeconds, so it usually runs a little
    // over. Rates use the real length: 61 frames in 1.02 s give 59.8 fps and 16.72 ms.
    double elapsed = now - statusStart_;
    if (elapsed < statusSeconds) return;
    if (status_) {
        // The first line says which device draws and why, when it was chosen
        // for the user.
        if (!deviceSaid_ && !context_.deviceWhy.empty())
            *status_ << "device " << context_.device << ": " << context_.deviceWhy << std::endl;
        // Set even when there was no reason to print, so a reason that arrives after the first
        // status line is not announced later.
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
            // The figures are formatted first so that the name can be fitted into whatever is left
            // of the 80 columns.
            std::snprintf(line, sizeof line, ": %s fps, %.2f ms, %.0f draw calls", rate(n / elapsed).c_str(),
                          1000 * elapsed / n, statusDrawCalls_ / n);
            *status_ << fitted(settingName(settings_[current_].title), 80 - std::strlen(line)) << line
                     << std::endl;
        }
    }
    // The next window starts where this one ended, so consecutive windows leave no interval out.
    statusStart_ = now;
    statusFrames_ = statusDrawCalls_ = statusTriangles_ = statusTextureChanges_ = 0;
}

std::vector<FrameMeter::Row> FrameMeter::rows() const {
    const Calibration calibration = this->calibration();
    std::vector<Row> out;
    for (const Setting& s : settings_) {
        Row row;
        row.title = s.title;
        row.settings = parseTitle(s.title);
        row.frames = s.times.frames();
        // A setting without a measured frame still gets a row, with the figures at their defaults.
        // This also keeps the divisions below away from zero.
        if (row.frames) {
            const double n = static_cast<double>(row.frames);
            // A round's rate from all its frames, should it have visited the
            // setting more than once.
            std::map<int, std::pair<uint64_t, double>> byRound;
            for (const Visit& v : s.visits) {
                // Adding up frames and seconds weighs visits by their length: 100 frames in 1 s
                // and 300 in 2 s give 400 / 3 = 133.3 fps, not the 125 that averaging the two
                // rates would give.
                byRound[v.round].first += v.frames;
                byRound[v.round].second += v.seconds;
            }
            // Rounds without frames are skipped, which avoids 0 / 0. Such a round can occur when
            // rows are asked for while a visit is still settling.
            std::vector<double> rates;
            for (const auto& [round, sum] : byRound)
                if (sum.first) rates.push_back(row.rateByRound[round] = static_cast<double>(sum.first) / sum.second);
            row.rounds = static_cast<int>(rates.size());
            row.fps = medianInterval(rates);
            row.msPerFrame = 1000 / row.fps.median;
            // Either end alone can make the interval wide. With a median of 200 fps the limit is
            // 10, so 188 to 206 is wide because of its lower end. An unbounded interval counts as
            // wide whatever its ends.
            row.wide = !row.fps.bounded || row.fps.high - row.fps.median > noisyLimit * row.fps.median ||
                       row.fps.median - row.fps.low > noisyLimit * row.fps.median;
            row.presentP50Ms = 1000 * s.times.median();
            row.presentP95Ms = 1000 * s.times.percentile(0.95);
            row.presentP99Ms = 1000 * s.times.percentile(0.99);
            row.stalls = stalls(s.times);
            const MachineDrift machine = machineDrift(s.visits, calibration);
            row.speed = machine.speed;
            row.drift = machine.drift;
            row.driftedRounds = machine.driftedRounds;
            row.driftByRound = machine.byRound;
            row.drifted = machine.driftedRounds > 0;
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
        // Two titles that name no setting compare as equal, and the stable sort then leaves them
        // in the order first seen.
        if (!a.settings.parsed) return false;
        if (modeIndex(a.settings) != modeIndex(b.settings)) return modeIndex(a.settings) < modeIndex(b.settings);
        return a.settings.sprites < b.settings.sprites;
    });
    // Works across rows, so it has to wait until all of them are filled in.
    pairRounds(out);
    return out;
}

std::vector<std::pair<std::string, std::string>> FrameMeter::contextLines(const std::vector<Row>& rows) const {
    // The rounds the rows were measured in, "7" or "6 to 7".
    int fewest = 0, most = 0;
    for (const Row& r : rows)
        if (r.rounds) {
            // 0 means no count was seen yet, so the first measured row sets the minimum. Rows
            // without rounds are passed over: 7, 0 and 6 give "6 to 7", and no measured row at all
            // gives "0".
            fewest = fewest ? std::min(fewest, r.rounds) : r.rounds;
            most = std::max(most, r.rounds);
        }
    const std::string rounds = fewest == most ? std::to_string(most)
                                              : std::to_string(fewest) + " to " + std::to_string(most);
    auto known = [](const std::string& text) { return text.empty() ? std::string("unknown") : text; };
    const std::string why = context_.deviceWhy.empty() ? "" : " (" + context_.deviceWhy + ")";
    std::vector<std::pair<std::string, std::string>> lines = {
        {"device", context_.device.empty() ? "unknown" : context_.device + why}};
    // Only the platform's own rasterizers have a pixel loop to name; the
    // calibration runs the fast one's whatever the device.
    const bool drawsWithLoop = context_.deviceKind.empty() || context_.deviceKind == "fast";
    if (!context_.pixelLoop.empty())
        lines.emplace_back("pixel loop", context_.pixelLoop + (drawsWithLoop ? "" : ", in the calibration only"));
    lines.insert(lines.end(), {{"processor", known(context_.processor)},
                               {"system", known(context_.operatingSystem)},
                               {"build", known(context_.build)},
                               {"date", known(context_.date)},
                               {"rounds", rounds}});
    const Calibration c = calibration();
    if (c.repeats)
        lines.emplace_back("calibration",
                           format("1 thread %.0f", c.reference.oneThread) +
                               format(", all %.0f Mpx/s", c.reference.allThreads) +
                               " (the median of " + std::to_string(c.measured) + ", outliers past " +
                               percent(c.spread) + " %); " +
                               std::to_string(c.repeats) + " back to back within " +
                               percent(c.noise) + " %, rounds within " +
                               percent(c.roundsSpread) + " %");
    return lines;
}

}  // namespace velmora

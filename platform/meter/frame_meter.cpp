#include "frame_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace velmora {

namespace {

const double logBucketRatio = std::log(FrameMeter::bucketRatio);
const size_t bucketCount =
    static_cast<size_t>(std::ceil(std::log(FrameMeter::longestSeconds / FrameMeter::shortestSeconds) /
                                  logBucketRatio));

size_t bucketOf(double seconds) {
    if (!(seconds > FrameMeter::shortestSeconds)) return 0;  // NaN too
    double at = std::log(seconds / FrameMeter::shortestSeconds) / logBucketRatio;
    return std::min(static_cast<size_t>(at), bucketCount - 1);
}

// The time of the given rank (1 is the shortest) among those counted, as the
// mean time of the bucket it falls in.
template <typename Bucket>
double rankSeconds(const std::vector<Bucket>& buckets, uint64_t rank) {
    uint64_t seen = 0;
    for (const Bucket& b : buckets) {
        seen += b.frames;
        if (seen >= rank) return b.seconds / static_cast<double>(b.frames);
    }
    return 0;  // no such rank
}

// Nearest-rank percentile: the smallest value that at least p of all values
// do not exceed.
template <typename Bucket>
double percentile(const std::vector<Bucket>& buckets, uint64_t n, double p) {
    uint64_t rank = static_cast<uint64_t>(std::ceil(p * static_cast<double>(n)));
    return rankSeconds(buckets, std::max<uint64_t>(rank, 1));
}

// The middle value, or the mean of the middle pair.
template <typename Bucket>
double median(const std::vector<Bucket>& buckets, uint64_t n) {
    return (rankSeconds(buckets, (n + 1) / 2) + rankSeconds(buckets, n / 2 + 1)) / 2;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

std::string csvQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A frame rate with three significant figures or more, and whole numbers
// as such: "812", "27.2", "1523".
std::string rate(double fps) { return format(fps >= 99.95 ? "%.0f" : fps >= 9.995 ? "%.1f" : "%.2f", fps); }

std::string percent(double part) { return format("%.1f", 100 * part); }

const char* boolText(bool value) { return value ? "true" : "false"; }

// Orders modes as the table and chart show them.
int modeIndex(const FrameMeter::Settings& s) { return 2 * s.singleTexture + s.useTextureAtlas; }

// "64000 sprites, atlas", or a title that names no setting as it is.
std::string settingName(const std::string& title) {
    FrameMeter::Settings s = FrameMeter::parseTitle(title);
    if (!s.parsed) return title.empty() ? "(untitled)" : title;
    return std::to_string(s.sprites) + " sprites, " + FrameMeter::modeName(s);
}

// Cut to `width` bytes, with "..." where it was cut.
std::string fitted(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

std::string duration(double seconds) {
    if (seconds < 90) return format("%.0f s", std::max(seconds, 1.0));
    return format("%.0f min", seconds / 60);
}

}  // namespace

FrameMeter::FrameMeter(std::ostream* status) : status_(status) {}

void FrameMeter::setContext(const MeterContext& context) {
    std::string device = context_.device;
    context_ = context;
    if (context_.device.empty()) context_.device = device;
}

void FrameMeter::setDevice(const std::string& description) { context_.device = description; }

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
        s.buckets.resize(bucketCount);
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
        Bucket& b = s.buckets[bucketOf(t)];
        ++b.frames;
        b.seconds += t;
        ++s.frames;
        s.seconds += t;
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
    return std::any_of(settings_.begin(), settings_.end(), [](const Setting& s) { return s.frames > 0; });
}

void FrameMeter::status(const FrameStats& stats, double now) {
    ++statusFrames_;
    statusDrawCalls_ += stats.drawCalls;
    statusTriangles_ += stats.triangles;
    statusTextureChanges_ += stats.textureChanges;
    double elapsed = now - statusStart_;
    if (elapsed < statusSeconds) return;
    if (status_) {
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
        row.frames = s.frames;
        if (row.frames) {
            double n = static_cast<double>(row.frames);
            row.medianMs = 1000 * median(s.buckets, s.frames);
            row.meanMs = 1000 * s.seconds / n;
            row.p95Ms = 1000 * percentile(s.buckets, s.frames, 0.95);
            std::vector<double> rates;
            int calibrated = 0;
            for (const Visit& v : s.visits) {
                if (!v.frames) continue;
                rates.push_back(static_cast<double>(v.frames) / v.seconds);
                if (v.before.oneThread > 0 && v.after.oneThread > 0) {
                    ++calibrated;
                    row.speed.oneThread += (v.before.oneThread + v.after.oneThread) / 2;
                    row.speed.allThreads += (v.before.allThreads + v.after.allThreads) / 2;
                    for (auto [before, after] : {std::pair{v.before.oneThread, v.after.oneThread},
                                                 std::pair{v.before.allThreads, v.after.allThreads}})
                        row.drift = std::max(row.drift, std::abs(after - before) / std::min(after, before));
                }
            }
            row.runs = static_cast<int>(rates.size());
            row.fps = median(rates);
            row.fpsLow = *std::min_element(rates.begin(), rates.end());
            row.fpsHigh = *std::max_element(rates.begin(), rates.end());
            row.spread = (row.fpsHigh - row.fpsLow) / row.fps;
            row.noisy = row.spread > noisyLimit;
            if (calibrated) {
                row.speed.oneThread /= calibrated;
                row.speed.allThreads /= calibrated;
            }
            row.drifted = row.drift > noisyLimit;
            row.drawCalls = s.drawCalls / n;
            row.triangles = s.triangles / n;
            row.textureChanges = s.textureChanges / n;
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

std::string FrameMeter::spritesAt(const std::map<int, double>& fpsBySprites, double fps) {
    auto first = fpsBySprites.begin();
    if (first->second < fps) return "below " + std::to_string(first->first);
    for (auto at = first, next = std::next(first); next != fpsBySprites.end(); ++at, ++next) {
        if (next->second > fps) continue;
        // fps lies from at's rate down to next's: between them in log-log.
        const double f0 = std::log(at->second), f1 = std::log(next->second);
        const double s0 = std::log(at->first), s1 = std::log(next->first);
        const double part = f0 == f1 ? 0 : (f0 - std::log(fps)) / (f0 - f1);
        return std::to_string(static_cast<long>(std::lround(std::exp(s0 + part * (s1 - s0)))));
    }
    return "above " + std::to_string(fpsBySprites.rbegin()->first);
}

// The benchmark settings' rates by mode (0 to 3, as modeIndex) and count.
std::map<int, std::map<int, double>> FrameMeter::curves(const std::vector<Row>& rows) {
    std::map<int, std::map<int, double>> out;
    for (const Row& r : rows)
        if (r.settings.parsed && r.frames && r.settings.sprites > 0)
            out[modeIndex(r.settings)][r.settings.sprites] = r.fps;
    return out;
}

std::vector<std::pair<std::string, std::string>> FrameMeter::contextLines() const {
    return {{"device", context_.device.empty() ? "unknown" : context_.device},
            {"processor", context_.processor.empty() ? "unknown" : context_.processor},
            {"build", context_.build.empty() ? "unknown" : context_.build},
            {"date", context_.date.empty() ? "unknown" : context_.date},
            {"runs", std::to_string(std::max(context_.repeat, 1))}};
}

void FrameMeter::writeTable(std::ostream& out) const {
    out << "Frame meter";
    for (const auto& [key, value] : contextLines()) out << (key == "device" ? ": " : ", ") << key << " " << value;
    out << "\n";
    const std::vector<Row> all = rows();
    bool anyNoisy = false, anyDrifted = false;
    char line[320];
    std::snprintf(line, sizeof line, "%7s  %-21s %4s %7s %9s %9s %9s %9s %15s %9s %8s %7s %7s\n", "sprites", "mode",
                  "runs", "frames", "median ms", "mean ms", "p95 ms", "fps", "fps low-high", "spread %",
                  "1 thread", "all", "drift %");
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
        if (!r.settings.parsed) out << "  " << (r.title.empty() ? "(untitled)" : r.title);
        out << "\n";
    }
    out << "fps: the median of the runs' rates; spread: lowest to highest run, of that median. "
           "Machine speed in million pixels a second, on one thread and on all, around the setting.\n";
    if (anyNoisy) out << "*: the runs differ by more than 5 %.\n";
    if (anyDrifted) out << "!: the machine's speed changed by more than 5 % during a run.\n";
    out << headline();
}

std::string FrameMeter::headline() const {
    const auto byMode = curves(rows());
    const char* separator = "\n";
    std::string text;
    for (const auto& [mode, points] : byMode) {
        Settings s;
        s.singleTexture = mode & 2;
        s.useTextureAtlas = mode & 1;
        text += std::string(modeName(s)) + ": " + spritesAt(points, 60) + " sprites at 60 fps, " +
                spritesAt(points, 30) + " at 30 fps" + separator;
    }
    auto separate = byMode.find(0), atlas = byMode.find(1);
    if (separate != byMode.end() && atlas != byMode.end()) {
        std::string speedups;
        for (const auto& [sprites, fps] : atlas->second) {
            auto other = separate->second.find(sprites);
            if (other == separate->second.end()) continue;
            speedups += (speedups.empty() ? "" : ", ") + std::to_string(sprites) + ": " +
                        format("%.2f", fps / other->second) + "x";
        }
        if (!speedups.empty()) text += "atlas over separate textures: " + speedups + separator;
    }
    return text;
}

void FrameMeter::writeCsv(std::ostream& out) const {
    for (const auto& [key, value] : contextLines()) out << "# " << key << ": " << value << "\n";
    out << "title,sprites,singleTexture,useTextureAtlas,mode,runs,frames,median_ms,mean_ms,p95_ms,fps,fps_low,"
           "fps_high,spread_pct,noisy,speed_1_thread_mpx_s,speed_all_mpx_s,drift_pct,drifted,"
           "draw_calls_per_frame,triangles_per_frame,texture_changes_per_frame,device\n";
    for (const Row& r : rows()) {
        out << csvQuoted(r.title) << ',';
        if (r.settings.parsed)
            out << r.settings.sprites << ',' << boolText(r.settings.singleTexture) << ','
                << boolText(r.settings.useTextureAtlas) << ',' << csvQuoted(modeName(r.settings));
        else
            out << ",,,";
        out << ',' << r.runs << ',' << r.frames;
        if (r.frames) {
            out << ',' << format("%.4f", r.medianMs) << ',' << format("%.4f", r.meanMs) << ','
                << format("%.4f", r.p95Ms) << ',' << format("%.2f", r.fps) << ',' << format("%.2f", r.fpsLow)
                << ',' << format("%.2f", r.fpsHigh) << ',' << percent(r.spread) << ',' << boolText(r.noisy);
            if (r.speed.oneThread > 0)
                out << ',' << format("%.1f", r.speed.oneThread) << ',' << format("%.1f", r.speed.allThreads)
                    << ',' << percent(r.drift) << ',' << boolText(r.drifted);
            else
                out << ",,,,";
            out << ',' << format("%.2f", r.drawCalls) << ',' << format("%.2f", r.triangles) << ','
                << format("%.2f", r.textureChanges);
        } else {
            out << ",,,,,,,,,,,,,,,";
        }
        out << ',' << csvQuoted(context_.device) << "\n";
    }
}

void FrameMeter::writeSvg(std::ostream& out) const {
    // One line per mode, log-log: frame rate against sprite count.
    const std::vector<Row> all = rows();
    const auto byMode = curves(all);
    double minFps = 0, maxFps = 0;
    int minSprites = 0, maxSprites = 0;
    for (const Row& r : all) {
        if (!r.settings.parsed || !r.frames || r.settings.sprites <= 0) continue;
        minFps = minFps > 0 ? std::min(minFps, r.fpsLow) : r.fpsLow;
        maxFps = std::max(maxFps, r.fpsHigh);
        minSprites = minSprites ? std::min(minSprites, r.settings.sprites) : r.settings.sprites;
        maxSprites = std::max(maxSprites, r.settings.sprites);
    }

    const double width = 960, height = 540;
    const double left = 80, right = 300, top = 70, bottom = 70;
    const double plotW = width - left - right, plotH = height - top - bottom;
    double xMin = std::log10(minSprites ? minSprites : 1000);
    double xMax = std::log10(maxSprites ? maxSprites : 64000);
    if (xMax - xMin < 1e-9) {
        xMin -= 0.3;
        xMax += 0.3;
    }
    // Whole decades of frame rate that hold every point and the 30 and 60 fps lines.
    double yMin = std::floor(std::log10(std::min(minFps > 0 ? minFps : 30.0, 30.0)));
    double yMax = std::ceil(std::log10(std::max(maxFps, 60.0)));
    auto px = [&](double sprites) { return left + plotW * (std::log10(sprites) - xMin) / (xMax - xMin); };
    auto py = [&](double fps) { return top + plotH * (1 - (std::log10(fps) - yMin) / (yMax - yMin)); };
    auto num = [](double v) { return format("%.1f", v); };

    std::string context;
    for (const auto& [key, value] : contextLines()) context += (context.empty() ? "" : ", ") + key + " " + value;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"" << num(width / 2) << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
        << "Frames per second by sprite count</text>\n";
    out << "<text x=\"" << num(width / 2) << "\" y=\"44\" text-anchor=\"middle\" font-size=\"11\">"
        << xmlEscaped(context) << "</text>\n";

    // Grid: decades and their 2 and 5 on both axes, labelled.
    for (double decade = yMin; decade < yMax + 0.5; ++decade)
        for (double m : {1.0, 2.0, 5.0}) {
            double fps = m * std::pow(10.0, decade);
            if (std::log10(fps) > yMax + 1e-9) break;
            out << "<line class=\"grid\" x1=\"" << num(left) << "\" y1=\"" << num(py(fps)) << "\" x2=\""
                << num(left + plotW) << "\" y2=\"" << num(py(fps)) << "\" stroke=\"#ddd\"/>\n";
            out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(py(fps) + 4) << "\" text-anchor=\"end\">"
                << format("%g", fps) << "</text>\n";
        }
    std::map<int, bool> xTicks;
    for (const auto& line : byMode)
        for (const auto& point : line.second) xTicks[point.first] = true;
    for (const auto& tick : xTicks) {
        double x = px(tick.first);
        out << "<line class=\"grid\" x1=\"" << num(x) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x)
            << "\" y2=\"" << num(top + plotH) << "\" stroke=\"#ddd\"/>\n";
        out << "<text x=\"" << num(x) << "\" y=\"" << num(top + plotH + 18) << "\" text-anchor=\"middle\">"
            << tick.first << "</text>\n";
    }
    // The frame rates a person asks about.
    for (double fps : {60.0, 30.0}) {
        out << "<line class=\"target\" x1=\"" << num(left) << "\" y1=\"" << num(py(fps)) << "\" x2=\""
            << num(left + plotW) << "\" y2=\"" << num(py(fps))
            << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n";
        out << "<text x=\"" << num(left + plotW - 4) << "\" y=\"" << num(py(fps) - 4)
            << "\" text-anchor=\"end\" fill=\"#555\">" << format("%g", fps) << " fps</text>\n";
    }
    out << "<polyline points=\"" << num(left) << ',' << num(top) << ' ' << num(left) << ','
        << num(top + plotH) << ' ' << num(left + plotW) << ',' << num(top + plotH)
        << "\" fill=\"none\" stroke=\"black\"/>\n";
    out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"" << num(height - 24)
        << "\" text-anchor=\"middle\">sprites per frame (log scale)</text>\n";
    out << "<text x=\"20\" y=\"" << num(top + plotH / 2) << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
        << num(top + plotH / 2) << ")\">frames per second (log scale)</text>\n";
    if (byMode.empty())
        out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"" << num(top + plotH / 2)
            << "\" text-anchor=\"middle\">no measured frames</text>\n";

    // The lines, their points (a black ring around a noisy one), the legend.
    static const char* colors[4] = {"#1f77b4", "#2ca02c", "#d62728", "#9467bd"};
    double legendY = top + 10;
    bool anyNoisy = false;
    for (const auto& [mode, points] : byMode) {
        const char* color = colors[mode];
        out << "<polyline class=\"data\" fill=\"none\" stroke=\"" << color << "\" stroke-width=\"2\" points=\"";
        for (const auto& [sprites, fps] : points) out << num(px(sprites)) << ',' << num(py(fps)) << ' ';
        out << "\"/>\n";
        for (const Row& r : all) {
            if (!r.settings.parsed || !r.frames || r.settings.sprites <= 0 || modeIndex(r.settings) != mode)
                continue;
            const double x = px(r.settings.sprites), y = py(r.fps);
            if (r.runs > 1)  // the runs' range
                out << "<line class=\"range\" x1=\"" << num(x) << "\" y1=\"" << num(py(r.fpsLow)) << "\" x2=\""
                    << num(x) << "\" y2=\"" << num(py(r.fpsHigh)) << "\" stroke=\"" << color << "\"/>\n";
            out << "<circle class=\"point\" cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"3.5\" fill=\""
                << color << "\"/>\n";
            if (r.noisy || r.drifted) {
                anyNoisy = true;
                out << "<circle class=\"noisy\" cx=\"" << num(x) << "\" cy=\"" << num(y)
                    << "\" r=\"7\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
            }
        }
        Settings s;
        s.singleTexture = mode & 2;
        s.useTextureAtlas = mode & 1;
        double lx = left + plotW + 20;
        out << "<line x1=\"" << num(lx) << "\" y1=\"" << num(legendY) << "\" x2=\"" << num(lx + 24) << "\" y2=\""
            << num(legendY) << "\" stroke=\"" << color << "\" stroke-width=\"2\"/>\n";
        out << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(legendY + 4) << "\">" << modeName(s) << "</text>\n";
        legendY += 20;
    }
    if (anyNoisy) {
        double lx = left + plotW + 20;
        out << "<circle cx=\"" << num(lx + 12) << "\" cy=\"" << num(legendY) << "\" r=\"7\" fill=\"none\" "
            << "stroke=\"black\" stroke-width=\"1.5\"/>\n";
        out << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(legendY + 4)
            << "\">noisy: runs or machine</text>\n";
        out << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(legendY + 18)
            << "\">differ by more than 5 %</text>\n";
    }
    out << "</svg>\n";
}

}  // namespace velmora

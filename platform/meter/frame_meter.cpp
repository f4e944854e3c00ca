#include "frame_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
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

const char* boolText(bool value) { return value ? "true" : "false"; }

// 1, 2 or 5 times a power of ten, at least value.
double niceStep(double value) {
    double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= value) return m * power;
    return 10 * power;
}

}  // namespace

FrameMeter::FrameMeter(std::ostream* status) : status_(status) {}

void FrameMeter::setDevice(const std::string& description) { device_ = description; }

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

void FrameMeter::changeSetting(const char* title, double now) {
    auto same = [title](const Setting& s) { return s.title == title; };
    auto found = std::find_if(settings_.begin(), settings_.end(), same);
    if (found == settings_.end()) {
        settings_.push_back(Setting{title, std::vector<Bucket>(bucketCount), 0, 0, 0, 0, 0});
        found = settings_.end() - 1;
    }
    current_ = static_cast<size_t>(found - settings_.begin());
    settledAt_ = now + settleSeconds;
    statusStart_ = now;
    statusFrames_ = statusDrawCalls_ = statusTriangles_ = statusTextureChanges_ = 0;
}

void FrameMeter::frame(const FrameStats& stats, const char* windowTitle, double now) {
    const char* title = windowTitle ? windowTitle : "";
    bool changed = !started_ || settings_[current_].title != title;
    double previous = lastFrame_;
    lastFrame_ = now;
    if (changed) {
        started_ = true;
        changeSetting(title, now);
        return;
    }
    if (now >= settledAt_) {
        Setting& s = settings_[current_];
        Bucket& b = s.buckets[bucketOf(now - previous)];
        ++b.frames;
        b.seconds += now - previous;
        ++s.frames;
        s.seconds += now - previous;
        s.drawCalls += stats.drawCalls;
        s.triangles += stats.triangles;
        s.textureChanges += stats.textureChanges;
    }
    status(stats, now);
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
        std::snprintf(line, sizeof line,
                      "%.1f fps, %.3f ms/frame, per frame: %.0f draw calls, %.0f triangles, "
                      "%.0f texture changes",
                      n / elapsed, 1000 * elapsed / n, statusDrawCalls_ / n, statusTriangles_ / n,
                      statusTextureChanges_ / n);
        *status_ << line << " | " << device_ << " | " << settings_[current_].title << std::endl;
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
            row.p95Ms = 1000 * percentile(s.buckets, s.frames, 0.95);
            row.fps = n / s.seconds;
            row.drawCalls = s.drawCalls / n;
            row.triangles = s.triangles / n;
            row.textureChanges = s.textureChanges / n;
        }
        out.push_back(row);
    }
    return out;
}

void FrameMeter::writeTable(std::ostream& out) const {
    out << "Frame meter, device: " << (device_.empty() ? "unknown" : device_) << "\n";
    char line[256];
    std::snprintf(line, sizeof line, "%8s %14s %16s %8s %10s %10s %10s %12s %12s\n", "sprites",
                  "singleTexture", "useTextureAtlas", "frames", "median ms", "p95 ms", "fps",
                  "draw calls", "triangles");
    out << line;
    for (const Row& r : rows()) {
        std::string sprites = "-", single = "-", atlas = "-";
        if (r.settings.parsed) {
            sprites = std::to_string(r.settings.sprites);
            single = boolText(r.settings.singleTexture);
            atlas = boolText(r.settings.useTextureAtlas);
        }
        if (r.frames)
            std::snprintf(line, sizeof line, "%8s %14s %16s %8llu %10.3f %10.3f %10.1f %12.1f %12.1f",
                          sprites.c_str(), single.c_str(), atlas.c_str(),
                          static_cast<unsigned long long>(r.frames), r.medianMs, r.p95Ms, r.fps,
                          r.drawCalls, r.triangles);
        else
            std::snprintf(line, sizeof line, "%8s %14s %16s %8d %10s %10s %10s %12s %12s",
                          sprites.c_str(), single.c_str(), atlas.c_str(), 0, "-", "-", "-", "-",
                          "-");
        out << line;
        if (!r.settings.parsed) out << "  " << r.title;
        out << "\n";
    }
}

void FrameMeter::writeCsv(std::ostream& out) const {
    out << "title,sprites,singleTexture,useTextureAtlas,frames,median_ms,p95_ms,fps,"
           "draw_calls_per_frame,triangles_per_frame,texture_changes_per_frame,device\n";
    for (const Row& r : rows()) {
        out << csvQuoted(r.title) << ',';
        if (r.settings.parsed)
            out << r.settings.sprites << ',' << boolText(r.settings.singleTexture) << ','
                << boolText(r.settings.useTextureAtlas);
        else
            out << ",,";
        out << ',' << r.frames;
        if (r.frames)
            out << ',' << format("%.4f", r.medianMs) << ',' << format("%.4f", r.p95Ms) << ','
                << format("%.2f", r.fps) << ',' << format("%.2f", r.drawCalls) << ','
                << format("%.2f", r.triangles) << ',' << format("%.2f", r.textureChanges);
        else
            out << ",,,,,,";
        out << ',' << csvQuoted(device_) << "\n";
    }
}

void FrameMeter::writeSvg(std::ostream& out) const {
    // One line per combination of the two texture settings, points sorted by
    // sprite count; only measured rows of the benchmark's own titles count.
    std::map<std::pair<bool, bool>, std::map<int, double>> lines;
    double maxFps = 0;
    int minSprites = 0, maxSprites = 0;
    for (const Row& r : rows()) {
        if (!r.settings.parsed || !r.frames || r.settings.sprites <= 0) continue;
        lines[{r.settings.singleTexture, r.settings.useTextureAtlas}][r.settings.sprites] = r.fps;
        maxFps = std::max(maxFps, r.fps);
        minSprites = minSprites ? std::min(minSprites, r.settings.sprites) : r.settings.sprites;
        maxSprites = std::max(maxSprites, r.settings.sprites);
    }

    const double width = 960, height = 480;
    const double left = 80, right = 340, top = 50, bottom = 70;
    const double plotW = width - left - right, plotH = height - top - bottom;
    double logMin = std::log2(minSprites ? minSprites : 1000);
    double logMax = std::log2(maxSprites ? maxSprites : 64000);
    if (logMax - logMin < 1e-9) {
        logMin -= 1;
        logMax += 1;
    }
    double yStep = niceStep(std::max(maxFps, 1.0) / 5);
    double yMax = yStep * std::ceil(std::max(maxFps, 1.0) / yStep);
    auto px = [&](double sprites) { return left + plotW * (std::log2(sprites) - logMin) / (logMax - logMin); };
    auto py = [&](double fps) { return top + plotH * (1 - fps / yMax); };
    auto num = [](double v) { return format("%.1f", v); };

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
        << "Frames per second by sprite count" << (device_.empty() ? "" : " (" + xmlEscaped(device_) + ")")
        << "</text>\n";

    // Grid and axes.
    for (double f = 0; f <= yMax + yStep / 2; f += yStep) {
        out << "<line x1=\"" << num(left) << "\" y1=\"" << num(py(f)) << "\" x2=\"" << num(left + plotW)
            << "\" y2=\"" << num(py(f)) << "\" stroke=\"#ddd\"/>\n";
        out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(py(f) + 4) << "\" text-anchor=\"end\">"
            << format("%g", f) << "</text>\n";
    }
    std::map<int, bool> xTicks;
    for (const auto& line : lines)
        for (const auto& point : line.second) xTicks[point.first] = true;
    for (const auto& tick : xTicks) {
        double x = px(tick.first);
        out << "<line x1=\"" << num(x) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x) << "\" y2=\""
            << num(top + plotH) << "\" stroke=\"#ddd\"/>\n";
        out << "<text x=\"" << num(x) << "\" y=\"" << num(top + plotH + 18) << "\" text-anchor=\"middle\">"
            << tick.first << "</text>\n";
    }
    out << "<polyline points=\"" << num(left) << ',' << num(top) << ' ' << num(left) << ','
        << num(top + plotH) << ' ' << num(left + plotW) << ',' << num(top + plotH)
        << "\" fill=\"none\" stroke=\"black\"/>\n";
    out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"" << num(height - 20)
        << "\" text-anchor=\"middle\">sprites per frame (log scale)</text>\n";
    out << "<text x=\"20\" y=\"" << num(top + plotH / 2) << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
        << num(top + plotH / 2) << ")\">frames per second</text>\n";
    if (lines.empty())
        out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"" << num(top + plotH / 2)
            << "\" text-anchor=\"middle\">no measured frames</text>\n";

    // The lines and their legend.
    static const char* colors[2][2] = {{"#1f77b4", "#2ca02c"}, {"#d62728", "#9467bd"}};
    double legendY = top + 10;
    for (const auto& [key, points] : lines) {
        const char* color = colors[key.first][key.second];
        out << "<polyline fill=\"none\" stroke=\"" << color << "\" stroke-width=\"2\" points=\"";
        for (const auto& [sprites, fps] : points) out << num(px(sprites)) << ',' << num(py(fps)) << ' ';
        out << "\"/>\n";
        for (const auto& [sprites, fps] : points)
            out << "<circle cx=\"" << num(px(sprites)) << "\" cy=\"" << num(py(fps)) << "\" r=\"3\" fill=\""
                << color << "\"/>\n";
        double lx = left + plotW + 20;
        out << "<line x1=\"" << num(lx) << "\" y1=\"" << num(legendY) << "\" x2=\"" << num(lx + 24) << "\" y2=\""
            << num(legendY) << "\" stroke=\"" << color << "\" stroke-width=\"2\"/>\n";
        out << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(legendY + 4) << "\">singleTexture="
            << boolText(key.first) << ", useTextureAtlas=" << boolText(key.second) << "</text>\n";
        legendY += 20;
    }
    out << "</svg>\n";
}

}  // namespace velmora

// The SVG chart: frames per second against sprite count, log-log, one line
// per mode, with the 60 and 30 fps lines.
#include "frame_meter.h"

#include "meter_text.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace velmora {

namespace {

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

}  // namespace

using namespace meter;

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
        const Settings s = modeSettings(mode);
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

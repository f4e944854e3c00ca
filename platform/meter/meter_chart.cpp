// The SVG chart: frames per second against sprite count, log-log, one line
// per mode with each point's 95 % interval as its bar and the 60 and 30 fps
// lines; a point is ringed only where its interval is wide or the machine
// drifted. Beside it, two panels by count: the atlas's frame rate over
// separate textures', and what a texture change costs, with their intervals.
#include "frame_meter.h"

#include "meter_text.h"
#include "xml_text.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace velmora {

namespace {

struct Plot {
    double left, top, width, height;
    double xMin, xMax;  // log10 of the sprite counts
    double yMin, yMax;  // log10 of the values when logY, else the values
    bool logY;
    double x(double sprites) const { return left + width * (std::log10(sprites) - xMin) / (xMax - xMin); }
    double y(double value) const {
        const double v = logY ? std::log10(value) : value;
        return top + height * (1 - (v - yMin) / (yMax - yMin));
    }
};

std::string num(double v) { return velmora::meter::format("%.1f", v); }

void line(std::ostream& out, const char* cls, double x1, double y1, double x2, double y2, const char* stroke,
          const char* extra = "") {
    out << "<line class=\"" << cls << "\" x1=\"" << num(x1) << "\" y1=\"" << num(y1) << "\" x2=\"" << num(x2)
        << "\" y2=\"" << num(y2) << "\" stroke=\"" << stroke << "\"" << extra << "/>\n";
}

void text(std::ostream& out, double x, double y, const char* anchor, const std::string& what, const char* extra = "") {
    out << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" text-anchor=\"" << anchor << "\"" << extra << ">"
        << xmlEscaped(what) << "</text>\n";
}

// The axes' frame and the sprite counts under it.
void axes(std::ostream& out, const Plot& p, const std::map<int, bool>& counts, bool labels) {
    for (const auto& count : counts) {
        const double x = p.x(count.first);
        line(out, "grid", x, p.top, x, p.top + p.height, "#ddd");
        if (labels) text(out, x, p.top + p.height + 16, "middle", std::to_string(count.first), " font-size=\"10\"");
    }
    out << "<polyline points=\"" << num(p.left) << ',' << num(p.top) << ' ' << num(p.left) << ','
        << num(p.top + p.height) << ' ' << num(p.left + p.width) << ',' << num(p.top + p.height)
        << "\" fill=\"none\" stroke=\"black\"/>\n";
}

// A small panel of one figure by count with its intervals, on a linear
// axis that holds them all and `reference` (a ratio of 1, a cost of 0).
void panel(std::ostream& out, Plot p, const std::map<int, velmora::meter::MedianInterval>& points,
           const std::map<int, bool>& counts, const std::string& title, const char* pattern, double reference,
           const char* color) {
    text(out, p.left + p.width / 2, p.top - 8, "middle", title);
    double lo = reference, hi = reference;
    for (const auto& [sprites, v] : points) {
        lo = std::min({lo, v.low, v.median});
        hi = std::max({hi, v.high, v.median});
    }
    // Ticks at a round step (1, 2 or 5 times a power of ten), four or five.
    const double range = std::max(hi - lo, 1e-9);
    double step = std::pow(10.0, std::floor(std::log10(range / 4)));
    for (double m : {2.0, 5.0, 10.0})
        if (range / step > 5) step = m * std::pow(10.0, std::floor(std::log10(range / 4)));
    p.yMin = std::floor(lo / step) * step;
    p.yMax = std::ceil(hi / step) * step;
    if (p.yMax - p.yMin < 1e-12) p.yMax = p.yMin + step;
    for (double v = p.yMin; v <= p.yMax + step / 2; v += step) {
        line(out, "grid", p.left, p.y(v), p.left + p.width, p.y(v), "#eee");
        text(out, p.left - 4, p.y(v) + 4, "end", velmora::meter::format(pattern, std::abs(v) < step / 2 ? 0 : v),
             " font-size=\"10\"");
    }
    line(out, "reference", p.left, p.y(reference), p.left + p.width, p.y(reference), "#555",
         " stroke-dasharray=\"4 3\"");
    axes(out, p, counts, true);
    if (points.empty()) {
        text(out, p.left + p.width / 2, p.top + p.height / 2, "middle", "not measured");
        return;
    }
    out << "<polyline class=\"panel\" fill=\"none\" stroke=\"" << color << "\" stroke-width=\"1.5\" points=\"";
    for (const auto& [sprites, v] : points) out << num(p.x(sprites)) << ',' << num(p.y(v.median)) << ' ';
    out << "\"/>\n";
    for (const auto& [sprites, v] : points) {
        if (v.bounded) line(out, "panel-interval", p.x(sprites), p.y(v.low), p.x(sprites), p.y(v.high), color);
        out << "<circle class=\"panel-point\" cx=\"" << num(p.x(sprites)) << "\" cy=\"" << num(p.y(v.median))
            << "\" r=\"3\" fill=\"" << color << "\"/>\n";
    }
}

}  // namespace

using namespace meter;

void FrameMeter::writeSvg(std::ostream& out) const {
    const std::vector<Row> all = rows();
    const auto byMode = curves(all);
    double minFps = 0, maxFps = 0;
    std::map<int, bool> counts;
    std::map<int, MedianInterval> gain, cost;
    for (const Row& r : all) {
        if (!r.settings.parsed || !r.frames || r.settings.sprites <= 0) continue;
        minFps = minFps > 0 ? std::min(minFps, r.fps.low) : r.fps.low;
        maxFps = std::max(maxFps, r.fps.high);
        counts[r.settings.sprites] = true;
        if (modeIndex(r.settings) == 1 && r.overSeparate.n) gain[r.settings.sprites] = r.overSeparate;
        if (r.textureChangeUs.n) cost[r.settings.sprites] = r.textureChangeUs;
    }

    const double width = 1200, height = 560;
    const double top = 110, bottom = 78;
    Plot fps{80, top, 560, height - top - bottom, 0, 0, 0, 0, true};
    fps.xMin = std::log10(counts.empty() ? 1000 : counts.begin()->first);
    fps.xMax = std::log10(counts.empty() ? 64000 : counts.rbegin()->first);
    if (fps.xMax - fps.xMin < 1e-9) {
        fps.xMin -= 0.3;
        fps.xMax += 0.3;
    }
    // Whole decades of frame rate that hold every point and the 30 and 60 fps lines.
    fps.yMin = std::floor(std::log10(std::min(minFps > 0 ? minFps : 30.0, 30.0)));
    fps.yMax = std::ceil(std::log10(std::max(maxFps, 60.0)));

    std::string context;
    for (const auto& [key, value] : contextLines(all)) context += (context.empty() ? "" : ", ") + key + " " + value;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    text(out, width / 2, 24, "middle", "Frames per second by sprite count", " font-size=\"15\"");
    // The context in lines of at most 190 characters, cut after a comma.
    double contextY = 40;
    for (std::string rest = context; !rest.empty(); contextY += 13) {
        size_t cut = rest.size() <= 190 ? rest.size() : rest.rfind(", ", 190);
        if (cut == std::string::npos || cut == 0) cut = std::min(rest.size(), size_t(190));
        text(out, width / 2, contextY, "middle", rest.substr(0, cut), " font-size=\"10\"");
        rest = rest.substr(std::min(rest.size(), cut + 2));
    }
    // The caption: the answer at the largest count measured in both modes.
    if (!cost.empty()) {
        const auto& [sprites, c] = *cost.rbegin();
        std::string caption = "a texture change costs " + withInterval(c, smallPattern(c.median), " \u00b5s") + " on " +
                              (context_.device.empty() ? "this device" : context_.device) + " at " +
                              std::to_string(sprites) + " sprites";
        auto g = gain.find(sprites);
        if (g != gain.end()) caption += "; the atlas draws " + withInterval(g->second, "%.2f", "x") + " as fast";
        text(out, width / 2, contextY + 6, "middle", caption, " font-size=\"12\" class=\"caption\"");
    }

    // Grid: decades and their 2 and 5 on the frame rate, labelled.
    for (double decade = fps.yMin; decade < fps.yMax + 0.5; ++decade)
        for (double m : {1.0, 2.0, 5.0}) {
            double f = m * std::pow(10.0, decade);
            if (std::log10(f) > fps.yMax + 1e-9) break;
            line(out, "grid", fps.left, fps.y(f), fps.left + fps.width, fps.y(f), "#ddd");
            text(out, fps.left - 6, fps.y(f) + 4, "end", format("%g", f));
        }
    axes(out, fps, counts, true);
    // The frame rates a person asks about, each labelled at the end of its
    // line that the curves leave clear: at the right unless a curve's last
    // point lies under the label there and the left end is clearer (the
    // largest counts often run at about 60 fps).
    const auto clearance = [&](double y, bool right) {
        double nearest = fps.height;
        for (const auto& [mode, points] : byMode)
            if (!points.empty())
                nearest = std::min(nearest, std::abs(fps.y(right ? points.rbegin()->second : points.begin()->second) - y));
        return nearest;
    };
    for (double f : {60.0, 30.0}) {
        const double y = fps.y(f);
        line(out, "target", fps.left, y, fps.left + fps.width, y, "#555", " stroke-dasharray=\"6 4\"");
        const double rightClear = clearance(y, true);
        const bool right = rightClear >= 16 || rightClear >= clearance(y, false);  // 16: a label's height and more
        text(out, right ? fps.left + fps.width - 4 : fps.left + 4, y - 4, right ? "end" : "start",
             format("%g", f) + " fps", " fill=\"#555\" class=\"target-label\"");
    }
    text(out, fps.left + fps.width / 2, height - 44, "middle", "sprites per frame (log scale)");
    out << "<text x=\"20\" y=\"" << num(fps.top + fps.height / 2) << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
        << num(fps.top + fps.height / 2) << ")\">frames per second (log scale)</text>\n";
    if (byMode.empty()) text(out, fps.left + fps.width / 2, fps.top + fps.height / 2, "middle", "no measured frames");

    // The lines, their points with their intervals (a ring where the
    // interval is wide or the machine drifted), the legend under the plot.
    static const char* colors[4] = {"#1f77b4", "#2ca02c", "#d62728", "#9467bd"};
    double legendX = fps.left;
    const double legendY = height - 20;
    bool anyRing = false;
    for (const auto& [mode, points] : byMode) {
        const char* color = colors[mode];
        out << "<polyline class=\"data\" fill=\"none\" stroke=\"" << color << "\" stroke-width=\"2\" points=\"";
        for (const auto& [sprites, f] : points) out << num(fps.x(sprites)) << ',' << num(fps.y(f)) << ' ';
        out << "\"/>\n";
        for (const Row& r : all) {
            if (!r.settings.parsed || !r.frames || r.settings.sprites <= 0 || modeIndex(r.settings) != mode)
                continue;
            const double x = fps.x(r.settings.sprites), y = fps.y(r.fps.median);
            if (r.fps.bounded)
                line(out, "interval", x, fps.y(r.fps.low), x, fps.y(r.fps.high), color, " stroke-width=\"1.5\"");
            out << "<circle class=\"point\" cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"3.5\" fill=\""
                << color << "\"/>\n";
            if (r.wide || r.drifted) {
                anyRing = true;
                out << "<circle class=\"ring\" cx=\"" << num(x) << "\" cy=\"" << num(y)
                    << "\" r=\"7\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
            }
        }
        line(out, "legend", legendX, legendY, legendX + 20, legendY, color, " stroke-width=\"2\"");
        const std::string name = modeName(modeSettings(mode));
        text(out, legendX + 25, legendY + 4, "start", name);
        legendX += 40 + 6.5 * static_cast<double>(name.size());
    }
    if (anyRing) {
        out << "<circle cx=\"" << num(legendX + 8) << "\" cy=\"" << num(legendY) << "\" r=\"7\" fill=\"none\" "
            << "stroke=\"black\" stroke-width=\"1.5\"/>\n";
        text(out, legendX + 20, legendY + 4, "start", "interval past 5 % or machine drifted");
    }
    text(out, fps.left + fps.width + 20, height - 4, "start",
         "bars: 95 % intervals of the medians over rounds (order statistics)", " font-size=\"10\"");

    // The two panels: the atlas's gain and the texture change's cost.
    const double panelLeft = fps.left + fps.width + 110, panelWidth = width - panelLeft - 30;
    const double panelHeight = (fps.height - 60) / 2;
    Plot gainPlot{panelLeft, fps.top, panelWidth, panelHeight, fps.xMin, fps.xMax, 0, 1, false};
    Plot costPlot{panelLeft, fps.top + panelHeight + 60, panelWidth, panelHeight, fps.xMin, fps.xMax, 0, 1, false};
    panel(out, gainPlot, gain, counts, "atlas over separate textures (frame rate ratio)", "%.2f", 1, colors[1]);
    panel(out, costPlot, cost, counts, "a texture change, \u00b5s", cost.empty() ? "%.2f" : smallPattern(cost.rbegin()->second.median), 0, colors[0]);
    out << "</svg>\n";
}

}  // namespace velmora

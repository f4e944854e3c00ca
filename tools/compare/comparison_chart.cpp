// The runs' curves on one log-log chart: frames per second against sprite
// count, a colour per mode and a line style per run, each point's 95 %
// interval as a bar (a run's bars a few pixels beside the others', so that
// they can be told apart where they overlap), with the 60 and 30 fps lines.
// The legend names each run by its file and device, and only the modes drawn.
#include "comparison.h"

#include "xml_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>

namespace velmora::compare {
namespace {

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Modes and colours pair by index, so a new mode needs an entry in both. A setting whose mode is
// not spelt exactly as here gets no curve.
const char* const modes[] = {"separate textures", "atlas", "single texture", "single texture, atlas"};
const char* const colours[] = {"#1f77b4", "#2ca02c", "#d62728", "#9467bd"};
// Picked by run index modulo the length, so a sixth run has the first one's style.
const char* const dashes[] = {"", "8 4", "2 3", "10 3 2 3", "4 4"};

// The file's own name, without its folders.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most `limit` characters (UTF-8 sequences kept whole), an ellipsis for
// what is left out: the legend's column is some 45 characters wide.
std::string fitted(const std::string& text, size_t limit) {
    // cut holds the start of the last character that fits, kept in case more follow: with a limit
    // of 42, 42 characters come back whole and 43 become 41 and the ellipsis. The limit must be at
    // least 1.
    size_t characters = 0, cut = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are not counted and cut
        // cannot fall on one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == limit - 1) cut = i;
        if (++characters > limit) return text.substr(0, cut) + "\u2026";
    }
    return text;
}

// The device as the run's table named it; empty where the file has none.
std::string deviceOf(const RunResults& run) {
    if (!run.context.is_object()) return {};
    const auto found = run.context.find("device");
    return found != run.context.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Works in two passes: the first finds the ranges that fix the scales px and py, the second draws.
// SVG paints in document order, so the grid comes first, the curves over it and the legend last.
void writeComparisonChart(std::ostream& out, const std::vector<RunResults>& runs) {
    // In the minima 0 stands for not set yet. maxFps starts at 60 so that the 60 fps line is on
    // the chart even when every run is slower.
    double minFps = 0, maxFps = 60;
    int minSprites = 0, maxSprites = 0;
    for (const RunResults& run : runs)
        for (const SettingResult& s : run.settings) {
            if (s.sprites <= 0 || s.fps <= 0) continue;
            const double low = s.fpsLow > 0 ? std::min(s.fpsLow, s.fps) : s.fps;
            minFps = minFps > 0 ? std::min(minFps, low) : low;
            maxFps = std::max({maxFps, s.fps, s.fpsHigh});
            minSprites = minSprites ? std::min(minSprites, s.sprites) : s.sprites;
            maxSprites = std::max(maxSprites, s.sprites);
        }
    const double width = 960, height = 560, left = 80, right = 320, top = 60, bottom = 70;
    const double plotW = width - left - right, plotH = height - top - bottom;
    double xMin = std::log10(minSprites ? minSprites : 1000), xMax = std::log10(maxSprites ? maxSprites : 64000);
    // With a single sprite count the range is 0 and px would divide by it; 0.3 decades either way,
    // about half to double, puts the point in the middle.
    if (xMax - xMin < 1e-9) xMin -= 0.3, xMax += 0.3;
    // Whole decades, capped so that 30 fps is inside. Rates from 45 to 240 give yMin 1 and yMax 3,
    // an axis of 10 to 1000. As the lower end is at most 10 and the upper at least 100, py never
    // divides by 0.
    const double yMin = std::floor(std::log10(std::min(minFps > 0 ? minFps : 30.0, 30.0)));
    const double yMax = std::ceil(std::log10(maxFps));
    auto px = [&](double sprites) { return left + plotW * (std::log10(sprites) - xMin) / (xMax - xMin); };
    // SVG's y grows downwards, hence the 1 minus. On an axis of 10 to 1000, 100 fps is halfway: 60
    // + 430 * 0.5 = 275.
    auto py = [&](double fps) { return top + plotH * (1 - (std::log10(fps) - yMin) / (yMax - yMin)); };

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << num(width / 2) << "\" y=\"28\" text-anchor=\"middle\" font-size=\"15\">"
        << "Frames per second by sprite count, " << runs.size() << " runs</text>\n";
    // Lines at 1, 2 and 5 times each decade. The break drops 2 and 5 times the top one, which
    // would lie above the plot.
    for (double decade = yMin; decade < yMax + 0.5; ++decade)
        for (double m : {1.0, 2.0, 5.0}) {
            const double fps = m * std::pow(10.0, decade);
            if (std::log10(fps) > yMax + 1e-9) break;
            out << "<line x1=\"" << num(left) << "\" y1=\"" << num(py(fps)) << "\" x2=\"" << num(left + plotW)
                << "\" y2=\"" << num(py(fps)) << "\" stroke=\"#ddd\"/>\n<text x=\"" << num(left - 6) << "\" y=\""
                << num(py(fps) + 4) << "\" text-anchor=\"end\">" << fps << "</text>\n";
        }
    std::map<int, bool> ticks;
    for (const RunResults& run : runs)
        for (const SettingResult& s : run.settings)
            if (s.sprites > 0) ticks[s.sprites] = true;
    for (const auto& [sprites, any] : ticks)
        out << "<line x1=\"" << num(px(sprites)) << "\" y1=\"" << num(top) << "\" x2=\"" << num(px(sprites))
            << "\" y2=\"" << num(top + plotH) << "\" stroke=\"#ddd\"/>\n<text x=\"" << num(px(sprites)) << "\" y=\""
            << num(top + plotH + 18) << "\" text-anchor=\"middle\">" << sprites << "</text>\n";
    for (double fps : {60.0, 30.0})
        out << "<line x1=\"" << num(left) << "\" y1=\"" << num(py(fps)) << "\" x2=\"" << num(left + plotW)
            << "\" y2=\"" << num(py(fps)) << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n<text x=\""
            << num(left + 4) << "\" y=\"" << num(py(fps) - 4) << "\" fill=\"#555\">"
            << fps << " fps</text>\n";
    out << "<text x=\"" << num(left + plotW / 2) << "\" y=\"" << num(height - 24)
        << "\" text-anchor=\"middle\">sprites per frame (log scale)</text>\n"
        << "<text x=\"20\" y=\"" << num(top + plotH / 2) << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
        << num(top + plotH / 2) << ")\">frames per second (log scale)</text>\n";

    const double legendX = left + plotW + 20;
    double legendY = top + 10;
    bool drawn[std::size(modes)] = {};
    for (size_t r = 0; r < runs.size(); ++r) {
        const char* dash = dashes[r % std::size(dashes)];
        // Centres the runs' bars on the true position, 4 pixels apart: -2 and 2 for two runs, -4,
        // 0 and 4 for three. The curves themselves are not shifted.
        const double offset = 4.0 * (double(r) - double(runs.size() - 1) / 2);
        for (size_t m = 0; m < std::size(modes); ++m) {
            // The map sorts by sprite count, so the curve goes left to right whatever the file's
            // order; of two entries with one count the later is kept.
            std::map<int, const SettingResult*> points;
            for (const SettingResult& s : runs[r].settings)
                if (s.sprites > 0 && s.fps > 0 && s.mode == modes[m]) points[s.sprites] = &s;
            if (points.empty()) continue;
            drawn[m] = true;
            out << "<polyline class=\"run" << r << "\" fill=\"none\" stroke=\"" << colours[m]
                << "\" stroke-width=\"2\"" << (*dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "")
                << " points=\"";
            for (const auto& [sprites, s] : points) out << num(px(sprites)) << ',' << num(py(s->fps)) << ' ';
            out << "\"/>\n";
            for (const auto& [sprites, s] : points) {
                // A bound of 0 means there is no interval, and py could not take its logarithm.
                if (s->fpsLow <= 0 || s->fpsHigh <= 0) continue;
                const double x = px(sprites) + offset, y0 = py(s->fpsLow), y1 = py(s->fpsHigh);
                // A vertical stroke from the low to the high bound, then a 6 pixel cap centred on
                // each end.
                out << "<path class=\"interval\" stroke=\"" << colours[m] << "\" d=\"M" << num(x) << ' ' << num(y0)
                    << "V" << num(y1) << "M" << num(x - 3) << ' ' << num(y0) << "h6M" << num(x - 3) << ' '
                    << num(y1) << "h6\"/>\n";
            }
        }
        // The letters stop at Z, which every run from the 26th on gets. Names are shortened before
        // they are escaped, so the cut cannot fall inside an escaped character.
        out << "<line x1=\"" << num(legendX) << "\" y1=\"" << num(legendY) << "\" x2=\"" << num(legendX + 30)
            << "\" y2=\"" << num(legendY) << "\" stroke=\"black\" stroke-width=\"2\""
            << (*dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") << "/>\n<text x=\""
            << num(legendX + 36) << "\" y=\"" << num(legendY + 4) << "\">" << char('A' + std::min<size_t>(r, 25))
            << ": " << xmlEscaped(fitted(baseName(runs[r].path), 42)) << "</text>\n<text x=\"" << num(legendX + 36)
            << "\" y=\"" << num(legendY + 18) << "\" font-size=\"11\" fill=\"#444\">"
            << xmlEscaped(fitted(deviceOf(runs[r]), 46)) << "</text>\n";
        legendY += 36;
    }
    legendY += 10;
    // Modes are shown as solid lines in their colour, the runs above as black lines in their dash
    // style, so a curve is read from two entries.
    for (size_t m = 0; m < std::size(modes); ++m) {
        if (!drawn[m]) continue;
        out << "<line x1=\"" << num(legendX) << "\" y1=\"" << num(legendY) << "\" x2=\"" << num(legendX + 30)
            << "\" y2=\"" << num(legendY) << "\" stroke=\"" << colours[m] << "\" stroke-width=\"3\"/>\n<text x=\""
            << num(legendX + 36) << "\" y=\"" << num(legendY + 4) << "\">" << modes[m] << "</text>\n";
        legendY += 20;
    }
    out << "<path stroke=\"black\" d=\"M" << num(legendX + 15) << ' ' << num(legendY - 6) << "v12M"
        << num(legendX + 12) << ' ' << num(legendY - 6) << "h6M" << num(legendX + 12) << ' ' << num(legendY + 6)
        << "h6\"/>\n<text x=\"" << num(legendX + 36) << "\" y=\"" << num(legendY + 4)
        << "\">95 % interval of the median</text>\n";
    out << "</svg>\n";
}

}  // namespace velmora::compare

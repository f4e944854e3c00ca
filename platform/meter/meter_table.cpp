// The summary table on standard output: the context in one heading line,
// one row per setting, the marks explained, then the headline.
#include "frame_meter.h"

#include "meter_text.h"

#include <cstdio>
#include <ostream>

namespace velmora {

using namespace meter;

// Prints the frame measurements as a fixed-width text table. The rows are computed once at the
// start and feed both the heading and the table body. A row without frames gets a short sentence
// in place of its figures; any other is formatted into one bounded buffer, trimmed and then
// extended with text of free length. While the rows are printed, flags record which marks and
// special cases occurred, and the legend below reads them, so the conditional notes appear only
// when a row calls for them.
void FrameMeter::writeTable(std::ostream& out) const {
    const std::vector<Row> all = rows();
    out << "Frame meter";
    // The key device follows a colon and other keys follow a comma, so with device first the
    // heading reads as one list.
    for (const auto& [key, value] : contextLines(all)) out << (key == "device" ? ": " : ", ") << key << " " << value;
    out << "\n";
    // Decided for the whole table, not row by row: it adds the closing cell to the rows and the
    // note about pictures to the legend.
    const bool validated = !validation_.empty();
    bool anyWide = false, anyDrifted = false, anyStalls = false, anyUnmeasured = false;
    char line[400];
    std::snprintf(line, sizeof line, "%7s  %-21s %6s %7s %8s %15s %9s %9s %7s %7s %8s %6s %7s  %-22s %s\n", "sprites",
                  "mode", "rounds", "frames", "fps", "95 % interval", "ms/frame", "Present", "p95", "p99", "1 thread",
                  "all", "drift %", "texture change \u00b5s", "over separate");
    out << line;
    std::snprintf(line, sizeof line, "%71s %9s\n", "", "p50 ms");
    out << line;
    for (const Row& r : all) {
        const std::string sprites = r.settings.parsed ? std::to_string(r.settings.sprites) : "-";
        const std::string mode = r.settings.parsed ? modeName(r.settings) : "-";
        if (!r.frames) {
            // The widths repeat those of the first four columns, so the zeros stand under rounds
            // and frames and the sentence begins where the rates would.
            std::snprintf(line, sizeof line, "%7s  %-21s %6d %7d  ", sprites.c_str(), mode.c_str(), 0, 0);
            out << line << "no frames measured: visited for less than the " << format("%.2f", settleSeconds)
                << " s of settling";
            anyUnmeasured = true;
        } else {
            const std::string interval = r.fps.bounded ? rate(r.fps.low) + "-" + rate(r.fps.high) : "-";
            // One test decides three cells: without a single-thread speed, both speeds and the
            // drift show "-" instead of a misleading zero.
            const bool calibrated = r.speed.oneThread > 0;
            // The drift is a part, not a percentage: 0.062 prints as "6.2", or "6.2!" when the row
            // is marked as drifted.
            const std::string drift =
                calibrated ? percent(r.drift) + (r.drifted ? "!" : "") : std::string("-");
            // An empty string rather than "-" for a missing cost, so that the trimming below can
            // drop the cell when nothing follows it.
            const std::string cost =
                r.textureChangeUs.n ? withInterval(r.textureChangeUs, smallPattern(r.textureChangeUs.median), "")
                                    : std::string();
            const std::string ratio = r.overSeparate.n ? withInterval(r.overSeparate, "%.2f", "x") : std::string();
            // The interval cell ends in "*" or a space, which keeps the digits of marked and
            // unmarked rows in line. The strings behind the c_str() calls are temporaries that
            // live until this call has finished, so they must stay inside it.
            std::snprintf(line, sizeof line,
                          "%7s  %-21s %6d %7llu %8s %15s %9.3f %9.3f %7.3f %7.3f %8s %6s %7s  %-22s %s",
                          sprites.c_str(), mode.c_str(), r.rounds, static_cast<unsigned long long>(r.frames),
                          rate(r.fps.median).c_str(), (interval + (r.wide ? "*" : " ")).c_str(), r.msPerFrame,
                          r.presentP50Ms, r.presentP95Ms, r.presentP99Ms,
                          calibrated ? format("%.0f", r.speed.oneThread).c_str() : "-",
                          calibrated ? format("%.0f", r.speed.allThreads).c_str() : "-", drift.c_str(),
                          cost.c_str(), ratio.c_str());
            std::string text = line;
            // Cuts the padding that empty last cells leave, so the stall note or the line end
            // follows the last visible figure directly.
            out << text.substr(0, text.find_last_not_of(' ') + 1);
            if (r.stalls.frames)
                out << "  " << r.stalls.frames << (r.stalls.frames == 1 ? " stall" : " stalls") << ", longest "
                    << format("%.0f", 1000 * r.stalls.longestSeconds) << " ms";
            // Gathered only here, in rows with figures, because a row without frames prints none
            // of these marks.
            anyWide = anyWide || r.wide;
            anyDrifted = anyDrifted || r.drifted;
            anyStalls = anyStalls || r.stalls.frames;
        }
        if (validated) out << "  " << r.validation;
        // Such a row shows "-" for sprites and mode, so its title is what identifies it. At the
        // end of the line its length shifts no column.
        if (!r.settings.parsed) out << "  " << (r.title.empty() ? "(untitled)" : r.title);
        out << "\n";
    }
    out << "fps: the median of the rounds' rates, with its 95 % interval from the order statistics; "
           "ms/frame: 1000 / fps.\n"
           "Present p50, p95, p99: percentiles of the intervals between Presents, which with frames in flight "
           "come in two kinds and are not a frame's time.\n"
           "Machine speed in million pixels a second, on one thread and on all, around the setting; drift: its "
           "largest distance from the run's median.\n"
           "Texture change: (time a frame with separate textures - with the atlas) / (draw calls a frame with "
           "separate textures - with the atlas), round by round.\n";
    if (anyWide)
        out << "*: the interval reaches further than 5 % from the median, or fewer than 6 rounds give none.\n";
    // The limit is printed from the calibration itself because it can be larger than the usual 5
    // %.
    if (anyDrifted)
        out << "!: in at least one round the machine's speed lay further than " << percent(calibration().limit())
            << " % from the run's median (5 %, or 3.5 standard deviations of a calibration's move from one "
               "round to the next, if more).\n";
    if (anyStalls)
        out << "stall: a frame whose modified Z-score exceeds 3.5, the MAD taken as at least the mean frame time.\n";
    if (anyUnmeasured) out << "A setting left within its settling time has no frames measured.\n";
    if (validated)
        out << "Each row ends with its picture: one measured frame of the setting drawn again by the reference "
               "rasterizer from the same calls, compared.\n";
    out << headline();
}

}  // namespace velmora

// The CSV report: the context as "#" comment lines, then a header and one
// row per setting.
#include "frame_meter.h"

#include "meter_text.h"

#include <ostream>

namespace velmora {

namespace {

// Only the quote character needs an escape, and it is doubled: the title a"b is written as "a""b".
// Commas and line breaks pass through unchanged, since the outer quotes already keep them inside
// one field.
std::string csvQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

using namespace meter;

// The header and the rows are matched by position alone, so a column added to one needs its place
// in the other, and also in the branches that write empty fields.
void FrameMeter::writeCsv(std::ostream& out) const {
    for (const auto& [key, value] : contextLines()) out << "# " << key << ": " << value << "\n";
    out << "title,sprites,singleTexture,useTextureAtlas,mode,runs,frames,median_ms,mean_ms,p95_ms,fps,fps_low,"
           "fps_high,spread_pct,noisy,speed_1_thread_mpx_s,speed_all_mpx_s,drift_pct,drifted,"
           "draw_calls_per_frame,triangles_per_frame,texture_changes_per_frame,device,validation\n";
    for (const Row& r : rows()) {
        out << csvQuoted(r.title) << ',';
        // The comma after the title is already out and the one before runs follows, so three
        // commas stand for four empty columns.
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
            // Here each value brings its own leading comma, so four empty columns take four
            // commas, unlike the settings above.
            if (r.speed.oneThread > 0)
                out << ',' << format("%.1f", r.speed.oneThread) << ',' << format("%.1f", r.speed.allThreads)
                    << ',' << percent(r.drift) << ',' << boolText(r.drifted);
            else
                out << ",,,,";
            out << ',' << format("%.2f", r.drawCalls) << ',' << format("%.2f", r.triangles) << ','
                << format("%.2f", r.textureChanges);
        } else {
            // A row without frames leaves the fifteen columns from median_ms to
            // texture_changes_per_frame empty, so that device and validation stay under their
            // headers.
            out << ",,,,,,,,,,,,,,,";
        }
        out << ',' << csvQuoted(context_.device) << ',' << csvQuoted(r.validation) << "\n";
    }
}

}  // namespace velmora

// The on-screen display: its text and layout, measured in its font, and its
// drawing with SDL's renderer.
#include "perf_hud.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>

namespace velmora::win32 {
namespace {

constexpr const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int fontSize = 13;
// Compared with Present times in draw(), so it runs on the meter's clock: the text is rebuilt at
// the first draw whose newest frame is at least this much later than the last rebuild.
constexpr double textSeconds = 0.5;
// The panel's distance from the window's corner, the text's from the panel's
// edges, the rows a line takes, the graph's size and the gap after its labels.
constexpr int margin = 8, padding = 6, lineHeight = 17, graphWidth = 428, graphHeight = 70, labelGap = 6;

// Both values travel as doubles, so a pattern may hold only floating-point conversions; whole
// counts go through "%.0f". A result over 159 characters is cut short.
std::string format(const char* pattern, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Text that cannot be measured counts as 0 wide, so cutToWidth lets it through uncut.
int textWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    return TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0 ? w : 0;
}

// `text` cut at a character boundary, with "..." after it, so that it is at
// most `width` pixels wide.
std::string cutToWidth(TTF_Font* font, std::string text, int width) {
    if (textWidth(font, text) <= width) return text;
    while (!text.empty()) {
        do text.pop_back();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
        if (textWidth(font, text + "...") <= width) break;
    }
    return text + "...";
}

}  // namespace

// Each successful TTF_Init needs one TTF_Quit. A failed open does it here, after the error text is
// read; otherwise closeHudFont does, so a null result leaves nothing to release.
TTF_Font* openHudFont() {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "velmora: no on-screen display: %s\n", TTF_GetError());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(fontPath, fontSize);
    if (!font) {
        std::fprintf(stderr, "velmora: no on-screen display: cannot open the font %s: %s\n", fontPath,
                     TTF_GetError());
        TTF_Quit();
    }
    return font;
}

void closeHudFont(TTF_Font* font) {
    if (!font) return;
    TTF_CloseFont(font);
    TTF_Quit();
}

std::vector<std::string> hudLines(double fps, const FrameStats& stats, const std::string& device) {
    return {format("%.1f fps, %.2f ms a frame", fps, fps > 0 ? 1000 / fps : 0),
            format("%.0f draw calls, %.0f triangles", stats.drawCalls, stats.triangles),
            format("%.0f texture changes", stats.textureChanges), "device: " + device};
}

HudLayout layOutHud(TTF_Font* font, std::vector<std::string> lines, int windowWidth, double longestFrame) {
    HudLayout layout;
    const int labelWidth = std::max(textWidth(font, layout.labels[0]), textWidth(font, layout.labels[1]));
    const int labelHeight = TTF_FontHeight(font);
    // Margin and padding are taken off both sides: 800 pixels leave 772.
    const int widest = std::max(0, windowWidth - 2 * margin - 2 * padding);
    int textRight = 0;
    int y = margin + padding;
    for (std::string& line : lines) {
        line = cutToWidth(font, std::move(line), widest);
        const SDL_Rect box{margin + padding, y, textWidth(font, line), labelHeight};
        textRight = std::max(textRight, box.w);
        layout.lineBoxes.push_back(box);
        y += lineHeight;
    }
    layout.lines = std::move(lines);

    // The graph narrows on a window too narrow for it, keeping a few columns.
    const int graphSpan = std::clamp(widest, labelWidth + labelGap + 16, graphWidth);
    // With labels 48 wide, the full span of 428 leaves 374 columns for bars; the lower bound of
    // the clamp leaves 16.
    layout.graph = {margin + padding + labelWidth + labelGap, y + padding, graphSpan - labelWidth - labelGap,
                    graphHeight};
    const int bottom = layout.graph.y + graphHeight;
    // Times beyond the scale stop at the top row. With longestFrame at 1/30, 1/60 lands 35 rows
    // above the bottom and 1/30 all 70. longestFrame must be above zero; draw() passes at least
    // 1/30.
    const auto row = [&](double seconds) {
        return bottom - int(graphHeight * std::min(seconds / longestFrame, 1.0));
    };
    layout.labelLines = {row(1 / 60.0), row(1 / 30.0)};
    // Each label centred on its line, the 30 fps one above the 60 fps one
    // where the lines are too close for both.
    const int top = layout.graph.y;
    // One label height stays free above this label, so the next clamp has a valid range. With
    // labels 16 high and a 0.5 s scale, the lines lie 2 and 4 rows above the bottom, and the
    // labels start 16 and 32 above it.
    const int at60 = std::clamp(layout.labelLines[0] - labelHeight / 2, top + labelHeight, bottom - labelHeight);
    const int at30 = std::clamp(layout.labelLines[1] - labelHeight / 2, top, at60 - labelHeight);
    layout.labelBoxes[0] = {margin + padding, at60, textWidth(font, layout.labels[0]), labelHeight};
    layout.labelBoxes[1] = {margin + padding, at30, textWidth(font, layout.labels[1]), labelHeight};

    // textRight is a width, not a position: text and graph both start at margin + padding, so the
    // larger span plus padding on both sides covers them.
    const int width = std::max(textRight, graphSpan) + 2 * padding;
    layout.panel = {margin, margin, width, bottom + padding - margin};
    return layout;
}

PerfHud::PerfHud(bool shown) : shown_(shown) {}

PerfHud::~PerfHud() { closeHudFont(font_); }

// next_ is the slot to overwrite, and count_ stops at historyFrames once the ring is full. Only
// the newest statistics are kept, so the text shows one frame's counts, not an average.
void PerfHud::frame(const FrameStats& stats, double presentedAt) {
    presents_[size_t(next_)] = presentedAt;
    next_ = (next_ + 1) % historyFrames;
    count_ = std::min(count_ + 1, historyFrames);
    stats_ = stats;
}

// Only the corner of `at` is used; the size comes from the rendered surface, so the text is not
// scaled.
void PerfHud::drawText(SDL_Renderer* renderer, const std::string& text, const SDL_Rect& at) {
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font_, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!surface) return;
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
        SDL_Rect to{at.x, at.y, surface->w, surface->h};
        SDL_RenderCopy(renderer, texture, nullptr, &to);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

SDL_Rect PerfHud::draw(SDL_Renderer* renderer) {
    if (!shown_ || count_ < 2) return {};
    if (!fontTried_) {
        // Set before the attempt, so a missing font is reported once and not at every draw.
        fontTried_ = true;
        font_ = openHudFont();
    }
    if (!font_) return {};
    const double newest = presents_[size_t((next_ + historyFrames - 1) % historyFrames)];
    // `back` counts from 0, the newest, and must stay below count_; adding historyFrames keeps the
    // index from going negative.
    auto at = [&](int back) { return presents_[size_t((next_ + historyFrames - 1 - back) % historyFrames)]; };

    // The rate over the last second (or what the history holds of it).
    int inSecond = 1;
    while (inSecond < count_ && newest - at(inSecond) <= 1.0) ++inSecond;
    // inSecond counts presents, the newest included, so there is one interval fewer: 61 presents
    // spanning 1 s give 60 fps. If the previous present is over a second old, the span is 0 and
    // the rate shows as 0.
    const double span = newest - at(inSecond - 1);
    if (newest - textAt_ >= textSeconds || lines_.empty()) {
        textAt_ = newest;
        lines_ = hudLines(span > 0 ? (inSecond - 1) / span : 0, stats_, meterDevice());
    }

    // Frame times of the last seconds, newest on the right; the scale holds
    // 33.3 ms (30 fps) or the longest frame shown.
    double longest = 1 / 30.0;
    // A frame time needs the present before it, hence back + 1. The age limit matches the bar
    // loop's, so no drawn bar is left out of the scale.
    for (int back = 0; back + 1 < count_ && newest - at(back) < graphSeconds; ++back)
        longest = std::max(longest, at(back) - at(back + 1));
    int windowWidth = 0, windowHeight = 0;
    SDL_GetRendererOutputSize(renderer, &windowWidth, &windowHeight);
    // Laid out at every draw, since the window's width may change between text refreshes; lines_
    // is passed by value and stays uncut.
    const HudLayout layout = layOutHud(font_, lines_, windowWidth, longest);

    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(renderer, &layout.panel);
    for (size_t i = 0; i < layout.lines.size(); ++i) drawText(renderer, layout.lines[i], layout.lineBoxes[i]);
    for (size_t i = 0; i < layout.labels.size(); ++i) drawText(renderer, layout.labels[i], layout.labelBoxes[i]);

    const SDL_Rect& g = layout.graph;
    const int bottom = g.y + g.h;
    SDL_SetRenderDrawColor(renderer, 120, 120, 120, 255);
    // Drawn before the bars, which therefore cover the lines where they cross.
    for (int row : layout.labelLines) SDL_RenderDrawLine(renderer, g.x, row, g.x + g.w - 1, row);
    SDL_SetRenderDrawColor(renderer, 80, 255, 120, 255);
    for (int back = 0; back + 1 < count_; ++back) {
        const double age = newest - at(back);
        if (age >= graphSeconds) break;
        // An age of 1 s on 374 columns lies 93 columns left of the right edge. Ages stay below
        // graphSeconds, so x never leaves the graph; frames sharing a column overlap and the
        // tallest shows.
        const int x = g.x + g.w - 1 - int(g.w * age / graphSeconds);
        const double frameTime = std::min((at(back) - at(back + 1)) / longest, 1.0);
        SDL_RenderDrawLine(renderer, x, bottom, x, bottom - int(g.h * frameTime));
    }
    return layout.panel;
}

}  // namespace velmora::win32

/*
 * Keeps the Present times of recent frames in a ring and draws a panel from them: three lines of
 * text above a bar graph of frame times. frame() records whether or not the panel is shown, so
 * draw() has a history as soon as it is switched on. The font is opened by the first draw() that
 * needs it; if that fails, nothing is drawn from then on. The text changes only at intervals,
 * while the graph is worked out afresh at each draw.
 */
#include "perf_hud.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>

namespace velmora::win32 {
namespace {

constexpr const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int fontSize = 13;
constexpr double textSeconds = 0.5;
constexpr int margin = 8, panelWidth = 440, lineHeight = 17, graphHeight = 70;

// Arguments the pattern does not use are ignored; text beyond 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

PerfHud::PerfHud(bool shown) : shown_(shown) {}

// An open font implies a successful TTF_Init still to be undone; openFont has already called
// TTF_Quit itself if only the font failed.
PerfHud::~PerfHud() {
    if (font_) {
        TTF_CloseFont(font_);
        TTF_Quit();
    }
}

// Tries once per object, so a missing font is reported once and not at every frame.
bool PerfHud::openFont() {
    if (fontTried_) return font_ != nullptr;
    fontTried_ = true;
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "velmora: no on-screen display: %s\n", TTF_GetError());
        return false;
    }
    font_ = TTF_OpenFont(fontPath, fontSize);
    if (!font_) {
        std::fprintf(stderr, "velmora: no on-screen display: cannot open the font %s: %s\n", fontPath,
                     TTF_GetError());
        TTF_Quit();
    }
    return font_ != nullptr;
}

// Once 512 times are held, each new one overwrites the oldest and count_ stays at 512.
void PerfHud::frame(const FrameStats& stats, double presentedAt) {
    presents_[size_t(next_)] = presentedAt;
    next_ = (next_ + 1) % historyFrames;
    count_ = std::min(count_ + 1, historyFrames);
    stats_ = stats;
}

// The surface and texture live for this call only; if either cannot be made, the line is left out.
void PerfHud::drawText(SDL_Renderer* renderer, const std::string& text, int x, int y) {
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font_, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!surface) return;
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
        SDL_Rect to{x, y, surface->w, surface->h};
        SDL_RenderCopy(renderer, texture, nullptr, &to);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

void PerfHud::draw(SDL_Renderer* renderer) {
    if (!shown_ || count_ < 2 || !openFont()) return;
    const double newest = presents_[size_t((next_ + historyFrames - 1) % historyFrames)];
    // Counts back from the newest frame, at(0). Adding historyFrames keeps the index from going
    // negative: with next_ at 0, at(0) is entry 511. `back` must stay below count_.
    auto at = [&](int back) { return presents_[size_t((next_ + historyFrames - 1 - back) % historyFrames)]; };

    // The rate over the last second (or what the history holds of it).
    int inSecond = 1;
    while (inSecond < count_ && newest - at(inSecond) <= 1.0) ++inSecond;
    // n times enclose n - 1 intervals. Frames 0.25 s apart give inSecond 5 and a span of 1 s, so 4
    // fps and 250 ms. A lone frame in the last second gives a span of 0, shown as 0 fps.
    const double span = newest - at(inSecond - 1);
    // The empty check fills the text on the first draw, however small the clock's value is.
    if (newest - textAt_ >= textSeconds || lines_[0].empty()) {
        textAt_ = newest;
        const double fps = span > 0 ? (inSecond - 1) / span : 0;
        lines_[0] = format("%.1f fps  %.2f ms a frame", fps, fps > 0 ? 1000 / fps : 0);
        lines_[1] = format("%.0f draw calls, %.0f triangles, %.0f texture changes", stats_.drawCalls,
                           stats_.triangles, stats_.textureChanges);
        lines_[2] = "device: " + meterDevice();
    }

    const int graphTop = margin + 4 + 3 * lineHeight + 4;
    SDL_Rect panel{margin, margin, panelWidth, graphTop + graphHeight + 6 - margin};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(renderer, &panel);
    for (int i = 0; i < 3; ++i) drawText(renderer, lines_[i], margin + 6, margin + 4 + i * lineHeight);

    // Frame times of the last seconds, newest on the right; the scale holds
    // 33.3 ms (30 fps) or the longest frame shown, with 60 and 30 fps marked.
    const int left = margin + 6, width = panelWidth - 12, bottom = graphTop + graphHeight;
    // Starting at 1/30 s keeps quick frames from being blown up: a 1/60 s frame then stands 35 of
    // the 70 pixels high.
    double longest = 1 / 30.0;
    for (int back = 0; back + 1 < count_ && newest - at(back) < graphSeconds; ++back)
        longest = std::max(longest, at(back) - at(back + 1));
    auto y = [&](double seconds) { return bottom - int(graphHeight * std::min(seconds / longest, 1.0)); };
    SDL_SetRenderDrawColor(renderer, 120, 120, 120, 255);
    for (double target : {1 / 60.0, 1 / 30.0}) SDL_RenderDrawLine(renderer, left, y(target), left + width, y(target));
    SDL_SetRenderDrawColor(renderer, 80, 255, 120, 255);
    // Bars are placed by age, not by frame number: age 0 is at x 441 and age 2 s at 227. Stopping
    // at graphSeconds keeps x from passing the left edge. Above 128 fps the 512 times cover less
    // than 4 s, so the left part stays empty.
    for (int back = 0; back + 1 < count_; ++back) {
        const double age = newest - at(back);
        if (age >= graphSeconds) break;
        const int x = left + width - 1 - int(width * age / graphSeconds);
        SDL_RenderDrawLine(renderer, x, bottom, x, y(at(back) - at(back + 1)));
    }
}

}  // namespace velmora::win32

// The on-screen display of the SDL window: frames per second, a graph of the
// last seconds' frame times with the 60 and 30 fps lines labelled, draw
// calls, triangles and texture changes per frame, and the device, drawn over
// the shown frame with SDL2_ttf and a DejaVu font. It is drawn on the window
// only: the frame the device presented (and every screenshot of it) stays as
// it was. --perfhud shows it from the start; F1 shows or hides it.
#pragma once

#include "meter.h"

#include <SDL.h>

#include <array>
#include <string>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace velmora::win32 {

// The display's font; null after printing why it cannot be opened.
TTF_Font* openHudFont();
void closeHudFont(TTF_Font* font);

// The display's text for a frame rate and a frame's statistics.
std::vector<std::string> hudLines(double fps, const FrameStats& stats, const std::string& device);

// Where the display's parts go on a window `windowWidth` pixels wide, the
// text measured in `font`. The panel is as wide as its widest line (at least
// the graph's width); a line wider than the window leaves room for is cut
// short with "...". The labels sit left of the graph beside their lines,
// `longestFrame` (seconds) being the top of the graph's scale.
struct HudLayout {
    SDL_Rect panel{};
    std::vector<std::string> lines;  // as drawn
    std::vector<SDL_Rect> lineBoxes;  // where each is drawn, its measured size
    SDL_Rect graph{};                 // the bars' area; its bottom row is a zero frame time
    std::array<std::string, 2> labels{"60 fps", "30 fps"};
    std::array<SDL_Rect, 2> labelBoxes{};
    std::array<int, 2> labelLines{};  // the rows of the 60 and 30 fps lines
};
HudLayout layOutHud(TTF_Font* font, std::vector<std::string> lines, int windowWidth, double longestFrame);

class PerfHud {
public:
    explicit PerfHud(bool shown);
    ~PerfHud();
    PerfHud(const PerfHud&) = delete;
    PerfHud& operator=(const PerfHud&) = delete;

    void toggle() { shown_ = !shown_; }
    bool shown() const { return shown_; }

    // Every presented frame, shown or not, with its statistics and the time
    // of its Present.
    void frame(const FrameStats& stats, double presentedAt);
    // Draws the display over what `renderer` holds, before it is presented;
    // returns the panel it drew (empty when none).
    SDL_Rect draw(SDL_Renderer* renderer);

private:
    static constexpr int historyFrames = 512;
    static constexpr double graphSeconds = 4;

    void drawText(SDL_Renderer* renderer, const std::string& text, const SDL_Rect& at);

    bool shown_;
    bool fontTried_ = false;
    TTF_Font* font_ = nullptr;
    // The last frames' Present times, a ring; the newest at next_ - 1.
    std::array<double, historyFrames> presents_{};
    int next_ = 0;
    int count_ = 0;
    FrameStats stats_;
    // The text, refreshed a few times a second so that it can be read.
    double textAt_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace velmora::win32

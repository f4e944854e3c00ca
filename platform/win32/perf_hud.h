// The on-screen display of the SDL window: frames per second, a graph of the
// last seconds' frame times, draw calls, triangles and texture changes per
// frame, and the device, drawn over the shown frame with SDL2_ttf and a
// DejaVu font. It is drawn on the window only: the frame the device presented
// (and every screenshot of it) stays as it was. --perfhud shows it from the
// start; F1 shows or hides it.
#pragma once

#include "meter.h"

#include <SDL.h>

#include <array>
#include <string>

typedef struct _TTF_Font TTF_Font;

namespace velmora::win32 {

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
    // Draws the display over what `renderer` holds, before it is presented.
    void draw(SDL_Renderer* renderer);

private:
    static constexpr int historyFrames = 512;
    static constexpr double graphSeconds = 4;

    bool openFont();
    void drawText(SDL_Renderer* renderer, const std::string& text, int x, int y);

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
    std::string lines_[3];
};

}  // namespace velmora::win32

// The on-screen display's layout in its real font: at every setting of the
// benchmark, and past them, each line and label lies inside the panel and
// the panel inside the window; the labels sit on the graph beside their
// lines without covering each other or the text.
#include "perf_hud.h"

#include <SDL_ttf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::FrameStats;
using velmora::win32::HudLayout;

bool inside(const SDL_Rect& inner, const SDL_Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool overlap(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class PerfHudLayout : public ::testing::Test {
protected:
    void SetUp() override {
        font = velmora::win32::openHudFont();
        if (!font) GTEST_SKIP() << "the display's font (fonts-dejavu-core) cannot be opened";
    }
    void TearDown() override { velmora::win32::closeHudFont(font); }

    // Every part inside the panel, the panel inside the window, text as
    // wide as its rendering, labels apart.
    void expectFits(const HudLayout& layout, int windowWidth) {
        EXPECT_LE(layout.panel.x + layout.panel.w, windowWidth);
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            SCOPED_TRACE(layout.lines[i]);
            const SDL_Rect& box = layout.lineBoxes[i];
            EXPECT_TRUE(inside(box, layout.panel));
            SDL_Surface* drawn = TTF_RenderUTF8_Blended(font, layout.lines[i].c_str(), SDL_Color{255, 255, 255, 255});
            ASSERT_NE(drawn, nullptr);
            EXPECT_LE(drawn->w, box.w);
            EXPECT_LE(drawn->h, box.h);
            SDL_FreeSurface(drawn);
            for (const SDL_Rect& label : layout.labelBoxes) EXPECT_FALSE(overlap(label, box));
        }
        EXPECT_TRUE(inside(layout.graph, layout.panel));
        for (size_t i = 0; i < layout.labels.size(); ++i) {
            SCOPED_TRACE(layout.labels[i]);
            EXPECT_TRUE(inside(layout.labelBoxes[i], layout.panel));
            EXPECT_LE(layout.labelBoxes[i].x + layout.labelBoxes[i].w, layout.graph.x);
            EXPECT_GE(layout.labelLines[i], layout.graph.y);
            EXPECT_LE(layout.labelLines[i], layout.graph.y + layout.graph.h);
        }
        EXPECT_FALSE(overlap(layout.labelBoxes[0], layout.labelBoxes[1]));
    }

    TTF_Font* font = nullptr;
};

// The benchmark's seven counts in its four modes at their most: a draw and
// a texture change per sprite, two triangles each, at rates from a slide
// show to the null device's, on the longest device names the devices give.
TEST_F(PerfHudLayout, EverySettingFitsItsPanel) {
    const std::vector<std::string> devices = {"fast, 15 threads", "ref", "null",
                                              "gl, llvmpipe (LLVM 15.0.6, 256 bits)",
                                              "gl, zink (llvmpipe (LLVM 15.0.6, 256 bits))"};
    for (int sprites = 1000; sprites <= 64000; sprites *= 2) {
        for (int mode = 0; mode < 4; ++mode) {
            FrameStats stats;
            stats.drawCalls = mode == 0 ? sprites : 1 + sprites / 8192;
            stats.triangles = 2.0 * sprites;
            stats.textureChanges = mode == 0 ? sprites + 1 : 1;
            for (double fps : {0.1, 60.0, 99999.9})
                for (const std::string& device : devices) {
                    SCOPED_TRACE(std::to_string(sprites) + " sprites, mode " + std::to_string(mode) + ", " +
                                 std::to_string(fps) + " fps, " + device);
                    const std::vector<std::string> lines = velmora::win32::hudLines(fps, stats, device);
                    const HudLayout layout = velmora::win32::layOutHud(font, lines, 800, 1 / 30.0);
                    expectFits(layout, 800);
                    EXPECT_EQ(layout.lines, lines);  // nothing cut on the benchmark's window
                }
        }
    }
}

// The line the display once ran past its panel with, and a device name
// longer than the window: the panel grows to the first, the second is cut
// short at the window's edge.
TEST_F(PerfHudLayout, LongLinesWidenThePanelOrAreCut) {
    const std::string wide =
        "device: gl, AMD Radeon RX 7900 XTX (radeonsi, navi31, LLVM 15.0.6, DRM 3.54, 6.5.0-21-amd64), "
        "OpenGL 4.6 (Core Profile) Mesa 22.3.6";
    for (int windowWidth : {800, 320}) {
        SCOPED_TRACE(windowWidth);
        const std::vector<std::string> lines = {"51215 draw calls, 128000 triangles, 51216 texture changes", wide};
        const HudLayout layout = velmora::win32::layOutHud(font, lines, windowWidth, 1 / 30.0);
        expectFits(layout, windowWidth);
        EXPECT_NE(layout.lines[1], wide);
        EXPECT_EQ(layout.lines[1].substr(layout.lines[1].size() - 3), "...");
        EXPECT_EQ(layout.lines[1].substr(0, 12), wide.substr(0, 12));
    }
}

// The 60 and 30 fps lines on every scale the graph takes: at the top of a
// 30 fps scale, near each other and the bottom on a slow device's.
TEST_F(PerfHudLayout, LabelsBesideTheirLinesOnEveryScale) {
    const std::vector<std::string> lines = velmora::win32::hudLines(60, FrameStats{}, "fast, 15 threads");
    for (double longest : {1 / 30.0, 0.05, 0.2, 1.0, 40.0}) {
        SCOPED_TRACE(longest);
        const HudLayout layout = velmora::win32::layOutHud(font, lines, 800, longest);
        expectFits(layout, 800);
        EXPECT_LE(layout.labelLines[1], layout.labelLines[0]);  // 30 fps is the longer frame: higher
        for (int i = 0; i < 2; ++i) {
            const SDL_Rect& label = layout.labelBoxes[i];
            EXPECT_GE(label.y, layout.graph.y);
            EXPECT_LE(label.y + label.h, layout.graph.y + layout.graph.h);
            // Where the lines are apart, each label is level with its own.
            if (layout.labelLines[0] - layout.labelLines[1] > label.h) {
                EXPECT_GE(layout.labelLines[i], label.y);
                EXPECT_LT(layout.labelLines[i], label.y + label.h);
            }
        }
    }
}

}  // namespace

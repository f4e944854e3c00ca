// Whole runs of the program, headless, from a run folder of its own: a short
// sweep through a few settings, and set-ups that cannot complete because an
// image is missing or does not fit into the atlas. In the sanitizer build the
// program is built with LeakSanitizer, which makes any leak a failed run.
#include "run_fixture.h"

#include <spng.h>

#include "output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace velmora_run_test;
TEST_F(RunTest, ShortSweepEndsWithExitCodeZeroAndAReportRowPerSetting) {
    writeScript(
        "frames 3\nwait 0.3\n"
        "key a\nframes 3\nwait 0.3\n"
        "key s\nframes 3\n"
        "key 2\nframes 3\n"
        "close\n");
    ASSERT_EQ(run("--device null --script run.script --report report.csv --chart chart.svg"), 0) << err;
    expectNoSanitizerReport();
    std::string csv = readFile(dir / "report.csv");
    std::vector<std::string> lines;
    std::stringstream in(csv);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << csv;
    // The last two settings are held for a few frames only, all inside the
    // meter's settling time: their rows have no measured frames.
    const char* settings[] = {",1000,false,false,", ",1000,false,true,", ",1000,true,true,0,",
                              ",2000,true,true,0,"};
    for (int i = 0; i < 4; ++i) EXPECT_NE(lines[i + 1].find(settings[i]), std::string::npos) << lines[i + 1];
    // The atlas batches the 1000 sprites into one draw call.
    EXPECT_NE(lines[2].find(",1.00,2000.00,"), std::string::npos) << lines[2];
    // The summary table went to standard output.
    EXPECT_NE(out.find("Frame meter, device:"), std::string::npos) << out;
    EXPECT_NE(readFile(dir / "chart.svg").find("</svg>"), std::string::npos);
}

// The script's screenshot is the presented 800 x 600 frame: the sprites over
// the renderer's clear colour (red 64, green 128, blue 255, opaque), which is
// what the uncovered pixels keep and so the most common colour of the frame.
TEST_F(RunTest, ScriptedScreenshotIsThePresentedFrame) {
    writeScript("frames 2\nscreenshot shot.png\nclose\n");
    ASSERT_EQ(run("--device ref --script run.script"), 0) << err;
    expectNoSanitizerReport();

    FILE* file = std::fopen((dir / "shot.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr = {};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, 800u);
    EXPECT_EQ(ihdr.height, 600u);
    std::vector<unsigned char> rgba(size_t(ihdr.width) * ihdr.height * 4);
    ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    std::fclose(file);

    std::map<uint32_t, int> counts;
    for (size_t i = 0; i < rgba.size(); i += 4)
        ++counts[uint32_t(rgba[i]) << 24 | uint32_t(rgba[i + 1]) << 16 | uint32_t(rgba[i + 2]) << 8 | rgba[i + 3]];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(most->first, 0x4080FFFFu);
    EXPECT_GT(most->second, 1000);
}

// A 64 x 64 image: it loads, but with four of them in a 128 x 128 atlas the
// fifth finds no room.
void writeBigImage(const fs::path& path) {
    std::vector<uint8_t> rgba(64 * 64 * 4, 0xff);
    std::string error;
    ASSERT_TRUE(velmora::writePngFile(path, rgba.data(), 64, 64, error)) << error;
}

TEST_F(RunTest, SetUpThatCannotCompleteNamesTheFileAndFails) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& dir);
        const char* message;
    };
    const Case cases[] = {
        {"missing image", [](const fs::path& d) { fs::remove(d / "tex" / "2.png"); },
         "Could not load the sprite image \"tex\\2.png\" (the file tex/2.png in the working directory)."},
        {"broken image", [](const fs::path& d) { std::ofstream(d / "tex" / "0.png") << "not a picture"; },
         "Could not load the sprite image \"tex\\0.png\" (the file tex/0.png in the working directory)."},
        {"atlas full",
         [](const fs::path& d) {
             for (int i = 0; i < 5; ++i) writeBigImage(d / "tex" / (std::to_string(i) + ".png"));
         },
         "The sprite image \"tex\\4.png\" (64 x 64 texels) does not fit into the 128 x 128 texture atlas."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.prepare(dir);
        writeScript("close\n");
        EXPECT_EQ(run("--device null --script run.script"), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        expectNoSanitizerReport();
    }
}

}  // namespace

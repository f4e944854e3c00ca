// Whole benchmark frames for the device comparisons: each case is one of
// the four modes at 1000 or 8000 sprites; the fixture runs the program in a
// temporary folder with the sprite images and a script that types the
// mode's keys, renders one frame and writes it as frame.png.
#pragma once

#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::testing {

namespace fs = std::filesystem;

struct Mode {
    const char* name;
    const char* keys;  // typed before the first frame
};

struct FrameCase {
    Mode mode;
    int sprites;
};

inline std::vector<FrameCase> frameCases() {
    static const Mode modes[] = {
        {"separate", ""},
        {"atlas", "a"},
        {"single", "s"},
        {"singleAtlas", "sa"},
    };
    std::vector<FrameCase> out;
    for (const Mode& m : modes)
        for (int n : {1000, 8000}) out.push_back({m, n});
    return out;
}

inline std::string frameCaseName(const ::testing::TestParamInfo<FrameCase>& info) {
    return std::string(info.param.mode.name) + "_" + std::to_string(info.param.sprites);
}

using velmora::test::readFile;

// `program` is the velmora executable, `images` the folder holding tex/.
class BenchmarkFrameTest : public ::testing::TestWithParam<FrameCase> {
protected:
    BenchmarkFrameTest(const char* program, const char* images) : program(program), images(images) {}

    void SetUp() override {
        // The process id keeps runs of several builds at once apart.
        dir = fs::path(::testing::TempDir()) / ("velmora_frames_" + std::to_string(getpid()) + "_" +
                                                frameCaseName({GetParam(), 0}));
        fs::remove_all(dir);
        velmora::test::copySpriteImages(images, dir);
        std::string script;
        for (const char* k = GetParam().mode.keys; *k; ++k) script += std::string("key ") + *k + "\n";
        script += std::string("key ") + (GetParam().sprites == 1000 ? "1" : "4") + "\n";
        script += "frames 1\nscreenshot frame.png\nclose\n";
        std::ofstream(dir / "frame.script") << script;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with `options`; its exit status, with its standard
    // output and error in out.txt and err.txt and the frame in frame.png.
    int run(const std::string& options) {
        fs::remove(dir / "frame.png");
        const std::string command = "cd '" + dir.string() + "' && '" + program +
                                    "' --headless --quiet --script frame.script " + options +
                                    " >out.txt 2>err.txt";
        return std::system(command.c_str());
    }

    // Runs the program with `options`; the path of the frame it wrote.
    fs::path render(const std::string& options) {
        const int status = run(options);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << options << ": " << readFile(dir / "err.txt");
        return dir / "frame.png";
    }

    const std::string program;
    const std::string images;
    fs::path dir;
};

}  // namespace velmora::testing

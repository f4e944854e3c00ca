// Whole benchmark frames: the program renders the same frame with
// --device ref and with --device fast at several thread counts, and the
// screenshots must be the same bytes (the same encoder writes them, so equal
// pixels give equal files and any differing pixel a differing file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Mode {
    const char* name;
    const char* keys;  // typed before the first frame
};

struct FrameCase {
    Mode mode;
    int sprites;
};

class BenchmarkFrames : public ::testing::TestWithParam<FrameCase> {
protected:
    void SetUp() override {
        // The process id keeps runs of several builds at once apart.
        dir = fs::path(::testing::TempDir()) / ("velmora_fast_frames_" + std::to_string(getpid()) + "_" +
                                                std::string(GetParam().mode.name) + std::to_string(GetParam().sprites));
        fs::remove_all(dir);
        fs::create_directories(dir / "tex");
        for (int i = 0; i < 5; ++i) {
            const fs::path name = fs::path("tex") / (std::to_string(i) + ".png");
            fs::copy_file(fs::path(VELMORA_IMAGES) / name, dir / name);
        }
        std::string script;
        for (const char* k = GetParam().mode.keys; *k; ++k) script += std::string("key ") + *k + "\n";
        script += std::string("key ") + (GetParam().sprites == 1000 ? "1" : "4") + "\n";
        script += "frames 1\nscreenshot frame.png\nclose\n";
        std::ofstream(dir / "frame.script") << script;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The frame as the given device draws it, as PNG bytes.
    std::string frame(const std::string& device) {
        fs::remove(dir / "frame.png");
        const std::string command = "cd '" + dir.string() + "' && '" VELMORA_PROGRAM
                                    "' --headless --quiet --script frame.script " +
                                    device + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << device << ": " << readFile(dir / "err.txt");
        return readFile(dir / "frame.png");
    }

    fs::path dir;
};

TEST_P(BenchmarkFrames, FastDrawsTheReferenceBytesAtEveryThreadCount) {
    const std::string reference = frame("--device ref");
    ASSERT_GT(reference.size(), 1000u);
    for (const char* threads : {"1", "2", "7"})
        EXPECT_TRUE(frame(std::string("--device fast --threads ") + threads) == reference) << threads << " threads";
}

const Mode modes[] = {
    {"separate", ""},
    {"atlas", "a"},
    {"single", "s"},
    {"singleAtlas", "sa"},
};

std::vector<FrameCase> cases() {
    std::vector<FrameCase> out;
    for (const Mode& m : modes)
        for (int n : {1000, 8000}) out.push_back({m, n});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, BenchmarkFrames, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             return std::string(info.param.mode.name) + "_" + std::to_string(info.param.sprites);
                         });

}  // namespace

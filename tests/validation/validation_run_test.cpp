// Whole runs with --validate: every setting of a short script is checked on
// the fast device at 1, 2 and many threads and with each pixel loop the
// processor has (identical), on OpenGL (within its tolerance), and on the
// null device (not checked, saying why); the verdicts reach the table and
// the CSV, and a run with good frames exits 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Three settings: separate textures and the atlas at 1000 sprites, the
// atlas at 8000; ten frames and a second each, as the sweep holds them, so
// that the meter has settled on each one frames in flight ago even on a
// loaded machine, and a frame of each is recorded.
constexpr const char* script =
    "frames 10\nwait 1\nkey a\nframes 10\nwait 1\nkey 4\nframes 10\nwait 1\nclose\n";

struct Outcome {
    int exitCode = -1;
    std::string table, csv, err;
};

Outcome run(const velmora::test::ScratchFolder& folder, const std::string& options) {
    const fs::path dir = folder.path();
    fs::create_directories(dir / "tex");
    for (int i = 0; i < 5; ++i) {
        const fs::path name = fs::path("tex") / (std::to_string(i) + ".png");
        if (!fs::exists(dir / name)) fs::copy_file(fs::path(VELMORA_IMAGES) / name, dir / name);
    }
    std::ofstream(dir / "three.script") << script;
    const std::string command = "cd '" + dir.string() + "' && '" VELMORA_PROGRAM
                                "' --headless --quiet --validate --script three.script --report out.csv " +
                                options + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.table = readFile(dir / "out.txt");
    r.csv = readFile(dir / "out.csv");
    r.err = readFile(dir / "err.txt");
    return r;
}

// Lines of `text` that contain `part`.
int linesWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos;
    return n;
}

TEST(ValidationRun, TheFastDeviceIsIdenticalAtOneTwoAndManyThreads) {
    for (const char* threads : {"1", "2", "15"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        velmora::test::ScratchFolder folder;
        const Outcome r = run(folder, std::string("--threads ") + threads);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(linesWith(r.table, "  identical"), 3) << r.table;
        EXPECT_EQ(linesWith(r.csv, ",\"identical\""), 3) << r.csv;
        EXPECT_NE(r.csv.find(",device,validation\n"), std::string::npos);
    }
}

class ValidationPixelLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(ValidationPixelLoop, TheFastDeviceIsIdenticalWithThisLoop) {
    velmora::test::ScratchFolder folder;
    const Outcome r = run(folder, std::string("--pixel-loop ") + GetParam());
    if (r.exitCode == 2 && r.err.find("this processor") != std::string::npos)
        GTEST_SKIP() << "the processor lacks the " << GetParam() << " loop: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesWith(r.table, "  identical"), 3) << r.table;
}

INSTANTIATE_TEST_SUITE_P(Loops, ValidationPixelLoop, ::testing::Values("scalar", "avx2", "avx512"));

TEST(ValidationRun, OpenGlIsWithinItsTolerance) {
    velmora::test::ScratchFolder folder;
    const Outcome r = run(folder, "--device gl");
    if (r.err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL here: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err << r.table;
    EXPECT_EQ(linesWith(r.table, "  close: ") + linesWith(r.table, "  identical"), 3) << r.table;
    EXPECT_EQ(linesWith(r.table, "WRONG"), 0);
}

TEST(ValidationRun, TheNullDeviceIsNotCheckedAndSaysWhy) {
    velmora::test::ScratchFolder folder;
    const Outcome r = run(folder, "--device null");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesWith(r.table, "not checked: the device draws nothing"), 3) << r.table;
}

}  // namespace

// Whole benchmark frames: the program renders the same frame with --device
// ref and with --device fast at several thread counts and with each pixel
// loop the processor has (chosen by --pixel-loop, whose refusals are tested
// here too), and the screenshots must be the same bytes (the same encoder
// writes them, so equal pixels give equal files and any differing pixel a
// differing file). The fast
// device keeps up to three frames in flight; a run through several settings
// shows that screenshots, `frames N`, the meter and the end of the program
// still see each frame as it was presented.
#include "benchmark_frames.h"
#include "span_kernels.h"

#include <algorithm>

namespace {

using namespace velmora::testing;

class BenchmarkFrames : public BenchmarkFrameTest {
protected:
    BenchmarkFrames() : BenchmarkFrameTest(VELMORA_PROGRAM, VELMORA_IMAGES) {}
};

TEST_P(BenchmarkFrames, FastDrawsTheReferenceBytesAtEveryThreadCount) {
    const std::string reference = readFile(render("--device ref"));
    ASSERT_GT(reference.size(), 1000u);
    for (const char* threads : {"1", "2", "7"})
        EXPECT_TRUE(readFile(render(std::string("--device fast --threads ") + threads)) == reference)
            << threads << " threads";
    // Each pixel loop this processor has, chosen as a user chooses it (the
    // span-loop and rasterizer tests report the ones it lacks).
    for (const velmora::fast::PixelLoop& loop : velmora::fast::pixelLoops()) {
        if (!loop.processorHas()) continue;
        const std::string options = std::string("--device fast --threads 7 --pixel-loop ") + loop.option;
        EXPECT_TRUE(readFile(render(options)) == reference) << options;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BenchmarkFrames, ::testing::ValuesIn(frameCases()), frameCaseName);

// Runs the program headless in `dir` with `arguments`; false, with a
// message, unless it exits 0.
::testing::AssertionResult runIn(const fs::path& dir, const std::string& arguments) {
    const std::string command = "cd '" + dir.string() + "' && '" VELMORA_PROGRAM "' --headless --quiet " +
                                arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << arguments << ": " << readFile(dir / "err.txt");
}

// A fresh folder with the five images, named by the test and the process id
// (which keeps runs of several builds at once apart).
fs::path runFolder(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("velmora_fast_frames_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "tex");
    for (int i = 0; i < 5; ++i) {
        const fs::path image = fs::path("tex") / (std::to_string(i) + ".png");
        fs::copy_file(fs::path(VELMORA_IMAGES) / image, dir / image);
    }
    return dir;
}

// Runs the program headless in `dir` with `environment` before it and
// `arguments` after; its exit code, its standard error in `err`.
int exitCodeIn(const fs::path& dir, const std::string& environment, const std::string& arguments, std::string& err) {
    const std::string command = "cd '" + dir.string() + "' && " + environment + " '" VELMORA_PROGRAM
                                "' --headless --quiet " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    err = readFile(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pixel loop that is none of the build's ends the run at start-up with
// exit 2 and a message naming where it came from, writing nothing; the
// option wins over the environment variable.
TEST(PixelLoopChoice, ANameThatIsNoLoopEndsTheRunAtStartUp) {
    const fs::path dir = runFolder("pixel_loop");
    // Past the meter's settling time, so that a run writes its report.
    std::ofstream(dir / "run.script") << "frames 1\nwait 0.5\nclose\n";
    const struct {
        const char* environment;
        const char* arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"", "--pixel-loop avx3", 2, "velmora: --pixel-loop must be one of scalar"},
        {"", "--pixel-loop AVX2", 2, "not \"AVX2\""},
        {"VELMORA_PIXEL_LOOP=sse2", "", 2, "velmora: VELMORA_PIXEL_LOOP must be one of scalar"},
        {"VELMORA_PIXEL_LOOP=sse2", "--pixel-loop scalar", 0, ""},
        {"VELMORA_PIXEL_LOOP=scalar", "", 0, ""},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "report.csv");
        std::string err;
        EXPECT_EQ(exitCodeIn(dir, c.environment, std::string("--script run.script --report report.csv ") + c.arguments,
                             err),
                  c.exitCode)
            << c.environment << " " << c.arguments << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.environment << " " << c.arguments << ": " << err;
        EXPECT_EQ(fs::exists(dir / "report.csv"), c.exitCode == 0) << c.environment << " " << c.arguments;
    }
    fs::remove_all(dir);
}

// A loop the processor lacks, by option or environment, is refused the same
// way, naming the loops it has.
TEST(PixelLoopChoice, ALoopTheProcessorLacksEndsTheRunAtStartUp) {
    std::vector<const velmora::fast::PixelLoop*> lacking;
    for (const velmora::fast::PixelLoop& loop : velmora::fast::pixelLoops())
        if (!loop.processorHas()) lacking.push_back(&loop);
    if (lacking.empty()) GTEST_SKIP() << "this processor has every pixel loop of this build: none can be refused here";
    const fs::path dir = runFolder("pixel_loop_lacking");
    for (const velmora::fast::PixelLoop* loop : lacking) {
        const std::string message = std::string("this processor has no ") + loop->name + " (its loops: scalar";
        std::string err;
        EXPECT_EQ(exitCodeIn(dir, "", std::string("--pixel-loop ") + loop->option, err), 2) << err;
        EXPECT_NE(err.find("velmora: --pixel-loop " + std::string(loop->option) + ": " + message), std::string::npos)
            << err;
        EXPECT_EQ(exitCodeIn(dir, std::string("VELMORA_PIXEL_LOOP=") + loop->option, "", err), 2) << err;
        EXPECT_NE(err.find(message), std::string::npos) << err;
    }
    fs::remove_all(dir);
}

// Settings changed while frames are in flight: each scripted screenshot, taken
// after `frames 1` of a new setting, and the screenshot at exit, taken with
// the last frames still being drawn when the program ends, are the reference's
// bytes; the meter's rows name the same settings in the same order, and every
// measured frame carries its own setting's draw calls (812 for 1000 separate
// sprites, 1 from the atlas or one texture).
TEST(FramesInFlight, ScreenshotsAndTheMeterSeeEveryFrameAsPresented) {
    const fs::path dir = runFolder("in_flight");
    std::ofstream(dir / "run.script") << "frames 2\nwait 0.4\nscreenshot separate.png\n"
                                         "key a\nframes 1\nwait 0.4\nscreenshot atlas.png\n"
                                         "key s\nframes 1\nscreenshot single_atlas.png\n"
                                         "key a\nframes 1\nclose\n";
    const char* shots[] = {"separate.png", "atlas.png", "single_atlas.png", "exit.png"};
    const auto run = [&](const std::string& device) {
        for (const char* shot : shots) fs::remove(dir / shot);
        EXPECT_TRUE(runIn(dir, "--script run.script --screenshot exit.png --report report.csv " + device));
        std::vector<std::string> files;
        for (const char* shot : shots) files.push_back(readFile(dir / shot));
        return files;
    };
    // Titles in order, and the measured rows' draw calls against their
    // settings. Columns go by the header's names; '#' lines are notes.
    const auto rows = [&](const std::string& device) {
        std::ifstream csv(dir / "report.csv");
        std::string line, titles;
        std::vector<std::string> names;
        const auto split = [](const std::string& text) {
            std::vector<std::string> fields;
            std::stringstream in(text);
            for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
            return fields;
        };
        const auto column = [&](const char* name) {
            return size_t(std::find(names.begin(), names.end(), name) - names.begin());
        };
        while (std::getline(csv, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (names.empty()) {
                names = split(line);
                continue;
            }
            // The title is quoted and holds commas; the fields after it do not.
            const size_t close = line.find('"', 1);
            titles += line.substr(1, close - 1) + "\n";
            std::vector<std::string> fields = split(line.substr(close + 2));
            fields.insert(fields.begin(), "title");
            const size_t frames = column("frames"), drawCalls = column("draw_calls_per_frame");
            const size_t single = column("singleTexture"), atlas = column("useTextureAtlas");
            EXPECT_LT(drawCalls, names.size()) << line;
            if (drawCalls < fields.size() && fields[frames] != "0") {
                EXPECT_EQ(fields[drawCalls], fields[single] == "false" && fields[atlas] == "false" ? "812.00" : "1.00")
                    << device << ": " << line;
            }
        }
        return titles;
    };
    const std::vector<std::string> reference = run("--device ref");
    const std::string referenceRows = rows("--device ref");
    for (const std::string& shot : reference) ASSERT_GT(shot.size(), 1000u);
    ASSERT_EQ(std::count(referenceRows.begin(), referenceRows.end(), '\n'), 4) << referenceRows;
    for (const char* threads : {"1", "2", "7"}) {
        const std::string device = std::string("--device fast --threads ") + threads;
        const std::vector<std::string> fast = run(device);
        for (size_t i = 0; i < fast.size(); ++i) EXPECT_TRUE(fast[i] == reference[i]) << device << ": " << shots[i];
        EXPECT_EQ(rows(device), referenceRows) << device;
    }
    fs::remove_all(dir);
}

}  // namespace

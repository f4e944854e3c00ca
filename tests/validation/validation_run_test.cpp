// Whole runs with --validate: every setting of a short script is checked on
// the fast device at 1, 2 and many threads and with each pixel loop the
// processor has (identical), on OpenGL (within its tolerance), and on the
// null device (not checked, saying why); the verdicts reach the table, the
// CSV and the results file, and a run with good frames exits 0. The
// program's test build velmora_wrong_pixel draws one pixel of one setting
// wrong: that setting is WRONG, with its difference image beside the report,
// and the run exits 3.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "scratch_folder.h"
#include "wrong_pixel.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::readFile;

// Three settings: separate textures and the atlas at 1000 sprites, the
// atlas at 8000; ten frames and a second each, as the sweep holds them, so
// that the meter has settled on each one frames in flight ago even on a
// loaded machine, and a frame of each is recorded.
constexpr const char* threeSettings =
    "frames 10\nwait 1\nkey a\nframes 10\nwait 1\nkey 4\nframes 10\nwait 1\nclose\n";

struct Outcome {
    int exitCode = -1;
    std::string table, csv, results, err;
};

// Runs `program` with --validate and `options` on `script` in the folder,
// the report and the results file in its folder reports/ (made if missing).
Outcome run(const velmora::test::ScratchFolder& folder, const std::string& options,
            const char* script = threeSettings, const char* program = VELMORA_PROGRAM) {
    const fs::path dir = folder.path();
    velmora::test::copySpriteImages(VELMORA_IMAGES, dir);
    fs::create_directories(dir / "reports");
    std::ofstream(dir / "run.script") << script;
    Outcome r;
    r.exitCode = velmora::test::shellExitCode("cd '" + dir.string() + "' && '" + program +
                                              "' --headless --quiet --validate --script run.script "
                                              "--report reports/run.csv --results reports/run.json " +
                                              options + " >out.txt 2>err.txt");
    r.table = readFile(dir / "out.txt");
    r.csv = readFile(dir / "reports/run.csv");
    r.results = readFile(dir / "reports/run.json");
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

// Separate textures and then the atlas, at 1000 sprites: the second is the
// setting velmora_wrong_pixel draws wrong.
constexpr const char* twoSettings = "frames 10\nwait 1\nkey a\nframes 10\nwait 1\nclose\n";
const std::string imageName = "wrong-frame-1000-sprites-atlas.png";

// The run folder with files of the user's that a run must leave alone: one
// beside the report, and one in the working folder with the name of the
// difference image, which goes beside the report instead.
struct UsersFolder {
    UsersFolder() {
        fs::create_directories(dir / "reports");
        std::ofstream(dir / "reports/notes.txt") << "the user's notes\n";
        std::ofstream(dir / imageName) << "the user's picture\n";
    }

    // Every file below the folder, by its path there; the user's files as
    // they were.
    std::set<std::string> filesAfterTheRun() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dir).string());
        EXPECT_EQ(readFile(dir / "reports/notes.txt"), "the user's notes\n");
        EXPECT_EQ(readFile(dir / imageName), "the user's picture\n");
        return files;
    }

    velmora::test::ScratchFolder folder;
    const fs::path dir = folder.path();
};

// The files in the folder after a run: the test's set-up (the images and the
// script), the user's, and what the run wrote.
std::set<std::string> runFiles(bool withImage) {
    std::set<std::string> files = {"tex/0.png", "tex/1.png", "tex/2.png", "tex/3.png", "tex/4.png",
                                   "run.script", "out.txt", "err.txt", "reports/run.csv", "reports/run.json",
                                   "reports/notes.txt", imageName};
    if (withImage) files.insert("reports/" + imageName);
    return files;
}

// The results file's verdict for the setting at 1000 sprites, with or
// without the atlas.
std::string resultsVerdict(const std::string& results, bool atlas) {
    const nlohmann::json file = nlohmann::json::parse(results, nullptr, false);
    if (file.is_discarded() || !file.contains("settings")) return "(no results file)";
    for (const nlohmann::json& s : file["settings"])
        if (s.value("sprites", 0) == 1000 && s.value("use_texture_atlas", !atlas) == atlas)
            return s["validation"].is_string() ? s["validation"].get<std::string>() : "(null)";
    return "(no such setting)";
}

// The CSV row of the setting at 1000 sprites, with or without the atlas.
std::string csvRow(const std::string& csv, bool atlas) {
    std::istringstream lines(csv);
    const std::string settings = atlas ? ",1000,false,true," : ",1000,false,false,";
    for (std::string line; std::getline(lines, line);)
        if (line.find(settings) != std::string::npos) return line;
    return "(no row)";
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ValidationRun, AWrongPixelIsFoundWithItsDifferenceImageBesideTheReportAndExitCodeThree) {
    const UsersFolder users;
    const Outcome r = run(users.folder, "", twoSettings, VELMORA_WRONG_PIXEL);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::string wrong = "WRONG: 1 pixel differs, by up to 64 levels; difference image " + imageName;
    EXPECT_EQ(linesWith(r.table, "  " + wrong), 1) << r.table;
    EXPECT_EQ(linesWith(r.table, "  identical"), 1) << r.table;
    EXPECT_TRUE(endsWith(csvRow(r.csv, true), ",\"" + wrong + "\"")) << r.csv;
    EXPECT_TRUE(endsWith(csvRow(r.csv, false), ",\"identical\"")) << r.csv;
    EXPECT_EQ(resultsVerdict(r.results, true), wrong);
    EXPECT_EQ(resultsVerdict(r.results, false), "identical");

    // The frame's size; the altered pixel in red, every other one grey.
    velmora::test::Png image;
    ASSERT_TRUE(velmora::test::readPng(users.dir / "reports" / imageName, image));
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    namespace wrongPixel = velmora::test::wrong_pixel;
    const size_t altered = 4 * (size_t(wrongPixel::y) * image.width + size_t(wrongPixel::x));
    EXPECT_EQ(std::vector<unsigned char>(image.rgba.begin() + long(altered), image.rgba.begin() + long(altered) + 4),
              (std::vector<unsigned char>{255, 0, 0, 255}));
    size_t notGrey = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        notGrey += image.rgba[i] != image.rgba[i + 1] || image.rgba[i + 1] != image.rgba[i + 2];
    EXPECT_EQ(notGrey, 1u);

    EXPECT_EQ(users.filesAfterTheRun(), runFiles(true));
}

TEST(ValidationRun, TheSameRunOfTheProgramItselfIsIdenticalAndExitsZero) {
    const UsersFolder users;
    const Outcome r = run(users.folder, "", twoSettings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesWith(r.table, "  identical"), 2) << r.table;
    EXPECT_TRUE(endsWith(csvRow(r.csv, true), ",\"identical\"")) << r.csv;
    EXPECT_TRUE(endsWith(csvRow(r.csv, false), ",\"identical\"")) << r.csv;
    EXPECT_EQ(resultsVerdict(r.results, true), "identical");
    EXPECT_EQ(resultsVerdict(r.results, false), "identical");
    EXPECT_EQ(users.filesAfterTheRun(), runFiles(false));
}

}  // namespace

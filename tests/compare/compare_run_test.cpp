// The results file of a real run through velmora-compare: a run compared
// with itself agrees in every context field and reads every setting back
// with the program's own figures; a file it cannot use ends it with exit
// code 2 and a message naming the file.
#include "results_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "program_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::readFile;
using velmora::test::shellExitCode;

class CompareRun : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::test::copySpriteImages(VELMORA_IMAGES, dir);
        // Two settings, each visited at least twice.
        std::ofstream(dir / "two.script") << "frames 5\nwait 0.4\nkey a\nframes 5\nwait 0.4\nkey a\n";
        ASSERT_EQ(shellExitCode(in() + "'" VELMORA_PROGRAM "' --headless --quiet --repeat 2 --script two.script "
                                       "--results run.json --report run.csv >out.txt 2>err.txt"),
                  0)
            << readFile(dir / "err.txt");
    }

    std::string in() const { return "cd '" + dir.string() + "' && "; }

    velmora::test::ScratchFolder scratch;
    const fs::path dir = scratch.path();
};

TEST_F(CompareRun, ARunComparedWithItself) {
    const velmora::compare::RunResults run = velmora::compare::readResults((dir / "run.json").string());
    ASSERT_EQ(run.settings.size(), 2u);
    EXPECT_EQ(run.settings[0].name, "1000 sprites, separate textures");
    EXPECT_EQ(run.settings[1].name, "1000 sprites, atlas");
    for (const velmora::compare::SettingResult& s : run.settings) {
        EXPECT_GE(s.roundFps.size(), 2u) << s.name;
        EXPECT_GT(s.fps, 0) << s.name;
        // The CSV's figure for the same setting, two decimals.
        char fps[32];
        std::snprintf(fps, sizeof fps, ",%.2f,", s.fps);
        EXPECT_NE(readFile(dir / "run.csv").find(fps), std::string::npos) << s.name << " " << fps;
    }
    EXPECT_EQ(run.context.value("device_kind", ""), "fast");
    EXPECT_EQ(run.context.value("rounds", 0), 2);
    // Separate textures and the atlas at one count: a texture change's cost,
    // but two rounds bound no 95 % interval.
    ASSERT_EQ(run.textureChangeMicroseconds.count(1000), 1u);
    EXPECT_FALSE(run.textureChangeMicroseconds.at(1000).bounded);

    ASSERT_EQ(shellExitCode(in() + "'" VELMORA_COMPARE "' run.json run.json --chart both.svg >cmp.txt 2>cmperr.txt"),
              0)
        << readFile(dir / "cmperr.txt");
    const std::string report = readFile(dir / "cmp.txt");
    EXPECT_NE(report.find("The runs' contexts agree"), std::string::npos) << report;
    EXPECT_NE(report.find("   1000  separate textures"), std::string::npos) << report;
    EXPECT_NE(report.find("  1.000 "), std::string::npos) << report;
    EXPECT_NE(report.find("The cost of a texture change"), std::string::npos) << report;
    EXPECT_NE(report.find("(no interval)"), std::string::npos) << report;
    const std::string chart = readFile(dir / "both.svg");
    EXPECT_EQ(chart.rfind("<svg", 0), 0u);
    EXPECT_NE(chart.find("class=\"run1\""), std::string::npos);
}

TEST_F(CompareRun, AFileItCannotUseEndsItWithExitCodeTwo) {
    std::string other = readFile(dir / "run.json");
    other.replace(other.find("\"schema_version\": 1"), 19, "\"schema_version\": 7");
    std::ofstream(dir / "future.json") << other;
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.json", "velmora-compare: cannot read \"missing.json\": no such file"},
        {"tex", "velmora-compare: cannot read \"tex\": not a regular file"},
        {"future.json", "velmora-compare: \"future.json\" has results of schema version 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(shellExitCode(in() + "'" VELMORA_COMPARE "' run.json " + c.file + " >cmp.txt 2>cmperr.txt"), 2);
        EXPECT_EQ(readFile(dir / "cmperr.txt").rfind(c.message, 0), 0u) << readFile(dir / "cmperr.txt");
        EXPECT_EQ(readFile(dir / "cmp.txt"), "");
    }
}

}  // namespace

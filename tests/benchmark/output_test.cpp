// What the program does with its output files (--screenshot, --report,
// --chart and the script's screenshot): a target that could never be written
// is refused before the run; a disk that is or becomes full ends the run with
// the system's reason, the old file as it was and no partial file beside it.
#include "run_fixture.h"

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace velmora_run_test;
using OutputTest = RunFolderTest;

TEST_F(OutputTest, OutputThatCannotBeWrittenIsRefusedBeforeTheRun) {
    struct Case {
        const char* what;
        const char* option;  // nullptr: the script's screenshot command
        const char* target;
        const char* reason;
    };
    const Case cases[] = {
        {"character device", "--screenshot", "full", "it is a character device, not a regular file"},
        {"FIFO", "--report", "fifo", "it is a FIFO, not a regular file"},
        {"folder", "--chart", "tex", "it is a folder"},
        {"missing folder", "--report", "missing/report.csv", "the folder \"missing\" does not exist"},
        {"unwritable folder", "--chart", "locked/chart.svg", "the folder \"locked\" is not writable: "},
        {"script screenshot into a FIFO", nullptr, "fifo", "it is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        // A device node of the folder's own where that is allowed (as root),
        // so that a program that wrote to its target could harm nothing else.
        if (mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            fs::create_symlink("/dev/full", dir / "full");
        // Root writes into any folder whatever its mode; a read-only mount is
        // unwritable even for root.
        if (geteuid() != 0) {
            fs::create_directories(dir / "locked");
            fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        } else if (!mountTmpfs(dir / "locked", 16, true)) {
            GTEST_SKIP() << "no read-only folder: mounting is not allowed here";
        }
        std::string arguments = "--device null --script run.script";
        if (c.option) {
            writeScript("close\n");
            arguments += std::string(" ") + c.option + " " + c.target;
        } else {
            writeScript(std::string("frames 1\nscreenshot ") + c.target + "\nclose\n");
        }
        // A FIFO opened for writing would block: the timeout catches it.
        EXPECT_EQ(run(arguments, "timeout 20"), 2) << err;
        const std::string message = c.option ? std::string("velmora: ") + c.option + " \"" + c.target + "\": " + c.reason
                                             : std::string("velmora: script \"run.script\", line 2: screenshot \"") +
                                                   c.target + "\": " + c.reason;
        EXPECT_EQ(err.find(message), 0u) << err;
        EXPECT_EQ(out, "");  // no run, no table
        if (geteuid() != 0) fs::permissions(dir / "locked", fs::perms::owner_all);
    }
}

// The outputs of a short run whose frames have sprites in them, so that the
// screenshot is some hundred kilobytes.
const char* const allOutputs = "--device fast --threads 2 --script run.script --screenshot out/shot.png "
                               "--report out/report.csv --chart out/chart.svg";

// Long enough for frames past the meter's settling time, so that the report
// and the chart have figures to show.
const char* const measuredRun = "frames 3\nwait 0.5\nclose\n";

// An output is written only when there is something to put in it: the
// screenshot needs a presented frame, the report and the chart a measured
// one. Whatever was not written keeps its old contents.
TEST_F(OutputTest, RunEndingBeforeItsFirstMeasuredFrameLeavesTheOldFilesAsTheyWere) {
    struct Case {
        const char* what;
        const char* script;
        bool removeImages;
        int exitCode;
        bool screenshotWritten;
        const char* notice;
    };
    const Case cases[] = {
        {"failed start-up", "close\n", true, 1, false,
         "velmora: no frame was presented, so --screenshot \"out/shot.png\", --report \"out/report.csv\" and "
         "--chart \"out/chart.svg\" were not written\n"},
        {"closed before the first frame", "close\n", false, 0, false,
         "velmora: no frame was presented, so --screenshot \"out/shot.png\", --report \"out/report.csv\" and "
         "--chart \"out/chart.svg\" were not written\n"},
        {"closed while settling", "frames 2\nclose\n", false, 0, true,
         "velmora: no frame was measured, so --report \"out/report.csv\" and --chart \"out/chart.svg\" were not "
         "written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.removeImages) fs::remove_all(dir / "tex");
        fs::create_directories(dir / "out");
        for (const char* name : {"shot.png", "report.csv", "chart.svg"})
            std::ofstream(dir / "out" / name) << "old " << name;
        writeScript(c.script);
        EXPECT_EQ(run(allOutputs), c.exitCode) << err;
        EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        EXPECT_EQ(readFile(dir / "out" / "report.csv"), "old report.csv");
        EXPECT_EQ(readFile(dir / "out" / "chart.svg"), "old chart.svg");
        EXPECT_EQ(readFile(dir / "out" / "shot.png") != "old shot.png", c.screenshotWritten);
        EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{"chart.svg", "report.csv", "shot.png"}));
    }
}

void fillUp(const fs::path& folder) {
    int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

TEST_F(OutputTest, FullDiskEndsWithTheReasonAndLeavesTheOldFilesAsTheyWere) {
    if (!mountTmpfs(dir / "out", 256)) GTEST_SKIP() << "no small filesystem: mounting is not allowed here";
    for (const char* name : {"shot.png", "report.csv", "chart.svg"}) std::ofstream(dir / "out" / name) << "old " << name;
    fillUp(dir / "out");
    const std::vector<std::string> before = listFolder(dir / "out");
    writeScript(measuredRun);
    EXPECT_EQ(run(allOutputs), 1);
    for (const char* name : {"shot.png", "report.csv", "chart.svg"}) {
        EXPECT_EQ(readFile(dir / "out" / name), std::string("old ") + name);
        EXPECT_NE(err.find(std::string("out/") + name + "\": No space left on device"), std::string::npos) << err;
    }
    EXPECT_EQ(listFolder(dir / "out"), before);  // no temporary file left
    // The table still reached standard output.
    EXPECT_NE(out.find("Frame meter: device"), std::string::npos) << out;
}

TEST_F(OutputTest, DiskFillingUpWhileWritingLeavesNoPartialFile) {
    // Room for the report and the chart, not for the screenshot.
    if (!mountTmpfs(dir / "out", 64)) GTEST_SKIP() << "no small filesystem: mounting is not allowed here";
    writeScript(measuredRun);
    EXPECT_EQ(run(allOutputs), 1);
    EXPECT_NE(err.find("velmora: cannot write screenshot \"out/shot.png\": No space left on device"),
              std::string::npos)
        << err;
    EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{"chart.svg", "report.csv"}));
    EXPECT_NE(readFile(dir / "out" / "chart.svg").find("</svg>"), std::string::npos);
}

// The same without a mount: a limit on the size of a file.
TEST_F(OutputTest, FileSizeLimitLeavesTheOldScreenshotAsItWas) {
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "shot.png") << "old picture";
    writeScript(measuredRun);
    // 64 KiB: enough for what the program prints and the report, not for the screenshot.
    EXPECT_EQ(run(allOutputs, "ulimit -f 64 &&"), 1);
    EXPECT_NE(err.find("velmora: cannot write screenshot \"out/shot.png\": File too large"), std::string::npos)
        << err;
    EXPECT_EQ(readFile(dir / "out" / "shot.png"), "old picture");
    EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{"chart.svg", "report.csv", "shot.png"}));
}

}  // namespace

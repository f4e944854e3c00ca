// What the program does with its output files (--screenshot, --report,
// --chart and the script's screenshot): a target that could never be written,
// or that another output or an input names too, is refused before the run; a
// run with nothing to put in an output leaves it as it was; a disk that is or
// becomes full ends the run with the system's reason, the old file as it was
// and no partial file beside it.
#include "run_fixture.h"

#include <climits>
#include <fstream>
#include <map>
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
// screenshot needs a presented frame, the report, the chart and the results a
// measured one. Whatever was not written keeps its old contents.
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
         "velmora: no frame was presented, so --screenshot \"out/shot.png\", --report \"out/report.csv\", "
         "--chart \"out/chart.svg\" and --results \"out/results.json\" were not written\n"},
        {"closed before the first frame", "close\n", false, 0, false,
         "velmora: no frame was presented, so --screenshot \"out/shot.png\", --report \"out/report.csv\", "
         "--chart \"out/chart.svg\" and --results \"out/results.json\" were not written\n"},
        {"closed while settling", "frames 2\nclose\n", false, 0, true,
         "velmora: no frame was measured, so --report \"out/report.csv\", --chart \"out/chart.svg\" and --results "
         "\"out/results.json\" were not written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.removeImages) fs::remove_all(dir / "tex");
        fs::create_directories(dir / "out");
        for (const char* name : {"shot.png", "report.csv", "chart.svg", "results.json"})
            std::ofstream(dir / "out" / name) << "old " << name;
        writeScript(c.script);
        // The null device's frames come well within the settling time.
        EXPECT_EQ(run("--device null --script run.script --screenshot out/shot.png --report out/report.csv "
                      "--chart out/chart.svg --results out/results.json"),
                  c.exitCode)
            << err;
        EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        EXPECT_EQ(readFile(dir / "out" / "report.csv"), "old report.csv");
        EXPECT_EQ(readFile(dir / "out" / "chart.svg"), "old chart.svg");
        EXPECT_EQ(readFile(dir / "out" / "results.json"), "old results.json");
        EXPECT_EQ(readFile(dir / "out" / "shot.png") != "old shot.png", c.screenshotWritten);
        EXPECT_EQ(listFolder(dir / "out"),
                  (std::vector<std::string>{"chart.svg", "report.csv", "results.json", "shot.png"}));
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

// Contents of every regular file in the run folder and below, by name.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            contents[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return contents;
}

// Two outputs for one file, or an output for a file the run reads, are
// refused before the window opens: the message names both, and no file
// changes.
TEST_F(OutputTest, OutputsNamingOneFileOrAnInputAreRefused) {
    struct Case {
        const char* what;
        const char* arguments;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"report and chart", "--report same --chart same", "close\n",
         "--report \"same\" and --chart \"same\" name the same file"},
        {"three outputs, spelt apart", "--screenshot same --report ./same --chart out/../same", "close\n",
         "--screenshot \"same\" and --report \"./same\" name the same file"},
        {"a link to another output", "--report same --chart link-to-same", "close\n",
         "--report \"same\" and --chart \"link-to-same\" name the same file"},
        {"a link to a file not there yet", "--report dangling --chart new.csv", "close\n",
         "--report \"dangling\" and --chart \"new.csv\" name the same file"},
        {"the script's screenshot and the report", "--report same", "frames 1\nscreenshot same\nclose\n",
         "--report \"same\" and the script's screenshot \"same\" on line 2 name the same file"},
        {"the script itself", "--report run.script", "close\n",
         "--report \"run.script\" would replace the script \"run.script\""},
        {"the script's screenshot over the script", "", "frames 1\nscreenshot ./run.script\nclose\n",
         "the script's screenshot \"./run.script\" on line 2 would replace the script \"run.script\""},
        {"an image", "--screenshot tex/2.png", "close\n",
         "--screenshot \"tex/2.png\" would replace the sprite image \"tex/2.png\""},
        {"an image through a linked folder", "--chart images/4.png", "close\n",
         "--chart \"images/4.png\" would replace the sprite image \"tex/4.png\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fs::create_directories(dir / "out");
        std::ofstream(dir / "same") << "old";
        fs::create_symlink("same", dir / "link-to-same");
        fs::create_symlink("new.csv", dir / "dangling");
        fs::create_directory_symlink("tex", dir / "images");
        writeScript(c.script);
        const auto before = folderContents(dir);
        EXPECT_EQ(run(std::string("--device null --script run.script ") + c.arguments), 2) << err;
        EXPECT_EQ(err, std::string("velmora: ") + c.message + "\n");
        EXPECT_EQ(out, "");
        fs::remove(dir / "out.txt");
        fs::remove(dir / "err.txt");
        EXPECT_EQ(folderContents(dir), before);
    }
}

// The script's screenshots may write one file again (so does every run of
// --repeat); the last frame shot wins.
TEST_F(OutputTest, ScriptMayWriteItsOwnScreenshotAgain) {
    writeScript("frames 1\nscreenshot shot.png\nframes 1\nscreenshot ./shot.png\nclose\n");
    EXPECT_EQ(run("--device null --script run.script"), 0) << err;
    EXPECT_EQ(readFile(dir / "shot.png").compare(0, 4, "\x89PNG"), 0);
}

// A symbolic link to a file that does not exist yet stays a link: the file it
// leads to is written. One that leads into a missing folder is refused.
TEST_F(OutputTest, LinkedOutputWritesTheFileItLeadsTo) {
    fs::create_directories(dir / "results");
    fs::create_symlink("results/report.csv", dir / "report.csv");
    fs::create_symlink("../missing/chart.svg", dir / "results" / "chart.svg");
    writeScript(measuredRun);
    EXPECT_EQ(run("--device null --script run.script --report report.csv"), 0) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "report.csv"));
    EXPECT_NE(readFile(dir / "results" / "report.csv").find("title,sprites,"), std::string::npos)
        << readFile(dir / "results" / "report.csv");
    EXPECT_EQ(run("--device null --script run.script --chart results/chart.svg"), 2) << err;
    EXPECT_EQ(err, "velmora: --chart \"results/chart.svg\": the folder \"results/../missing\" does not exist\n");
}

// A new file gets the mode that creating it would give under the umask the
// program started with.
TEST_F(OutputTest, NewOutputTakesTheUmaskItsProgramStartedWith) {
    writeScript(measuredRun);
    for (const auto& [mask, mode] : {std::pair{"077", fs::perms::owner_read | fs::perms::owner_write},
                                     std::pair{"022", fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::others_read}}) {
        SCOPED_TRACE(mask);
        fs::remove(dir / "report.csv");
        EXPECT_EQ(run("--device null --script run.script --report report.csv", std::string("umask ") + mask + " &&"), 0)
            << err;
        EXPECT_EQ(fs::status(dir / "report.csv").permissions(), mode);
    }
}

// The hidden temporary file beside an output adds 8 bytes to its name and
// path: names and paths that leave no room for them are refused before the
// run, not after it.
TEST_F(OutputTest, NamesTooLongForTheTemporaryFileAreRefusedBeforeTheRun) {
    const std::string longest(247, 'n');
    const std::string tooLong(250, 'n');
    writeScript(measuredRun);
    EXPECT_EQ(run("--device null --script run.script --report " + tooLong), 2) << err;
    EXPECT_EQ(err, "velmora: --report \"" + tooLong +
                       "\": the file name is 250 bytes long, but at most 247 fit: the temporary file written first "
                       "adds 8 bytes to it, and the folder takes names of up to 255\n");
    writeScript("frames 1\nscreenshot " + tooLong + "\nclose\n");
    EXPECT_EQ(run("--device null --script run.script"), 2) << err;
    EXPECT_NE(err.find("line 2: screenshot \"" + tooLong + "\": the file name is 250 bytes long"), std::string::npos)
        << err;
    writeScript(measuredRun);
    EXPECT_EQ(run("--device null --script run.script --report " + longest), 0) << err;
    EXPECT_TRUE(fs::exists(dir / longest));

    // A path close to PATH_MAX: folders of 250-byte names, made one inside the
    // other, since their whole path is longer than the system takes.
    std::string folders;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    while (PATH_MAX - 1 - 8 - folders.size() > 247) {
        ASSERT_EQ(mkdirat(fd, tooLong.c_str(), 0755), 0);
        const int inner = openat(fd, tooLong.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = inner;
        folders += tooLong + "/";
    }
    close(fd);
    // Relative to the run folder, the path with its temporary name's 8 bytes
    // comes to PATH_MAX - 1 (accepted) or PATH_MAX (refused).
    const std::string fits = folders + std::string(PATH_MAX - 1 - 8 - folders.size(), 'p');
    const std::string over = fits + "p";
    ASSERT_LE(over.size() - folders.size(), 247u);
    EXPECT_EQ(run("--device null --script run.script --report " + over), 2) << err;
    EXPECT_NE(err.find("the path is too long: the temporary file written first would have a path of " +
                       std::to_string(PATH_MAX) + " bytes"),
              std::string::npos)
        << err;
    EXPECT_EQ(run("--device null --script run.script --report " + fits), 0) << err;
    EXPECT_EQ(std::system(("cd '" + dir.string() + "' && test -s " + fits + " && rm -rf " + tooLong).c_str()), 0);
}

// Two stop signals while the temporary file is being created: the second
// ends the program, and the temporary file goes with it whatever the moment.
TEST_F(OutputTest, StopSignalsWhileTheTemporaryFileIsCreatedLeaveNoneBehind) {
    std::ofstream(dir / "report.csv") << "old";
    writeScript(measuredRun);
    // The sanitizer's runtime would otherwise insist on being loaded first.
    const int code = run("--device null --script run.script --report report.csv",
                         "LD_PRELOAD='" VELMORA_SIGNALS_IN_MKSTEMP "' ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0");
    EXPECT_NE(err.find("velmora: stopping"), std::string::npos) << err;
    EXPECT_NE(code, 0) << err;
    for (const std::string& name : listFolder(dir)) EXPECT_NE(name[0], '.') << name;
    const std::string report = readFile(dir / "report.csv");
    EXPECT_TRUE(report == "old" || report.find("\ntitle,sprites,") != std::string::npos) << report;
}

// After the rename, the folder is synced: only then is the new name on the
// disk. Seen in the system calls, where strace can trace them.
TEST_F(OutputTest, FolderIsSyncedAfterTheRename) {
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    fs::create_directories(dir / "out");
    writeScript(measuredRun);
    EXPECT_EQ(run("--device null --script run.script --report out/report.csv",
                  // LeakSanitizer cannot work under ptrace.
                  "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq -y -e trace=rename,fsync -o trace.txt"),
              0)
        << err;
    const std::string trace = readFile(dir / "trace.txt");
    const size_t renamed = trace.find("\"out/report.csv\") = 0");
    ASSERT_NE(renamed, std::string::npos) << trace;
    EXPECT_NE(trace.find("fsync(", renamed), std::string::npos) << trace;
    // strace -y names a descriptor's file after its number: fsync(3</path>).
    std::string folderSynced = "<";
    folderSynced.append(fs::canonical(dir / "out").string()).append(">) = 0");
    EXPECT_NE(trace.find(folderSynced, renamed), std::string::npos) << trace;
}

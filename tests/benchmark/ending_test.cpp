// How a run ends: SIGINT, SIGTERM and SIGHUP end it as closing the window
// does, with the table printed and every output complete, however many of
// them come; one inherited as ignored stays ignored; a stop before the first
// frame writes nothing. Standard streams that are closed, or whose reader
// takes nothing or goes away, neither hold the run up nor receive a file's
// bytes. Without a usable display it runs headless and ends by itself.
#include "png_picture.h"
#include "run_fixture.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velmora_run_test;
using EndingTest = RunFolderTest;

// A script that would run for years.
const char* const endless = "frames 999999999\n";
// The same, once it has measured frames (past the settling time) and said so
// by writing ready.png.
const char* const readyThenEndless = "frames 2\nwait 0.8\nscreenshot ready.png\nframes 999999999\n";

const char* const stopNotice = "velmora: stopping;";

const std::vector<std::string> allOutputs{"--headless", "--device",     "fast",       "--threads",
                                          "2",          "--script",     "run.script", "--screenshot",
                                          "shot.png",   "--report",     "report.csv", "--chart",
                                          "chart.svg"};

// Well formed: every element opened is closed, in order, and the document
// is one <svg> element.
bool wellFormedSvg(const std::string& text) {
    std::vector<std::string> open;
    size_t at = 0;
    bool sawRoot = false;
    while ((at = text.find('<', at)) != std::string::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string::npos) return false;
        const std::string tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        const std::string name = tag.substr(tag[0] == '/', tag.find_first_of(" \t\n/", 1) - (tag[0] == '/'));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else if (tag.back() != '/') {
            if (open.empty() && sawRoot) return false;
            sawRoot = sawRoot || name == "svg";
            open.push_back(name);
        }
    }
    return sawRoot && open.empty();
}

// The report: its context, a header and at least one row, every row with
// the header's number of fields.
void expectCompleteReport(const std::string& csv) {
    std::stringstream in(csv);
    std::vector<std::string> lines;
    // The context comes first, in comment lines.
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#') lines.push_back(line);
    ASSERT_GE(lines.size(), 2u) << csv;
    EXPECT_EQ(csv.back(), '\n');
    // Quoted fields (titles, the device) may hold commas.
    auto fields = [](const std::string& line) {
        int count = 1;
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"') quoted = !quoted;
            count += ch == ',' && !quoted;
        }
        return count;
    };
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(fields(lines[i]), fields(lines[0])) << lines[i];
}

// The screenshot decodes whole: 800 x 600 and opaque.
void expectCompleteOpaqueScreenshot(const fs::path& path) {
    velmora::test::Png shot;
    EXPECT_TRUE(velmora::test::readPng(path, shot)) << path;
    EXPECT_EQ(shot.width, 800u);
    EXPECT_EQ(shot.height, 600u);
    size_t translucent = 0;
    for (size_t i = 3; i < shot.rgba.size(); i += 4) translucent += shot.rgba[i] != 255;
    EXPECT_EQ(translucent, 0u);
}

void expectCompleteOutputs(const fs::path& dir) {
    expectCompleteReport(readFile(dir / "report.csv"));
    EXPECT_TRUE(wellFormedSvg(readFile(dir / "chart.svg")));
    expectCompleteOpaqueScreenshot(dir / "shot.png");
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> withScript(std::vector<std::string> arguments) {
    for (const char* word : {"--script", "run.script"}) arguments.push_back(word);
    return arguments;
}

TEST_F(EndingTest, StopSignalEndsTheRunWithTheTableAndCompleteOutputs) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        SetUp();
        writeScript(endless);
        pid_t pid = start(allOutputs);
        // The status line comes once frames are being measured.
        ASSERT_TRUE(awaitError("fps", 30)) << readFile(dir / "err.txt");
        kill(pid, c.signal);
        const int status = finish(pid, 30);
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << err;
        EXPECT_NE(out.find("Frame meter: device"), std::string::npos) << out;
        expectCompleteReport(readFile(dir / "report.csv"));
        EXPECT_TRUE(wellFormedSvg(readFile(dir / "chart.svg")));
        expectCompleteOpaqueScreenshot(dir / "shot.png");
        expectNoSanitizerReport();
    }
}

// The first of SIGINT, SIGTERM and SIGHUP stops the run; any that follow,
// of the same kind or another, change nothing of its ending. The second is
// sent once the first has been noted, and the reference device's frames
// are slow enough (about a tenth of a second) that it comes while the
// program is still finishing its last frame.
TEST_F(EndingTest, ASecondStopSignalOfAnyKindChangesNothing) {
    std::vector<std::string> arguments = allOutputs;
    arguments[2] = "ref";
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
        for (int second : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
            SetUp();
            writeScript(readyThenEndless);
            pid_t pid = start(arguments);
            ASSERT_TRUE(awaitFile(dir / "ready.png", 30)) << readFile(dir / "err.txt");
            kill(pid, first);
            ASSERT_TRUE(awaitError(stopNotice, 30)) << readFile(dir / "err.txt");
            kill(pid, second);
            const int status = finish(pid, 30);
            ASSERT_TRUE(WIFEXITED(status)) << status << err;
            EXPECT_EQ(WEXITSTATUS(status), 128 + first) << err;
            EXPECT_NE(out.find("Frame meter: device"), std::string::npos) << out;
            EXPECT_EQ(count(err, stopNotice), 1u) << err;
            expectCompleteOutputs(dir);
        }
    }
}

// The program is held at its end: its standard output is a pipe that is full
// and not read. A hundred more stop signals, of all three kinds, do not end it
// before its files are written; they only cut short its wait for a reader.
TEST_F(EndingTest, ABurstOfStopSignalsCutsShortOnlyTheWaitForTheTable) {
    writeScript(readyThenEndless);
    int pipeFds[2];
    makeFullPipe(pipeFds);
    pid_t pid = start(allOutputs, pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(awaitFile(dir / "ready.png", 30)) << readFile(dir / "err.txt");
    kill(pid, SIGTERM);
    ASSERT_TRUE(awaitError(stopNotice, 30)) << readFile(dir / "err.txt");
    // At least a hundred, and on until it has ended, so that some come while
    // it waits for the reader however long it takes to get there.
    auto running = [pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    for (int i = 0; i < 3000 && (i < 100 || running()); ++i) {
        kill(pid, std::vector{SIGINT, SIGTERM, SIGHUP}[i % 3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int status = finish(pid, 30);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status << err;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << err;
    EXPECT_EQ(count(err, stopNotice), 1u) << err;
    EXPECT_EQ(err.find("velmora: nothing read standard output"), std::string::npos) << err;
    expectCompleteOutputs(dir);
    for (const std::string& name : listFolder(dir)) EXPECT_NE(name[0], '.') << name;
}

// Ctrl+\ is the way out at once: SIGQUIT ends the program as it does, with
// no table and no half-written file.
TEST_F(EndingTest, CtrlBackslashEndsAtOnce) {
    writeScript(readyThenEndless);
    pid_t pid = start(allOutputs);
    ASSERT_TRUE(awaitFile(dir / "ready.png", 30)) << readFile(dir / "err.txt");
    kill(pid, SIGQUIT);
    const int status = finish(pid, 30);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    EXPECT_EQ(out.find("Frame meter"), std::string::npos) << out;
    for (const std::string& name : listFolder(dir)) EXPECT_NE(name[0], '.') << name;
}

// The parent's SIG_IGN is kept: nohup's SIGHUP, and a background job's SIGINT
// as a shell without job control leaves it. Were the ignored signal caught,
// it would be the first stop (it is sent first, and has the lower number).
TEST_F(EndingTest, ASignalInheritedAsIgnoredStaysIgnored) {
    const struct {
        const char* how;
        int signal;
        std::vector<std::string> launcher;
        std::vector<int> ignored;
    } cases[] = {
        {"nohup", SIGHUP, {"nohup"}, {}},
        {"SIGINT ignored", SIGINT, {}, {SIGINT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SetUp();
        writeScript(readyThenEndless);
        Launch launch;
        launch.launcher = c.launcher;
        launch.ignored = c.ignored;
        pid_t pid = start(withScript({"--headless", "--device", "null", "--report", "report.csv"}), launch);
        ASSERT_TRUE(awaitFile(dir / "ready.png", 30)) << readFile(dir / "err.txt");
        kill(pid, c.signal);
        kill(pid, SIGTERM);
        const int status = finish(pid, 30);
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << err;
        expectCompleteReport(readFile(dir / "report.csv"));
    }
}

// A stop that comes before the first frame (here it waits, blocked, when
// the program starts): nothing was measured, so nothing is written, and the
// exit code is the signal's.
TEST_F(EndingTest, AStopBeforeTheFirstFrameWritesNothing) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        SetUp();
        writeScript(readyThenEndless);
        Launch launch;
        launch.pending = {signal};
        pid_t pid = start(allOutputs, launch);
        const int status = finish(pid, 30);
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << err;
        EXPECT_EQ(err.find(stopNotice), 0u) << err;
        EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
        EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"err.txt", "out.txt", "run.script", "tex"}));
    }
}

// Stopped in the first of three runs: the heading and the report's context
// say one round, as every row does.
TEST_F(EndingTest, AStopInTheFirstOfThreeRunsCountsOneRun) {
    writeScript(readyThenEndless);
    pid_t pid = start(withScript({"--headless", "--device", "null", "--repeat", "3", "--report", "report.csv"}));
    ASSERT_TRUE(awaitFile(dir / "ready.png", 30)) << readFile(dir / "err.txt");
    kill(pid, SIGTERM);
    const int status = finish(pid, 30);
    ASSERT_TRUE(WIFEXITED(status)) << status << err;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << err;
    EXPECT_NE(out.find(", rounds 1,"), std::string::npos) << out;
    const std::string csv = readFile(dir / "report.csv");
    EXPECT_NE(csv.find("# rounds: 1\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"separate textures\",1,"), std::string::npos) << csv;
}

TEST_F(EndingTest, ClosedStandardOutputEndsThePrintingButNotTheFiles) {
    writeScript("frames 5\nwait 0.5\nclose\n");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = start(allOutputs, pipeFds[1]);
    // Nobody reads: the table meets a broken pipe.
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int status = finish(pid, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    expectCompleteReport(readFile(dir / "report.csv"));
    EXPECT_TRUE(wellFormedSvg(readFile(dir / "chart.svg")));
    expectCompleteOpaqueScreenshot(dir / "shot.png");
}

// Closed standard streams are /dev/null while the program runs, so no file
// it opens (the report's temporary file) takes their numbers and receives
// its messages.
TEST_F(EndingTest, ClosedStandardStreamsAreOpenedOnDevNull) {
    writeScript(readyThenEndless);
    Launch launch;
    launch.closedStreams = true;
    pid_t pid = start(allOutputs, launch);
    ASSERT_TRUE(awaitFile(dir / "ready.png", 30));
    for (int fd = 0; fd <= 2; ++fd) {
        const fs::path link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(link, error), "/dev/null") << fd << ": " << error.message();
    }
    kill(pid, SIGTERM);
    const int status = finish(pid, 30);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    expectCompleteOutputs(dir);
    EXPECT_EQ(readFile(dir / "report.csv").find("velmora:"), std::string::npos);
}

// Standard error on a pipe that is full and never read: the status lines and
// the stop notice are lost, not the run, which ends by itself or on SIGTERM.
TEST_F(EndingTest, AStandardErrorNobodyReadsLosesLinesNotTheRun) {
    const struct {
        const char* how;
        const char* script;
        int signal;
    } cases[] = {
        // Long enough for a status line.
        {"by itself", "frames 5\nwait 1.5\nclose\n", 0},
        {"on SIGTERM", readyThenEndless, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SetUp();
        writeScript(c.script);
        int pipeFds[2];
        makeFullPipe(pipeFds);
        Launch launch;
        launch.stderrFd = pipeFds[1];
        pid_t pid = start(allOutputs, launch);
        close(pipeFds[1]);
        if (c.signal) {
            ASSERT_TRUE(awaitFile(dir / "ready.png", 30));
            kill(pid, c.signal);
        }
        const int status = finish(pid, 30);
        close(pipeFds[0]);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.signal ? 128 + c.signal : 0);
        EXPECT_NE(out.find("Frame meter: device"), std::string::npos) << out;
        expectCompleteOutputs(dir);
    }
}

// Standard output on a pipe that is full and never read: the table waits
// for a reader for a while, then the run ends with its files written.
TEST_F(EndingTest, AStandardOutputNobodyReadsHoldsTheEndOnlyForAWhile) {
    writeScript("frames 5\nwait 0.8\nclose\n");
    int pipeFds[2];
    makeFullPipe(pipeFds);
    pid_t pid = start(allOutputs, pipeFds[1]);
    close(pipeFds[1]);
    const int status = finish(pid, 30);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(err.find("velmora: nothing read standard output for 5 seconds; the rest of what goes there is left "
                       "out\n"),
              std::string::npos)
        << err;
    expectCompleteOutputs(dir);
}

// Without a script a headless run closes itself after about 3 seconds.
TEST_F(EndingTest, WithoutAUsableDisplayTheRunIsHeadlessAndEndsByItself) {
    const struct {
        const char* what;
        const char* environment;
        const char* notice;
    } cases[] = {
        {"no display set", "env -u DISPLAY -u WAYLAND_DISPLAY",
         "velmora: no usable display (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless\n"},
        {"a display nobody serves", "env -u WAYLAND_DISPLAY DISPLAY=:1999",
         "velmora: no usable display (cannot connect to DISPLAY=:1999: "},
    };
    // SDL's attempt to open the display leaves an allocation of the D-Bus
    // library behind, which LeakSanitizer would count against the program.
    std::ofstream(dir / "leaks.supp") << "leak:libdbus-1.so\n";
    const std::string suppress = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (dir / "leaks.supp").string() + " ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run("--device null --report report.csv", "timeout 30 " + std::string(c.environment) + " " + suppress,
                      "--quiet"),
                  0)
            << err;
        // The notice is the one line on standard error.
        EXPECT_EQ(err.find(c.notice), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("; running headless\n"), std::string::npos) << err;
        expectCompleteReport(readFile(dir / "report.csv"));
    }
}

}  // namespace

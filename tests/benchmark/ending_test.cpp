// How a run ends: SIGINT, SIGTERM and SIGHUP end it as closing the window
// does, with the table printed and every output complete; a second Ctrl+C
// ends it at once; a reader that goes away stops the printing, not the files;
// without a usable display it runs headless and ends by itself.
#include "run_fixture.h"

#include <spng.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velmora_run_test;
using EndingTest = RunFolderTest;

// A script that would run for years.
const char* const endless = "frames 999999999\n";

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
    const std::string png = readFile(path);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    std::vector<unsigned char> rgba(size_t(ihdr.width) * ihdr.height * 4);
    EXPECT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(ihdr.width, 800u);
    EXPECT_EQ(ihdr.height, 600u);
    size_t translucent = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) translucent += rgba[i] != 255;
    EXPECT_EQ(translucent, 0u);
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

// The program is held at its end: its standard output is a pipe that is full
// and not read, so the table cannot be printed until the second Ctrl+C.
TEST_F(EndingTest, SecondCtrlCEndsAtOnce) {
    writeScript(endless);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    std::vector<char> block(4096, 'x');
    while (write(pipeFds[1], block.data(), block.size()) > 0) {
    }
    fcntl(pipeFds[1], F_SETFL, 0);
    pid_t pid = start(allOutputs, pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(awaitError("fps", 30)) << readFile(dir / "err.txt");
    kill(pid, SIGINT);
    ASSERT_TRUE(awaitError("velmora: stopping;", 30)) << readFile(dir / "err.txt");
    kill(pid, SIGINT);
    const int status = finish(pid, 30);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // Whatever it was writing is not left behind half done.
    for (const std::string& name : listFolder(dir)) EXPECT_NE(name[0], '.') << name;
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

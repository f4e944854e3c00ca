// The whole process on the headless backend: the platform's main() with the
// probe's WinMain, driven by options and scripts.
#include "test_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace platform_test;

namespace {

// Runs the probe as a child process through the shell and judges it by exit code, captured output
// and the PNG files it leaves. Tests that need a script write one first, then runProbe() starts
// the probe, waits for it and returns its text to be searched. The probe prints "ready" once its
// window is made and sized, so the absence of that word shows that a run ended earlier.
struct ProbeRun {
    int rc = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Probe : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early. Removing a name that has no file, or that is
    // listed twice, is no error.
    void TearDown() override {
        for (const std::string& path : made)
            std::filesystem::remove(path);
    }

    // A temporary file of this test, removed afterwards.
    std::string temp(const std::string& name) {
        made.push_back(tempPath(name));
        return made.back();
    }

    // args goes to the shell as it stands, so spaces split it into separate arguments.
    // std::system() waits for the command to end before the output files are read. rc is the exit
    // code, or -1 if the wait status shows no normal exit.
    ProbeRun runProbe(const std::string& args) {
        std::string out = temp("stdout"), err = temp("stderr");
        std::string command = std::string(PROBE_PATH) + " " + args + " >" + out + " 2>" + err;
        int status = std::system(command.c_str());
        ProbeRun r;
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    std::string writeScript(const std::string& name, const std::string& text) {
        std::string path = temp(name);
        // The temporary stream closes at the end of this statement, so the text is written out
        // before a probe opens the file.
        std::ofstream(path) << text;
        return path;
    }

    std::vector<std::string> made;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Probe, BadOptionsEndWithCodeTwoBeforeAnyWindow) {
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"--headless --bogus", "unknown option --bogus"},
        {"--headless --threads 0", "--threads must be"},
        {"--headless --script", "option --script needs an argument"},
    };
    for (const Case& c : cases) {
        ProbeRun r = runProbe(c.args);
        EXPECT_EQ(r.rc, 2) << c.args;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(contains(r.out, "ready")) << r.out;
    }
}

TEST_F(Probe, HelpExitsZero) {
    ProbeRun r = runProbe("--help");
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(contains(r.out, "--script FILE")) << r.out;
    EXPECT_FALSE(contains(r.out, "ready"));
}

TEST_F(Probe, MalformedScriptIsRefusedBeforeTheWindowOpens) {
    std::string script = writeScript("bad.script", "key a\nwait soon\nclose\n");
    ProbeRun r = runProbe("--headless --script " + script);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "velmora: script \"" + script +
                         "\", line 2: wait needs a number of seconds such as 1 or 0.5, got \"soon\"\n");
    EXPECT_FALSE(contains(r.out, "ready"));
    ProbeRun missing = runProbe("--headless --script " + script + ".missing");
    EXPECT_EQ(missing.rc, 2);
    EXPECT_TRUE(contains(missing.err, script + ".missing")) << missing.err;
}

TEST_F(Probe, ScriptDrivesTheRunAndScreenshotsMatchThePresentedFrame) {
    std::string inScript = temp("during.png"), atExit = temp("exit.png");
    // An image left by an earlier run would otherwise pass for one made now.
    std::filesystem::remove(inScript);
    std::filesystem::remove(atExit);
    // frames 3 holds the script until three more frames are presented, so there is an image to
    // save before key 7 and close follow.
    std::string script = writeScript("run.script", "# a short run\nkey x\nframes 3\nscreenshot " +
                                                       inScript + "\nkey 7\nclose\n");
    ProbeRun r = runProbe("--headless --quiet --script " + script + " --screenshot " + atExit);
    EXPECT_EQ(r.rc, 0) << r.err;
    size_t ready = r.out.find("ready 320 240\n");
    size_t x = r.out.find("WM_CHAR x\n");
    size_t seven = r.out.find("WM_CHAR 7\n");
    size_t close = r.out.find("WM_CLOSE\nWM_DESTROY\n");
    // npos is the largest size_t, so the order checks below could take a missing line for a late
    // one; presence is asserted first.
    ASSERT_NE(ready, std::string::npos) << r.out;
    ASSERT_NE(x, std::string::npos) << r.out;
    ASSERT_NE(seven, std::string::npos) << r.out;
    ASSERT_NE(close, std::string::npos) << r.out;
    EXPECT_LT(ready, x);
    EXPECT_LT(x, seven);
    EXPECT_LT(seven, close);

    for (const std::string& path : {inScript, atExit}) {
        Png png;
        ASSERT_TRUE(readPng(path, png)) << path;
        ASSERT_EQ(png.width, 320u);
        ASSERT_EQ(png.height, 240u);
        // The probe's pattern: blue = x, green = y, red = x ^ y, opaque.
        for (uint32_t y : {0u, 17u, 239u})
            for (uint32_t px : {0u, 100u, 255u, 319u}) {
                // Four bytes per pixel, row by row, red first. At px 319, y 17 the index is (17 *
                // 320 + 319) * 4 = 23036; red is 302 cut to 46, green 17 and blue 319 cut to 63.
                const unsigned char* p = &png.rgba[(y * 320 + px) * 4];
                EXPECT_EQ(p[0], static_cast<unsigned char>(px ^ y));
                EXPECT_EQ(p[1], static_cast<unsigned char>(y));
                EXPECT_EQ(p[2], static_cast<unsigned char>(px));
                EXPECT_EQ(p[3], 255);
            }
        std::filesystem::remove(path);
    }
}

TEST_F(Probe, ScreenshotFailuresMakeTheExitCodeNonZero) {
    // Loading already refuses a script whose screenshot folder does not exist, so this run fails
    // before the script plays. The second script is good in itself, which leaves the --screenshot
    // path as the cause.
    std::string script = writeScript("shot.script", "frames 1\nscreenshot /nonexistent/a.png\nclose\n");
    ProbeRun inScript = runProbe("--headless --quiet --script " + script);
    EXPECT_NE(inScript.rc, 0);
    EXPECT_TRUE(contains(inScript.err, "/nonexistent/a.png")) << inScript.err;

    script = writeScript("ok.script", "frames 1\nclose\n");
    ProbeRun atExit = runProbe("--headless --quiet --script " + script + " --screenshot /nonexistent/b.png");
    EXPECT_NE(atExit.rc, 0);
    EXPECT_TRUE(contains(atExit.err, "/nonexistent/b.png")) << atExit.err;
}

}  // namespace

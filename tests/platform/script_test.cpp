// Scripts: what parses, what is refused with file, line and fault, comments,
// numbers under any locale, which files are read at all, and how the commands
// play out from PeekMessageA.
#include "test_support.h"

#include "window_system.h"

#include "fifo_watchdog.h"
#include "options.h"
#include "present.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace platform_test;

namespace {

class ScriptTest : public HeadlessTest {
protected:
    std::string write(const std::string& name, const std::string& text) {
        std::string path = tempPath(name);
        std::ofstream(path) << text;
        written.push_back(path);
        return path;
    }
    void TearDown() override {
        HeadlessTest::TearDown();
        for (const std::string& p : written)
            std::filesystem::remove(p);
    }
    std::vector<std::string> written;
};

TEST_F(ScriptTest, GoodScriptsLoad) {
    const char* scripts[] = {
        "",
        "# only a comment\n\n   \n",
        "key 1\nkey a\nkey #\nkey ~\n",
        "wait 1\nwait 0.5\nwait .25\nwait 2.\nwait 0\nwait 1000000000\n",
        "  frames 10  \r\nframes 0\nframes 000000000999999999\n",
        "screenshot out.png\nscreenshot with space.png\n",
        "key s\n\twait 0.6\nclose\n",
    };
    for (const char* text : scripts) {
        std::string path = write("good.script", text);
        std::string error;
        EXPECT_TRUE(velmora::win32::loadScript(path, error)) << text << "\n" << error;
        EXPECT_EQ(error, "");
    }
}

TEST_F(ScriptTest, MalformedScriptsAreRefusedWithFileLineAndFault) {
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"jump 3\n", "line 1: unknown command \"jump\""},
        {"key a\n\n# c\nKEY b\n", "line 4: unknown command \"KEY\""},
        {"key\n", "line 1: key needs one printable character, got \"\""},
        {"key ab\n", "line 1: key needs one printable character, got \"ab\""},
        {"key \x01\n", "line 1: key needs one printable character"},
        {"wait\n", "line 1: wait needs a number of seconds"},
        {"wait -1\n", "line 1: wait needs a number of seconds"},
        {"wait 1e3\n", "line 1: wait needs a number of seconds"},
        {"wait 1.2.3\n", "line 1: wait needs a number of seconds"},
        {"wait .\n", "line 1: wait needs a number of seconds"},
        {"wait 1 2\n", "line 1: wait needs a number of seconds"},
        {"frames\n", "line 1: frames needs a whole number"},
        {"frames 2.5\n", "line 1: frames needs a whole number"},
        {"frames 99999999999\n", "line 1: frames needs a whole number"},
        {"screenshot\n", "line 1: screenshot needs a file name"},
        // Where a screenshot could never be written is found before the run.
        {"screenshot /nonexistent/dir/x.png\n",
         "line 1: screenshot \"/nonexistent/dir/x.png\": the folder \"/nonexistent/dir\" does not exist"},
        {"frames 1\nscreenshot /dev/null\n",
         "line 2: screenshot \"/dev/null\": it is a character device, not a regular file"},
        {"key a\nclose now\n", "line 2: close takes no argument, got \"now\""},
    };
    for (const Case& c : cases) {
        std::string path = write("bad.script", c.text);
        std::string error;
        EXPECT_FALSE(velmora::win32::loadScript(path, error)) << c.text;
        EXPECT_EQ(error.find("script \"" + path + "\", "), 0u) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << "expected: " << c.fault << "\ngot: " << error;
        EXPECT_TRUE(velmora::win32::scriptFinished());  // nothing of it is kept
    }
}

// A number that does not fit is refused, never read as something else (an
// out-of-range conversion would leave 0: a wait that ends at once).
TEST_F(ScriptTest, NumbersOutOfRangeAreRefused) {
    const std::string huge = "1" + std::string(340, '0');
    struct Case {
        std::string text;
        std::string fault;
    } cases[] = {
        {"wait " + huge + "\n", "line 1: wait needs at most 1000000000 seconds, got \"" + huge + "\""},
        {"key a\nwait 1000000000.5\n", "line 2: wait needs at most 1000000000 seconds, got \"1000000000.5\""},
        {"frames 1000000000\n", "line 1: frames needs a whole number below 1000000000, got \"1000000000\""},
        {"frames " + huge + "\n", "line 1: frames needs a whole number below 1000000000, got \"" + huge + "\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(velmora::win32::loadScript(write("bad.script", c.text), error)) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << "expected: " << c.fault << "\ngot: " << error;
    }
    // Too small to tell from no wait at all: no wait.
    std::string error;
    EXPECT_TRUE(velmora::win32::loadScript(write("tiny.script", "wait 0." + std::string(400, '0') + "1\n"), error))
        << error;
}

// What a message quotes from a script shows every byte: control bytes, bytes
// that are not UTF-8 and the byte-order mark as escapes, so that a NUL cannot
// cut the message short and nothing reaches the terminal raw.
TEST_F(ScriptTest, UnprintableBytesInMessagesShowAsEscapes) {
    struct Case {
        std::string text;
        std::string fault;
    } cases[] = {
        {std::string("key a\0b\n", 9), "line 1: key needs one printable character, got \"a\\0b\""},
        {std::string("wait 1\0\n", 8), "line 1: wait needs a number of seconds such as 1 or 0.5, got \"1\\0\""},
        {"\xEF\xBB\xBFkey a\n",
         "line 1: unknown command \"\\xEF\\xBB\\xBFkey\" (the file starts with a UTF-8 byte-order mark, which a "
         "script may not have)"},
        {"wait 1\rkey a\n", "line 1: wait needs a number of seconds such as 1 or 0.5, got \"1\\rkey a\""},
        {"key \x1b[2J\n", "line 1: key needs one printable character, got \"\\x1B[2J\""},
        {"key \t\x7f\n", "line 1: key needs one printable character, got \"\\x7F\""},
        {"key \xff\xc3\n", "line 1: key needs one printable character, got \"\\xFF\\xC3\""},
        {"key \xc3\xa9\xe2\x82\xac\n", "line 1: key needs one printable character, got \"\xc3\xa9\xe2\x82\xac\""},
        {"key \xed\xa0\x80\n", "line 1: key needs one printable character, got \"\\xED\\xA0\\x80\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(velmora::win32::loadScript(write("bad.script", c.text), error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << "expected: " << c.fault << "\ngot: " << error;
        EXPECT_EQ(error.find('\0'), std::string::npos);
    }
}

TEST_F(ScriptTest, UnreadableScriptIsNamed) {
    std::string error;
    EXPECT_FALSE(velmora::win32::loadScript("/nonexistent/x.script", error));
    EXPECT_EQ(error, "cannot read script \"/nonexistent/x.script\": No such file or directory");
    EXPECT_FALSE(velmora::win32::loadScript(testing::TempDir(), error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST_F(ScriptTest, CommandsRunInOrderWhenTheQueueIsEmpty) {
    velmora::useManualPerformanceCounter(1000);
    std::string shot = tempPath("shot.png");
    std::filesystem::remove(shot);
    std::string path = write("run.script", "key a\nkey b\nwait 0.5\nkey c\nframes 2\nscreenshot " +
                                               shot + "\nkey d\nclose\nkey e\n");
    std::string error;
    ASSERT_TRUE(velmora::win32::loadScript(path, error)) << error;
    HWND w = makeWindow();

    // A message posted by the application is retrieved before the script goes on.
    PostMessageA(w, WM_USER, 0, 0);
    std::vector<MSG> got = pump();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, UINT(WM_USER));
    EXPECT_EQ(got[1].wParam, WPARAM('a'));
    EXPECT_EQ(got[2].wParam, WPARAM('b'));
    EXPECT_EQ(got[2].hwnd, w);

    velmora::advancePerformanceCounter(499);
    EXPECT_TRUE(pump().empty());
    velmora::advancePerformanceCounter(1);
    got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, WPARAM('c'));

    // frames 2 counts from when it starts: two more frames, whatever came before.
    std::vector<uint32_t> pixel{0x04030201u};
    EXPECT_TRUE(pump().empty());
    velmora::presentFrame(velmora::presentInfo(w, {}), pixel, 1, 1);
    EXPECT_TRUE(pump().empty());
    EXPECT_FALSE(std::filesystem::exists(shot));
    pixel[0] = 0x04030209u;
    velmora::presentFrame(velmora::presentInfo(w, {}), pixel, 1, 1);
    received.clear();
    got = pump();
    // The screenshot, then key d, then close: WM_CLOSE and WM_DESTROY are sent
    // synchronously, and the quit comes before the rest of the script.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wParam, WPARAM('d'));
    EXPECT_EQ(got[1].message, UINT(WM_QUIT));
    EXPECT_EQ(messagesOf(received), (std::vector<UINT>{WM_CHAR, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));

    Png png;
    ASSERT_TRUE(readPng(shot, png));
    // Screenshots are opaque, whatever alpha the back buffer holds.
    EXPECT_EQ(png.rgba, (std::vector<unsigned char>{3, 2, 9, 255}));
    EXPECT_FALSE(velmora::win32::scriptFailed());
    std::filesystem::remove(shot);
}

// Before the first frame there is nothing to write.
TEST_F(ScriptTest, FailedScreenshotMarksTheScriptFailedAndGoesOn) {
    std::string shot = tempPath("early.png");
    std::string path = write("fail.script", "screenshot " + shot + "\nkey q\n");
    std::string error;
    ASSERT_TRUE(velmora::win32::loadScript(path, error));
    makeWindow();
    testing::internal::CaptureStderr();
    std::vector<MSG> got = pump();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("velmora: cannot write screenshot \"" + shot + "\": no frame has been presented"),
              std::string::npos)
        << message;
    EXPECT_FALSE(std::filesystem::exists(shot));
    EXPECT_TRUE(velmora::win32::scriptFailed());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, WPARAM('q'));
}

TEST_F(ScriptTest, HeadlessTimeoutStartsAfterTheLastCommand) {
    velmora::useManualPerformanceCounter(1000);
    std::string path = write("short.script", "wait 5\nkey x\n");
    std::string error;
    ASSERT_TRUE(velmora::win32::loadScript(path, error));
    makeWindow();
    pump();
    velmora::advancePerformanceCounter(5000);
    ASSERT_EQ(pump().size(), 1u);  // key x
    velmora::advancePerformanceCounter(2999);
    EXPECT_TRUE(pump().empty());
    velmora::advancePerformanceCounter(1);
    std::vector<MSG> got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UINT(WM_QUIT));
}

// `#` starts a comment wherever it stands, except as the character `key`
// types; what is left of the line is the command.
TEST_F(ScriptTest, CommentsEndTheLineAnywhere) {
    velmora::useManualPerformanceCounter(1000);
    std::string path = write("comments.script",
                             "key #  # types a hash\n"
                             "wait 0.5 # settle\n"
                             "key x#y\n"
                             "frames 1#\n"
                             "   # indented comment\n"
                             "close # done\n");
    std::string error;
    ASSERT_TRUE(velmora::win32::loadScript(path, error)) << error;
    HWND w = makeWindow();
    std::vector<MSG> got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, WPARAM('#'));
    velmora::advancePerformanceCounter(500);
    got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, WPARAM('x'));
    std::vector<uint32_t> pixel{0};
    velmora::presentFrame(velmora::presentInfo(w, {}), pixel, 1, 1);
    got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UINT(WM_QUIT));
}

// A locale whose decimal mark is a comma, set for the C library as a program
// or a library it loads might set it. Made with localedef in the test's own
// folder when the system has none installed; empty if neither works.
std::string useCommaLocale(const std::string& folder) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_ALL, name)) return name;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    setenv("LOCPATH", folder.c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    return set ? set : "";
}

// Numbers mean the same under every locale: "0.5" is half a second, also where
// the decimal mark is a comma.
TEST_F(ScriptTest, NumbersAreReadTheSameInEveryLocale) {
    std::string folder = tempPath("locale");
    std::filesystem::create_directories(folder);
    const std::string locale = useCommaLocale(folder);
    if (locale.empty()) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no de_DE locale and no localedef to make one";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    velmora::useManualPerformanceCounter(1000);
    std::string path = write("locale.script", "wait 0.5\nkey x\n");
    std::string error;
    const bool loaded = velmora::win32::loadScript(path, error);

    velmora::PlatformOptions options;
    std::string commandLine;
    std::ostringstream out, err;
    const char* argv[] = {"velmora", "--threads", "12"};
    const int parsed = velmora::win32::parsePlatformOptions(3, const_cast<char**>(argv), options, commandLine, out, err);

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(parsed, -1) << err.str();
    EXPECT_EQ(options.threads, 12);
    makeWindow();
    EXPECT_TRUE(pump().empty());  // the wait starts
    velmora::advancePerformanceCounter(499);
    EXPECT_TRUE(pump().empty());
    velmora::advancePerformanceCounter(1);
    EXPECT_EQ(pump().size(), 1u);
}

// Special files are refused at once, by kind; a script may be at most 1 MiB.
TEST_F(ScriptTest, OnlyRegularFilesUpTo1MiBAreRead) {
    std::string fifo = tempPath("fifo.script");
    std::filesystem::remove(fifo);
    velmora::test::FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
    std::string error;
    EXPECT_FALSE(velmora::win32::loadScript(fifo, error));
    EXPECT_FALSE(watchdog.stop()) << "the script reader waited on the FIFO";
    std::filesystem::remove(fifo);
    EXPECT_EQ(error, "cannot read script \"" + fifo + "\": it is a FIFO, not a regular file");

    EXPECT_FALSE(velmora::win32::loadScript("/dev/zero", error));
    EXPECT_EQ(error, "cannot read script \"/dev/zero\": it is a character device, not a regular file");

    // 1 MiB of comment lines is still a script; one byte more is not.
    const std::string line = "# " + std::string(1021, '-') + "\n";
    std::string text;
    while (text.size() < (size_t{1} << 20)) text += line;
    ASSERT_EQ(text.size(), size_t{1} << 20);
    EXPECT_TRUE(velmora::win32::loadScript(write("limit.script", text), error)) << error;
    std::string over = write("over.script", text + "\n");
    EXPECT_FALSE(velmora::win32::loadScript(over, error));
    EXPECT_EQ(error, "cannot read script \"" + over + "\": it is larger than 1 MiB");
}

}  // namespace

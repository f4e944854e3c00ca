// The shell on the headless window system: window set-up, client sizes, the
// logical mapping, the message loop and the exit codes. The benchmark and the
// renderer are replaced by recording stand-ins (link seam), so each test
// scripts what "the benchmark" does once WinMain hands over control.
#include "shell.h"
#include "renderer.h"

#include <gtest/gtest.h>
#include "window_control.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Recorder {
    std::function<void()> benchmark;  // what runBenchmark does
    std::function<void()> onFrame;    // what each rendered frame does
    int benchmarkRuns = 0;
    int frames = 0;
    std::vector<unsigned char> keys;
    std::vector<int> framesAtKey;  // frames rendered before each key arrived
};

Recorder recorder;
boost::shared_ptr<Renderer> standInRenderer;

}  // namespace

void runBenchmark() {
    ++recorder.benchmarkRuns;
    if (recorder.benchmark) {
        recorder.benchmark();
    }
}

void onKey(unsigned char key) {
    recorder.keys.push_back(key);
    recorder.framesAtKey.push_back(recorder.frames);
}

Renderer::Renderer(int, int, bool) : data(nullptr) {}
Renderer::~Renderer() {}

bool Renderer::renderFrame() {
    ++recorder.frames;
    if (recorder.onFrame) {
        recorder.onFrame();
    }
    return true;
}

boost::shared_ptr<Renderer> getRenderer() { return standInRenderer; }

namespace {

RECT clientRect() {
    RECT r{-1, -1, -1, -1};
    GetClientRect(mainWindow, &r);
    return r;
}

RECT windowRect() {
    RECT r{-1, -1, -1, -1};
    GetWindowRect(mainWindow, &r);
    return r;
}

int runWinMain(int showCommand = SW_SHOWDEFAULT) {
    char commandLine[] = "";
    return WinMain(nullptr, nullptr, commandLine, showCommand);
}

// The loop until the n-th frame, where the window is closed as by the user.
void loopAndCloseAtFrame(int n) {
    recorder.onFrame = [n] {
        if (recorder.frames == n) {
            velmora::userClose(mainWindow);
        }
    };
    runMessageLoop();
}

void resetShell() {
    velmora::useHeadlessWindows();
    velmora::resetWindowSystem();
    mainWindow = nullptr;
    msg = MSG{};
    currentClientRect = RECT{};
    logicalWidth = 1;
    logicalHeight = 1;
    messageLoopStarted = false;
    appTimer.reset();
    recorder = Recorder{};
    standInRenderer = boost::make_shared<Renderer>(800, 600, false);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { resetShell(); }
    void TearDown() override {
        standInRenderer.reset();
        velmora::useRealPerformanceCounter();
        velmora::resetWindowSystem();
    }
};

TEST_F(ShellTest, WindowStartsWith200By200ClientAndTitle) {
    recorder.benchmark = [] {
        ASSERT_NE(mainWindow, nullptr);
        const RECT client = clientRect();
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, 200);
        EXPECT_EQ(client.bottom, 200);
        EXPECT_EQ(currentClientRect.right, 200);
        EXPECT_EQ(currentClientRect.bottom, 200);
        EXPECT_EQ(logicalWidth, 200);
        EXPECT_EQ(logicalHeight, 200);
        char title[64] = {};
        GetWindowTextA(mainWindow, title, sizeof title);
        EXPECT_STREQ(title, "Velmora");
        loopAndCloseAtFrame(1);
    };
    EXPECT_EQ(runWinMain(), 0);
    EXPECT_EQ(recorder.benchmarkRuns, 1);
}

TEST_F(ShellTest, SetClientSizeKeepsFrameAndCorner) {
    recorder.benchmark = [] {
        const RECT before = windowRect();
        setClientSize(800, 600);
        const RECT after = windowRect();
        const RECT client = clientRect();
        EXPECT_EQ(client.right, 800);
        EXPECT_EQ(client.bottom, 600);
        EXPECT_EQ(currentClientRect.right, 800);
        EXPECT_EQ(currentClientRect.bottom, 600);
        EXPECT_EQ(logicalWidth, 800);
        EXPECT_EQ(logicalHeight, 600);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.right - before.right, 600);
        EXPECT_EQ(after.bottom - before.bottom, 400);
        // The frame is still there: the window is larger than its client area.
        EXPECT_GT(after.right - after.left, 800);
        EXPECT_GT(after.bottom - after.top, 600);
        loopAndCloseAtFrame(1);
    };
    EXPECT_EQ(runWinMain(), 0);
}

TEST_F(ShellTest, ShowCommandIsIgnored) {
    for (int command : {SW_SHOWMINIMIZED, SW_HIDE, SW_MINIMIZE}) {
        resetShell();
        recorder.benchmark = [] {
            // A minimised or hidden window would not have this client area.
            const RECT client = clientRect();
            EXPECT_EQ(client.right, 200);
            EXPECT_EQ(client.bottom, 200);
            loopAndCloseAtFrame(1);
        };
        EXPECT_EQ(runWinMain(command), 0) << "show command " << command;
        EXPECT_EQ(recorder.benchmarkRuns, 1);
    }
}

// A hand resize moves the client rectangle, not the logical size (800 x 600
// here); client coordinates map onto it, and an empty client area maps to 0.
TEST_F(ShellTest, HandResizeMapsClientCoordinatesOntoTheLogicalSize) {
    struct Case {
        int width, height;  // the client area after the resize
        int x, logicalX, y, logicalY;
    };
    for (const Case c : {Case{400, 300, 400, 800, 300, 600}, Case{400, 300, 200, 400, 75, 150},
                         Case{0, 0, 100, 0, 100, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        resetShell();
        recorder.benchmark = [c] {
            setClientSize(800, 600);
            velmora::userResizeClient(mainWindow, c.width, c.height);
            EXPECT_EQ(currentClientRect.right, c.width);
            EXPECT_EQ(currentClientRect.bottom, c.height);
            EXPECT_EQ(logicalWidth, 800);
            EXPECT_EQ(logicalHeight, 600);
            EXPECT_EQ(toLogicalX(c.x), c.logicalX);
            EXPECT_EQ(toLogicalY(c.y), c.logicalY);
            loopAndCloseAtFrame(1);
        };
        EXPECT_EQ(runWinMain(), 0);
    }
}

// However the window goes or the quit message comes, the loop ends in the
// frame that caused it and WinMain returns the quit message's code.
TEST_F(ShellTest, TheLoopEndsWithTheQuitMessageAndWinMainReturnsItsCode) {
    struct Case {
        const char* name;
        int atFrame;
        void (*end)();
        int exitCode;
    };
    const Case cases[] = {
        {"closed by the user", 3, [] { velmora::userClose(mainWindow); }, 0},
        {"destroyed any other way", 2, [] { DestroyWindow(mainWindow); }, 0},
        {"quit message with a code", 1, [] { PostQuitMessage(7); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetShell();
        recorder.benchmark = [c] {
            recorder.onFrame = [c] {
                if (recorder.frames == c.atFrame) {
                    c.end();
                }
            };
            runMessageLoop();
            EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        };
        EXPECT_EQ(runWinMain(), c.exitCode);
        EXPECT_EQ(recorder.frames, c.atFrame);
        EXPECT_TRUE(messageLoopStarted);
    }
}

TEST_F(ShellTest, NoLoopMeansExitCodeZero) {
    recorder.benchmark = [] { msg.wParam = 9; };
    EXPECT_EQ(runWinMain(), 0);
    EXPECT_FALSE(messageLoopStarted);
}

TEST_F(ShellTest, MessagesAreDrainedBeforeTheNextFrame) {
    recorder.benchmark = [] {
        recorder.onFrame = [] {
            if (recorder.frames == 1) {
                velmora::userType(mainWindow, 'a');
                velmora::userType(mainWindow, 's');
                // Only the low byte of wParam is the character.
                PostMessageA(mainWindow, WM_CHAR, 0x1237, 0);
            } else if (recorder.frames == 2) {
                velmora::userClose(mainWindow);
            }
        };
        runMessageLoop();
    };
    EXPECT_EQ(runWinMain(), 0);
    EXPECT_EQ(recorder.keys, (std::vector<unsigned char>{'a', 's', '7'}));
    EXPECT_EQ(recorder.framesAtKey, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(recorder.frames, 2);
}

TEST_F(ShellTest, WindowTitleAndTimer) {
    velmora::useManualPerformanceCounter(1000);
    recorder.benchmark = [] {
        EXPECT_EQ(&getTimer(), &appTimer);
        velmora::advancePerformanceCounter(500);
        EXPECT_GT(getTimer().getElapsed(), 0.0f) << "WinMain starts the application clock";
        setWindowTitle("Velmora: spritesCount=1000");
        char title[64] = {};
        GetWindowTextA(mainWindow, title, sizeof title);
        EXPECT_STREQ(title, "Velmora: spritesCount=1000");
        loopAndCloseAtFrame(1);
    };
    EXPECT_EQ(runWinMain(), 0);
}

// Integer mapping: product, then division truncating toward zero, then the
// subtraction of the rectangle's origin.
TEST(LogicalCoordinatesTest, SignedIntegerArithmetic) {
    struct Case {
        int coordinate;
        int logicalSize;
        LONG extent;
        int expected;
    };
    const Case cases[] = {
        {1000, 800, 1600, 500},
        {1601, 800, 1600, 800},   // 800.5 truncates
        {-1, 800, 1600, 0},       // -0.5 truncates toward zero, not down to -1
        {-3, 800, 1600, -1},      // -1.5
        {0, 800, 1600, 0},
        {3'000'000, 800, 1600, -1'184'354},  // the product wraps as in 32 bits
        {100, 800, 0, 0},         // empty client area
    };
    const RECT savedRect = currentClientRect;
    const int savedWidth = logicalWidth;
    const int savedHeight = logicalHeight;
    for (const Case& c : cases) {
        currentClientRect = RECT{0, 0, c.extent, c.extent};
        logicalWidth = c.logicalSize;
        logicalHeight = c.logicalSize;
        EXPECT_EQ(toLogicalX(c.coordinate), c.expected) << c.coordinate << " on " << c.extent;
        EXPECT_EQ(toLogicalY(c.coordinate), c.expected) << c.coordinate << " on " << c.extent;
    }
    currentClientRect = savedRect;
    logicalWidth = savedWidth;
    logicalHeight = savedHeight;
}

// Start-up failures mark the process for good, so each runs in a child
// process: a fresh headless window system, `prepare`, then WinMain. The exit
// status is WinMain's result plus 100 for every run of the benchmark.
[[noreturn]] void exitWithWinMain(const std::function<void()>& prepare) {
    resetShell();
    prepare();
    const int result = runWinMain();
    std::exit(result + 100 * recorder.benchmarkRuns);
}

// A shell that cannot start says why and returns 1 without running the
// benchmark; one that fails later (failStartup) returns 1 after it.
TEST(ShellStartupDeathTest, FailuresAreReportedAndWinMainReturnsOne) {
    struct Case {
        const char* name;
        void (*prepare)();
        int status;  // WinMain's result + 100 per benchmark run
        const char* message;
    };
    const Case cases[] = {
        {"class registration fails", [] { velmora::failNextRegisterClass(); }, 1, "register the window class"},
        {"class already registered",
         [] {
             WNDCLASSA taken = {};
             taken.lpfnWndProc = DefWindowProcA;
             taken.lpszClassName = "Velmora";
             if (RegisterClassA(&taken) == 0) {
                 std::exit(50);
             }
         },
         1, "register the window class"},
        {"window creation fails", [] { velmora::failNextCreateWindow(); }, 1, "create the main window"},
        {"the benchmark's set-up fails",
         [] {
             recorder.benchmark = [] {
                 if (startupFailed()) {
                     std::exit(51);
                 }
                 failStartup("Could not load tex3.png");
                 if (!startupFailed()) {
                     std::exit(52);
                 }
             };
         },
         101, "Could not load tex3.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(exitWithWinMain(c.prepare), ::testing::ExitedWithCode(c.status), c.message);
    }
}

}  // namespace

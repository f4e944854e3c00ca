// The headless window system: sent and posted messages, the quit message,
// closing, rectangles and frames, titles, the counter, failure injection and
// presented frames.
#include "test_support.h"

#include "present.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace platform_test;

namespace {

using WindowTest = HeadlessTest;

// Both messages are sent inside CreateWindowExA, so recordingProc has logged them by the time
// makeWindow returns and no pump() is needed. The comparison covers their order as well as their
// presence.
TEST_F(WindowTest, CreateSendsWmNcCreateAndWmCreateBeforeReturningAndShowSendsTheClientSize) {
    HWND w = makeWindow(200, 200);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(messagesOf(received), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    // The procedure sees the same handle during WM_CREATE that the caller gets back afterwards.
    EXPECT_EQ(received[1].window, w);

    // The record is a global that keeps growing, so the creation messages have to go before
    // WM_SIZE can be checked on its own.
    received.clear();
    ShowWindow(w, SW_SHOW);
    ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_SIZE});
    // Headless frame: 8 pixels left, right and bottom, 31 on top.
    EXPECT_EQ(received[0].wParam, WPARAM(SIZE_RESTORED));
    // WM_SIZE packs the client width in the low word and the height in the high word. For a 200 x
    // 200 window that is 200 - (8 + 8) = 184 by 200 - (31 + 8) = 161.
    EXPECT_EQ(LOWORD(received[0].lParam), 200 - 16);
    EXPECT_EQ(HIWORD(received[0].lParam), 200 - 39);
}

TEST_F(WindowTest, WindowRectangleIsClientRectanglePlusFrame) {
    HWND w = makeWindow(300, 250);
    RECT client, window;
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &window));
    // The client rectangle is in its own coordinates and starts at 0, 0, while the window
    // rectangle is in screen coordinates and starts at the 10, 20 that makeWindow passes.
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(window.left, 10);
    EXPECT_EQ(window.top, 20);
    EXPECT_EQ(window.right - window.left, 300);
    EXPECT_EQ(window.bottom - window.top, 250);
    // With left and top at 0, client.right and client.bottom are the client size itself: 300 - 284
    // = 16 and 250 - 211 = 39.
    EXPECT_EQ((window.right - window.left) - client.right, 16);
    EXPECT_EQ((window.bottom - window.top) - client.bottom, 39);
}

TEST_F(WindowTest, MoveWindowSetsTheWindowRectangleAndSendsWmSize) {
    HWND w = makeWindow();
    received.clear();
    // MoveWindow takes the outer size, frame included: 816 - 16 = 800 and 639 - 39 = 600. WM_SIZE
    // is sent during the call, so it is checked without pumping.
    ASSERT_TRUE(MoveWindow(w, 40, 50, 816, 639, TRUE));
    ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(LOWORD(received[0].lParam), 800);
    EXPECT_EQ(HIWORD(received[0].lParam), 600);
    RECT client, window;
    GetClientRect(w, &client);
    GetWindowRect(w, &window);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 50);
    EXPECT_EQ(window.right, 40 + 816);
    EXPECT_EQ(window.bottom, 50 + 639);

    // Smaller than the frame: an empty client area, never a negative one.
    MoveWindow(w, 0, 0, 4, 4, TRUE);
    // Plain subtraction would give 4 - 16 = -12. In the 16-bit words of WM_SIZE such a width would
    // read as 65524, hence the floor at 0.
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);
}

TEST_F(WindowTest, ShowCommandsFollowWin32) {
    struct Case {
        int command;
        WPARAM sizeKind;
        LONG clientWidth;
    } cases[] = {
        {SW_SHOW, SIZE_RESTORED, 184},
        {SW_SHOWMINIMIZED, SIZE_MINIMIZED, 0},
        {SW_SHOW, SIZE_MINIMIZED, 0},  // SW_SHOW keeps a minimised window minimised
        {SW_SHOWNORMAL, SIZE_RESTORED, 184},
        {SW_MINIMIZE, SIZE_MINIMIZED, 0},
        {SW_SHOWDEFAULT, SIZE_RESTORED, 184},
    };
    // One window goes through the whole table, so the order of the rows matters: each starts in
    // the state the row before it left. The third row gets SIZE_MINIMIZED from SW_SHOW just
    // because the second minimised the window.
    HWND w = makeWindow();
    for (const Case& c : cases) {
        received.clear();
        ShowWindow(w, c.command);
        // Every command in the table sends exactly one WM_SIZE, even the third, which leaves the
        // window minimised as it was.
        ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_SIZE}) << c.command;
        EXPECT_EQ(received[0].wParam, c.sizeKind) << c.command;
        // The message and GetClientRect have to agree: 200 - 16 = 184 when restored, 0 when
        // minimised.
        EXPECT_EQ(LOWORD(received[0].lParam), c.clientWidth) << c.command;
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, c.clientWidth) << c.command;
    }
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked. Hiding sends no WM_SIZE, and clearing here lets the last check cover both calls.
    received.clear();
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));   // was visible
    EXPECT_FALSE(ShowWindow(w, SW_HIDE));  // was hidden
    EXPECT_TRUE(received.empty());
}

TEST_F(WindowTest, PostedMessagesComeOutInOrderAndOnlyWhenRetrieved) {
    HWND w = makeWindow();
    received.clear();
    PostMessageA(w, WM_CHAR, 'a', 0);
    // This message stands between the two characters, so the range filter below has to reach past
    // the head of the queue to find it.
    PostMessageA(w, WM_USER + 1, 1, 2);
    PostMessageA(w, WM_CHAR, 'b', 0);
    EXPECT_TRUE(received.empty());  // posting does not call the procedure

    MSG m;
    // PM_NOREMOVE copies the message and leaves it queued, which is why 'a' turns up again as the
    // first entry of rest.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, WPARAM('a'));
    // A range filter skips what it does not take, without losing it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 1));
    EXPECT_EQ(m.lParam, 2);

    // The WM_USER + 1 message was taken out by hand and not dispatched, so it is missing both from
    // rest and from what the procedure received.
    std::vector<MSG> rest = pump();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].wParam, WPARAM('a'));
    EXPECT_EQ(rest[1].wParam, WPARAM('b'));
    EXPECT_EQ(rest[0].hwnd, w);
    // Dispatching delivered them to the procedure.
    EXPECT_EQ(received, (std::vector<Received>{{w, WM_CHAR, 'a', 0}, {w, WM_CHAR, 'b', 0}}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, QuitComesAfterTheMessagesPostedBeforeItWithItsCode) {
    HWND w = makeWindow();
    PostMessageA(w, WM_CHAR, 'x', 0);
    // The code passed here comes back as the wParam of WM_QUIT, the value a message loop hands on
    // as the program's exit code. The message belongs to no window, so its hwnd is null.
    PostQuitMessage(7);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_CHAR));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(7));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageA(&m), 0);  // the loop dispatches WM_QUIT too
    // The quit message is delivered once; a loop that went on peeking after it would find an empty
    // queue.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, ClosingDestroysTheWindowAndPostsQuit) {
    HWND w = makeWindow();
    PostMessageA(w, WM_CHAR, 'x', 0);  // dropped with the window
    received.clear();
    // The whole chain runs inside this call: recordingProc passes WM_CLOSE to DefWindowProcA,
    // which destroys the window, and on WM_DESTROY recordingProc posts the quit with quitCode,
    // which SetUp set to 0.
    velmora::userClose(w);
    EXPECT_EQ(messagesOf(received), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    RECT r;
    // The handle is dead from here on; calls with it report failure.
    EXPECT_FALSE(GetClientRect(w, &r));
    EXPECT_FALSE(DestroyWindow(w));
    std::vector<MSG> got = pump();
    // The posted 'x' went with its window, but WM_QUIT is tied to none and survives the
    // destruction.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UINT(WM_QUIT));
    EXPECT_EQ(got[0].wParam, WPARAM(0));
}

LRESULT CALLBACK refuseCreate(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning -1 to WM_CREATE makes the creation fail. WM_NCCREATE still gets the default
    // answer, so the refusal comes at the second step, unlike in refuseNcCreate.
    return message == WM_CREATE ? -1 : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK refuseNcCreate(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recording comes before the answer, so the test can tell which messages a refused window got.
    received.push_back({window, message, wParam, lParam});
    return message == WM_NCCREATE ? FALSE : DefWindowProcA(window, message, wParam, lParam);
}

// Keeps its title: handles WM_SETTEXT without DefWindowProcA.
LRESULT CALLBACK keepTitle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({window, message, wParam, lParam});
    // TRUE reports the text as accepted although nothing stored it, so a caller cannot tell from
    // the result that the title stayed the same.
    return message == WM_SETTEXT ? TRUE : DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WindowTest, FailuresReturnNothing) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "Test";

    // The injected failure is used up by the next call. The second registration is therefore the
    // real one, and the third fails because the name is taken.
    velmora::failNextRegisterClass();
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_NE(RegisterClassA(&wc), 0);  // only once
    EXPECT_EQ(RegisterClassA(&wc), 0);  // the class exists already

    // "Test" is registered by now, so the null below comes from the injected failure and not from
    // an unknown class; "Nobody" covers that case.
    velmora::failNextCreateWindow();
    EXPECT_EQ(CreateWindowExA(0, "Test", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(received.empty());  // no WM_CREATE for a window that never was
    EXPECT_NE(CreateWindowExA(0, "Test", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowExA(0, "Nobody", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    wc.lpfnWndProc = refuseCreate;
    wc.lpszClassName = "Refuses";
    RegisterClassA(&wc);
    EXPECT_EQ(CreateWindowExA(0, "Refuses", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    // FALSE to WM_NCCREATE: no window, and no WM_CREATE for it.
    wc.lpfnWndProc = refuseNcCreate;
    wc.lpszClassName = "RefusesNc";
    RegisterClassA(&wc);
    // Drops what the successful "Test" window above recorded. The refuseCreate window added
    // nothing, since that procedure does not record.
    received.clear();
    EXPECT_EQ(CreateWindowExA(0, "RefusesNc", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    std::vector<UINT> got = messagesOf(received);
    // Just the first message and the absence of WM_CREATE are pinned down; what else a refused
    // window may receive is left open.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), UINT(WM_NCCREATE));
    EXPECT_EQ(std::count(got.begin(), got.end(), UINT(WM_CREATE)), 0);

    // A reset forgets classes and pending failures.
    velmora::failNextCreateWindow();
    // Had the armed failure outlived the reset, makeWindow would return null. It registers "Test"
    // itself, so it needs no class from before.
    velmora::resetWindowSystem();
    EXPECT_NE(makeWindow(), nullptr);
}

TEST_F(WindowTest, TitleRoundTrip) {
    HWND w = makeWindow();
    char buffer[64];
    // The result is the length without the terminator: 11 for "Test window".
    EXPECT_EQ(GetWindowTextA(w, buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "Test window");
    ASSERT_TRUE(SetWindowTextA(w, "Velmora: spritesCount=1000"));
    EXPECT_EQ(GetWindowTextA(w, buffer, sizeof buffer), 26);
    EXPECT_STREQ(buffer, "Velmora: spritesCount=1000");
    // Truncated to the buffer, always terminated.
    std::memset(buffer, 'z', sizeof buffer);
    // A size of 5 holds four characters and the NUL. The 'z' filling exposes a missing terminator:
    // the string would then run on past "Velm".
    EXPECT_EQ(GetWindowTextA(w, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Velm");
    // With size 0 there is no room even for the terminator, so nothing is copied and the result is
    // 0.
    EXPECT_EQ(GetWindowTextA(w, buffer, 0), 0);
}

// As on Windows, SetWindowTextA sends WM_SETTEXT and the title changes only
// when DefWindowProcA handles it.
TEST_F(WindowTest, SetWindowTextSendsWmSetTextWhichDefWindowProcApplies) {
    HWND w = makeWindow();
    received.clear();
    ASSERT_TRUE(SetWindowTextA(w, "Velmora: spritesCount=2000"));
    ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_SETTEXT});
    // recordingProc keeps lParam as a bare pointer, so the text is read after the call has
    // returned. That works as long as the string outlives the call, as the literal passed in does.
    EXPECT_STREQ(reinterpret_cast<const char*>(received[0].lParam), "Velmora: spritesCount=2000");

    WNDCLASSA wc{};
    wc.lpfnWndProc = keepTitle;
    wc.lpszClassName = "KeepsTitle";
    RegisterClassA(&wc);
    HWND keeps = CreateWindowExA(0, "KeepsTitle", "First", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(keeps, nullptr);
    received.clear();
    EXPECT_TRUE(SetWindowTextA(keeps, "Second"));
    EXPECT_EQ(messagesOf(received), std::vector<UINT>{WM_SETTEXT});
    char buffer[16];
    GetWindowTextA(keeps, buffer, sizeof buffer);
    // keepTitle swallows WM_SETTEXT, so "First" can only have come from the creation itself.
    EXPECT_STREQ(buffer, "First");
    EXPECT_FALSE(SetWindowTextA(nullptr, "x"));
}

TEST_F(WindowTest, UserActionsReachTheProcedure) {
    HWND w = makeWindow();
    ShowWindow(w, SW_SHOW);
    received.clear();
    // The size given is that of the client area, where MoveWindow takes the outer one. The frame
    // is added around it: 400 + 16 = 416 and 300 + 39 = 339.
    velmora::userResizeClient(w, 400, 300);
    ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(received[0].lParam, MAKELPARAM(400, 300));
    RECT window;
    GetWindowRect(w, &window);
    EXPECT_EQ(window.right - window.left, 416);  // the frame follows the client area
    EXPECT_EQ(window.bottom - window.top, 339);

    received.clear();
    velmora::userType(w, '7');
    EXPECT_TRUE(received.empty());  // typed characters are posted
    // pump() retrieves the queued character and dispatches it, and only then does the procedure
    // see it.
    pump();
    ASSERT_EQ(messagesOf(received), std::vector<UINT>{WM_CHAR});
    EXPECT_EQ(received[0].wParam, WPARAM('7'));
}

TEST_F(WindowTest, RealCounterIsMonotonicInNanoseconds) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // At 10^9 ticks a second one tick is one nanosecond.
    EXPECT_EQ(f.QuadPart, 1'000'000'000);
    QueryPerformanceCounter(&a);
    for (int i = 0; i < 1000; ++i) {
        QueryPerformanceCounter(&b);
        // Equal readings are allowed, as two calls may fall on the same tick. Moving a along
        // compares neighbours, so a small step back anywhere in the run is caught, not just a fall
        // below the first reading.
        ASSERT_GE(b.QuadPart, a.QuadPart);
        a = b;
    }
}

TEST_F(WindowTest, ManualCounterMovesOnlyWhenAdvanced) {
    // At 1000 ticks a second one tick is a millisecond, so the 250 below stand for a quarter of a
    // second.
    velmora::useManualPerformanceCounter(1000);
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    EXPECT_EQ(f.QuadPart, 1000);
    QueryPerformanceCounter(&a);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(a.QuadPart, b.QuadPart);
    velmora::advancePerformanceCounter(250);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart - a.QuadPart, 250);
    velmora::advancePerformanceCounter(-100);  // never backwards
    QueryPerformanceCounter(&a);
    // b still holds the reading from before the negative step, so equality shows that the step was
    // ignored altogether.
    EXPECT_EQ(a.QuadPart, b.QuadPart);
}

// A headless window closes itself after three seconds. While frames are
// presented but none was measured yet (the meter measures the machine first),
// the three seconds count from the first measured frame, and the wait for one
// ends after a minute.
TEST_F(WindowTest, HeadlessWindowClosesItselfAfterThreeSecondsOrAMinuteWithoutAMeasuredFrame) {
    const struct {
        const char* what;
        bool framePresented;
        int64_t quietTicks;
    } cases[] = {
        {"no frame presented", false, 2999},
        {"a frame presented, none measured", true, 59999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework runs SetUp once per test, not per case, so the second case calls for a
        // fresh window system itself. The manual counter has to be set afterwards, because SetUp
        // switches back to the real one.
        SetUp();
        velmora::useManualPerformanceCounter(1000);
        HWND w = makeWindow();
        if (c.framePresented) {
            std::vector<uint32_t> pixel(1);
            velmora::presentFrame(velmora::presentInfo(w, {}), pixel, 1, 1);  // a meter's first frame is never measured
            // Guards the premise of the second case: with a measured frame the three-second limit
            // would apply instead of the minute.
            ASSERT_FALSE(velmora::meterMeasured());
        }
        received.clear();
        EXPECT_TRUE(pump().empty());
        // quietTicks stops one tick short of the limit: 2999 of 3000 ms, or 59999 of 60000. The
        // single tick added later reaches it.
        velmora::advancePerformanceCounter(c.quietTicks);
        EXPECT_TRUE(pump().empty());
        EXPECT_TRUE(received.empty());
        velmora::advancePerformanceCounter(1);
        std::vector<MSG> got = pump();
        EXPECT_EQ(messagesOf(received), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
        // The closing messages are sent straight to the procedure, so they show up in received,
        // while pump() returns nothing but the quit.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, UINT(WM_QUIT));
        RECT r;
        EXPECT_FALSE(GetClientRect(w, &r));
    }
}

TEST_F(WindowTest, MessageBoxPrintsTheTextAsTheProgramsMessage) {
    testing::internal::CaptureStderr();
    // The call answers IDOK without waiting for anyone, which keeps unattended runs going. The
    // caption and the icon flag leave no trace in the output.
    EXPECT_EQ(MessageBoxA(nullptr, "cannot create the window", "Velmora", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora: cannot create the window\n");
}

TEST_F(WindowTest, DummyResourcesAreNotNull) {
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

// A 3 x 2 frame, 0xAARRGGBB: blue 10x + y, green 100 + x, red 200 + y, alpha 60x.
std::vector<uint32_t> smallFrame() {
    std::vector<uint32_t> pixels;
    // Rows run from the top, x fastest. Pixel x = 2, y = 1 is 0x78C96615: alpha 120, red 201,
    // green 102, blue 21. The channels lie in different ranges, so a swapped channel or a flipped
    // row shows up in the comparison.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) pixels.push_back((x * 60) << 24 | (200 + y) << 16 | (100 + x) << 8 | (10 * x + y));
    return pixels;
}

// The alpha the back buffer holds is not on the screen: the picture is opaque.
TEST_F(WindowTest, LastPresentedFrameIsWrittenAsOpaqueRgbaPng) {
    HWND w = makeWindow();
    std::string path = tempPath("frame.png");
    // Removes any leftover, so the picture read back must come from this run.
    std::filesystem::remove(path);
    EXPECT_EQ(velmora::presentedFrameCount(), 0);

    // The blank frame goes first so that the picture can match only if the second frame replaced
    // it.
    std::vector<uint32_t> frame(6, 0u);
    velmora::presentFrame(velmora::presentInfo(w, {}), frame, 3, 2);
    frame = smallFrame();
    velmora::presentFrame(velmora::presentInfo(w, {}), frame, 3, 2);
    EXPECT_EQ(velmora::presentedFrameCount(), 2);
    // What the system hands back is storage for the next frame, not the kept one.
    ASSERT_EQ(frame.size(), 6u);
    // If the kept frame shared this storage, the zeros would end up in the picture.
    std::fill(frame.begin(), frame.end(), 0u);

    ASSERT_TRUE(velmora::writeLastFrame(path.c_str()));
    Png png;
    ASSERT_TRUE(readPng(path, png));
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(png.bitDepth, 8);
    std::vector<unsigned char> expected;
    // The file holds bytes in the order red, green, blue, alpha, while the frame holds 0xAARRGGBB
    // words. The first pixel, 0x00C86400, becomes 200, 100, 0, 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expected.insert(expected.end(), {static_cast<unsigned char>(200 + y),
                                             static_cast<unsigned char>(100 + x),
                                             static_cast<unsigned char>(10 * x + y), 255});
    EXPECT_EQ(png.rgba, expected);
    std::filesystem::remove(path);
}

TEST_F(WindowTest, ScreenshotFailuresNameTheFile) {
    testing::internal::CaptureStderr();
    // SetUp has just reset the window system, so there is no frame to write, and the message must
    // give both the file and that reason.
    EXPECT_FALSE(velmora::writeLastFrame("nothing-yet.png"));
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("nothing-yet.png"), std::string::npos) << message;
    EXPECT_NE(message.find("no frame"), std::string::npos) << message;

    std::vector<uint32_t> frame = smallFrame();
    velmora::presentFrame(velmora::presentInfo(nullptr, {}), frame, 3, 2);  // no window: still kept
    EXPECT_EQ(velmora::presentedFrameCount(), 1);
    // A frame exists this time, so the failure comes from the missing folder. Stderr is captured
    // anew because each capture ends when its text is fetched.
    std::string path = testing::TempDir() + "no-such-directory/shot.png";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(velmora::writeLastFrame(path.c_str()));
    message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(path), std::string::npos) << message;

    velmora::resetWindowSystem();
    // The reset also sets the frame count back to 0, so a test does not see frames presented by
    // the one before it.
    EXPECT_EQ(velmora::presentedFrameCount(), 0);
}

}  // namespace

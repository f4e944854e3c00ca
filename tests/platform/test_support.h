// Shared by the platform tests: a window procedure that records what it
// receives, a fresh headless window system per test, and the tests' PNG
// reader.
#pragma once

#include "options.h"
#include "png_picture.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace platform_test {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received&) const = default;
};

inline std::vector<Received> received;
inline int quitCode = 0;

inline LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({window, message, wParam, lParam});
    if (message == WM_DESTROY)
        PostQuitMessage(quitCode);
    return DefWindowProcA(window, message, wParam, lParam);
}

inline std::vector<UINT> messagesOf(const std::vector<Received>& list) {
    std::vector<UINT> out;
    for (const Received& r : list)
        out.push_back(r.message);
    return out;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::mutablePlatformOptions().quiet = true;  // no meter status line in captured output
        velmora::useHeadlessWindows();
        velmora::resetWindowSystem();
        velmora::useRealPerformanceCounter();
        received.clear();
        quitCode = 0;
    }
    void TearDown() override {
        velmora::resetWindowSystem();
        velmora::useRealPerformanceCounter();
    }

    static HWND makeWindow(int width = 200, int height = 200) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "Test";
        RegisterClassA(&wc);  // a second registration fails harmlessly
        return CreateWindowExA(0, "Test", "Test window", WS_OVERLAPPEDWINDOW, 10, 20, width,
                               height, nullptr, nullptr, nullptr, nullptr);
    }

    // Retrieves and dispatches every message that is waiting; returns them.
    static std::vector<MSG> pump() {
        std::vector<MSG> got;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            got.push_back(m);
            DispatchMessageA(&m);
            if (m.message == WM_QUIT)
                break;
        }
        return got;
    }
};

// A file name in the temporary folder that no other test process uses: tests
// run in parallel, from several build folders at once.
inline std::string tempPath(const std::string& name) {
    return testing::TempDir() + "velmora_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

using velmora::test::Png;
using velmora::test::readPng;

}  // namespace platform_test

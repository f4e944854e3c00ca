// Shared by the platform tests: a window procedure that records what it
// receives, a fresh headless window system per test, and a PNG reader.
#pragma once

#include "options.h"
#include "window_control.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <unistd.h>

#include <cstdio>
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

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<unsigned char> rgba;
};

// Decodes a PNG file; false if it cannot be read.
inline bool readPng(const std::string& path, Png& png) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    size_t size = 0;
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        png.width = ihdr.width;
        png.height = ihdr.height;
        png.colorType = ihdr.color_type;
        png.bitDepth = ihdr.bit_depth;
        png.rgba.resize(size);
        ok = spng_decode_image(ctx, png.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    std::fclose(file);
    return ok;
}

}  // namespace platform_test

// A small program on the window system, run through the platform's main():
// opens a window titled "Velmora" with a 320 x 240 client area, presents a
// fixed pattern whenever no message waits, and prints the messages it gets,
// so that tests can drive it (scripts, xdotool) and read what arrived.
#include "present.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int clientWidth = 320;
constexpr int clientHeight = 240;

LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR:
        std::printf("WM_CHAR %c\n", static_cast<char>(wParam & 0xFF));
        break;
    case WM_SIZE:
        std::printf("WM_SIZE %d %d\n", LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_CLOSE:
        std::printf("WM_CLOSE\n");
        break;
    case WM_DESTROY:
        std::printf("WM_DESTROY\n");
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    std::fflush(stdout);
    return message == WM_DESTROY ? 0 : DefWindowProcA(window, message, wParam, lParam);
}

// Blue = x, green = y, red = x ^ y, opaque.
// 0xAARRGGBB: blue = x, green = y, red = x ^ y, opaque.
std::vector<uint32_t> pattern(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | uint32_t((x ^ y) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF);
    return pixels;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = probeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Velmora";
    if (!RegisterClassA(&wc))
        return 3;
    HWND window = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 200, 200, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 4;
    ShowWindow(window, SW_SHOW);

    // Client size by the frame arithmetic the application uses.
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    frame.right += clientWidth - (client.right - client.left);
    frame.bottom += clientHeight - (client.bottom - client.top);
    MoveWindow(window, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    GetClientRect(window, &client);
    std::printf("ready %ld %ld\n", static_cast<long>(client.right), static_cast<long>(client.bottom));
    std::fflush(stdout);

    std::vector<uint32_t> pixels;
    MSG msg{};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            pixels = pattern(clientWidth, clientHeight);
            velmora::presentFrame(velmora::presentInfo(window, {}), pixels, clientWidth, clientHeight);
        }
    }
    return static_cast<int>(msg.wParam);
}

// The entry point, the window procedure and the message loop.
#include "shell.h"

#include <boost/shared_ptr.hpp>

#include "renderer.h"

MSG msg = {};
bool messageLoopStarted = false;
Timer appTimer(false);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wndclass;
    wndclass.style = CS_HREDRAW | CS_VREDRAW;
    wndclass.lpfnWndProc = windowProc;
    wndclass.cbClsExtra = 0;
    wndclass.cbWndExtra = 0;
    wndclass.hInstance = instance;
    wndclass.hIcon = nullptr;
    wndclass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndclass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wndclass.lpszMenuName = nullptr;
    wndclass.lpszClassName = windowClassName;

    // Without a class or a window there is nothing to run; say so and fail
    // rather than end as if the user had closed the window.
    if (RegisterClassA(&wndclass) == 0) {
        failStartup("Could not register the window class \"Velmora\".");
        return 1;
    }
    mainWindow = CreateWindowExA(0, windowClassName, "Velmora",
                                 WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 200, 200, nullptr, nullptr, instance, nullptr);
    if (mainWindow == nullptr) {
        failStartup("Could not create the main window \"Velmora\".");
        return 1;
    }

    // The show command the program was started with is ignored on purpose.
    ShowWindow(mainWindow, SW_SHOW);
    UpdateWindow(mainWindow);

    setClientSize(200, 200);
    appTimer.start();
    runBenchmark();

    if (startupFailed()) {
        return 1;
    }
    return messageLoopStarted ? static_cast<int>(msg.wParam) : 0;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        GetClientRect(window, &currentClientRect);
        return 0;
    case WM_CHAR:
        onKey(static_cast<unsigned char>(wParam & 0xff));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void runMessageLoop() {
    messageLoopStarted = true;
    // Fetched once: it keeps the renderer alive for the whole loop.
    boost::shared_ptr<Renderer> renderer = getRenderer();
    msg.message = WM_NULL;
    // The quit test sits at the top of the pass, so WM_QUIT itself is still
    // translated and dispatched; frames render only once the queue is empty.
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            renderer->renderFrame();
        }
    }
}

Timer& getTimer() { return appTimer; }

// Ctrl+C, Ctrl+Break and closing the console end a run on Windows the way
// closing the window does, as the stop signals do on Linux: the console's
// control handler, which Windows runs on a thread of its own, records the
// event, and at the next Present the application's window is asked to close
// (WM_CLOSE, posted, as the script's close does), so that the table is
// printed and every output written. Every later event is absorbed, as later
// stop signals are on Linux: the notice's promise holds however many come.
//
// Closing the console ends the process as soon as the handler returns (and
// after a few seconds in any case), so for that event the handler waits
// until main() has written everything.
//
// A Ctrl+C that the program inherited as ignored (a process started in a new
// process group) stays ignored: Windows does not call the handler for it.
#include "frames.h"

#include "window_system.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace velmora::windows {
namespace {

// The C runtime's numbers for the events, so that the exit code is 128 + the
// number as on Linux: SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, and 1 (the
// hang-up of Linux's terminals, which the C runtime does not name) for a
// console that was closed.
constexpr int consoleClosed = 1;

std::atomic<int> received{0};
bool closePosted = false;   // on the thread that presents
HANDLE finished = nullptr;  // set by stopEventsFinished()

void writeNotice(const char* text, DWORD size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, size, &written, nullptr);
}

BOOL WINAPI onConsoleControl(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT: signal = SIGINT; break;
        case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal = consoleClosed; break;
        default: return FALSE;
    }
    int expected = 0;
    if (received.compare_exchange_strong(expected, signal)) {
        static const char notice[] = "velmora: stopping; what was measured follows in the table and the files\n";
        writeNotice(notice, sizeof notice - 1);
    }
    if (signal == consoleClosed && finished) WaitForSingleObject(finished, INFINITE);
    return TRUE;
}

}  // namespace

void closeWindowIfStopped() {
    if (!received.load() || closePosted) return;
    if (HWND window = win32::firstWindow()) closePosted = PostMessageA(window, WM_CLOSE, 0, 0);
}

void stopEventsFinished() {
    if (finished) SetEvent(finished);
}

}  // namespace velmora::windows

namespace velmora::win32 {

void catchStopSignals() {
    windows::finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(windows::onConsoleControl, TRUE);
}

int stopSignal() { return windows::received.load(); }

}  // namespace velmora::win32

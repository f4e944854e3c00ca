// SIGINT, SIGTERM and SIGHUP end a run the way closing the window does: the
// handler only records the signal, and the message loop closes the window at
// its next PeekMessageA, so the table is printed and every output written.
// A second one ends the program at once, leaving no half-written output.
#include "window_system.h"

#include "output.h"

#include <csignal>

#include <unistd.h>

namespace velmora::win32 {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void onStopSignal(int signal) {
    if (received) {
        removeUnfinishedOutput();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
    static const char notice[] = "velmora: stopping; the table and the files follow (Ctrl+C again ends at once)\n";
    [[maybe_unused]] ssize_t ignored = write(2, notice, sizeof notice - 1);
}

}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader that goes away ends the printing (writes fail with EPIPE), not
    // the program; a file size limit makes a write fail, which is reported.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int stopSignal() { return received; }

}  // namespace velmora::win32

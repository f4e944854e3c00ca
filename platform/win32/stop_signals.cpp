// SIGINT, SIGTERM and SIGHUP end a run the way closing the window does: the
// handler only records the first of them, and the message loop closes the
// window at its next PeekMessageA, so the table is printed and every output
// written. Every later one, of any of the three, is absorbed: the notice's
// promise holds however many come, and from whom. They do cut short a wait
// for a reader of standard output, which they interrupt. Ctrl+\ (SIGQUIT)
// ends the program at once, without its results: it removes a half-written
// output's temporary file and then does what SIGQUIT does.
//
// A signal the program inherited as ignored stays ignored (nohup's SIGHUP, a
// background job's SIGINT and SIGQUIT); one inherited as blocked is let in,
// since the program asks for it.
#include "standard_streams.h"
#include "window_system.h"

#include "output.h"

#include <csignal>

namespace velmora::win32 {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void onStopSignal(int signal) {
    if (received) return;
    received = signal;
    static const char notice[] =
        "velmora: stopping; what was measured follows in the table and the files (Ctrl+\\ ends at once, "
        "without them)\n";
    writeWithoutWaiting(2, notice, sizeof notice - 1);
}

extern "C" void onQuitSignal(int signal) {
    removeUnfinishedOutput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Installs `handler` for `signal` unless the signal is ignored; true when
// it is installed.
bool catchUnlessIgnored(int signal, void (*handler)(int), const sigset_t& during) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return false;
    // No SA_RESTART: a stop interrupts a wait for standard output's reader.
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = during;
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void catchStopSignals() {
    sigset_t all;
    sigemptyset(&all);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&all, signal);
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (catchUnlessIgnored(signal, onStopSignal, all)) sigaddset(&caught, signal);
    if (catchUnlessIgnored(SIGQUIT, onQuitSignal, all)) sigaddset(&caught, SIGQUIT);
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    // A reader that goes away ends the printing (writes fail with EPIPE), not
    // the program; a file size limit makes a write fail, which is reported.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int stopSignal() { return received; }

}  // namespace velmora::win32

// Sends console control events to a program, as a person at its console
// would with Ctrl+C or Ctrl+Break: starts the program on this console, waits
// for each trigger file to appear (the test creates it when the program has
// got as far as it wants) and then sends the next event to every process on
// the console, itself excepted; exits with the program's exit code.
//   console_event EVENTS TRIGGER PROGRAM [ARGUMENTS...]
// EVENTS: "c" for Ctrl+C, "b" for Ctrl+Break, one letter per event (e.g.
// "cc" for two Ctrl+C); the n-th event waits for the file TRIGGER.n.
// Exit code 125 when the program cannot be started or an event not sent.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// This process stays: the events are for the program.
BOOL WINAPI ignore(DWORD) { return TRUE; }

std::string quoted(const char* argument) {
    std::string out = "\"";
    for (const char* c = argument; *c; ++c) {
        if (*c == '"') out += '\\';
        out += *c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_event EVENTS TRIGGER PROGRAM [ARGUMENTS...]\n");
        return 125;
    }
    const std::string events = argv[1];
    const std::string trigger = argv[2];
    std::string commandLine;
    for (int i = 3; i < argc; ++i) commandLine += (i > 3 ? " " : "") + quoted(argv[i]);
    SetConsoleCtrlHandler(ignore, TRUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // A console of its own, which the program shares (its standard streams
    // stay where they were).
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "console_event: no console: error %lu\n", GetLastError());
        return 125;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_event: cannot start %s: error %lu\n", argv[3], GetLastError());
        return 125;
    }
    bool ended = false;
    for (size_t n = 0; n < events.size() && !ended; ++n) {
        const std::string file = trigger + "." + std::to_string(n + 1);
        while (!ended && GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            ended = WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
        if (ended) break;
        const DWORD event = events[n] == 'b' ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
        if (!GenerateConsoleCtrlEvent(event, 0)) {
            std::fprintf(stderr, "console_event: cannot send the event: error %lu\n", GetLastError());
            TerminateProcess(process.hProcess, 125);
            return 125;
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}

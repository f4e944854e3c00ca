// Scripted input: a text file of commands, one a line, parsed whole before the
// window opens and run from PeekMessageA whenever the message queue is empty.
// Only a regular file of at most 1 MiB is read. Numbers are read the same way
// whatever the locale.
// A command is a verb from the table below; adding one means adding a parse
// and a run function and a row.
#include "window_system.h"

#include "window_control.h"

#include "input_file.h"
#include "output.h"

#include <velmora/platform.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::win32 {
namespace {

constexpr size_t kScriptSizeLimit = size_t{1} << 20;
// The longest wait (about 31 years) and the first frame count too many for a
// command.
constexpr double kLongestWait = 1e9;
constexpr int kFramesLimit = 1000000000;

struct Verb;

struct Command {
    const Verb* verb = nullptr;
    char key = 0;
    double seconds = 0;
    int frames = 0;
    std::string path;
    int line = 0;  // in the file
};

enum class Step {
    waiting,  // not done yet; try again when the queue is next empty
    done,     // go on with the next command at once
    acted,    // posted or sent a message: let the application see it first
};

struct Runner {
    std::vector<Command> commands;
    size_t next = 0;
    int run = 0;  // of platformOptions().repeat
    bool started = false;  // the current command has begun (wait, frames)
    int64_t until = 0;     // counter value or frame count it waits for
    bool failed = false;
};

Runner& runner() {
    static Runner r;
    return r;
}

int64_t now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// Each parse function checks the text after the verb and returns the fault, or
// an empty string when the command is good.
using ParseFn = std::string (*)(const std::string& argument, Command& command);
using RunFn = Step (*)(Runner& runner, const Command& command);

struct Verb {
    const char* name;
    ParseFn parse;
    RunFn run;
};

bool allDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Bytes of the well-formed UTF-8 sequence that starts at `at`, or 0.
size_t utf8Length(const std::string& s, size_t at) {
    const auto byte = [&s](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
        high = lead == 0xED ? 0x9F : high;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

const char byteOrderMark[] = "\xEF\xBB\xBF";

// The text as a message shows it, in quotes: control bytes, bytes that are
// not UTF-8 and the byte-order mark as escapes (\0, \t, \r, \x7F,
// \xEF\xBB\xBF), so that nothing in a script can cut a message short, hide
// in it or act on the terminal.
std::string inQuotes(const std::string& s) {
    std::string out = "\"";
    for (size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        const size_t length = c < 0x80 ? 1 : utf8Length(s, at);
        const bool mark = s.compare(at, 3, byteOrderMark) == 0;
        if (c >= 0x20 && c != 0x7F && length > 0 && !mark) {
            out.append(s, at, length);
            at += length;
            continue;
        }
        const char* named = c == 0 ? "\\0" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
        if (named) {
            out += named;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        ++at;
    }
    return out + "\"";
}

std::string parseKey(const std::string& argument, Command& command) {
    if (argument.size() != 1 || !std::isgraph(static_cast<unsigned char>(argument[0])))
        return "key needs one printable character, got " + inQuotes(argument);
    command.key = argument[0];
    return {};
}

std::string parseWait(const std::string& argument, Command& command) {
    // Plain decimals only: digits with an optional fraction, no sign or exponent.
    size_t dot = argument.find('.');
    std::string whole = argument.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : argument.substr(dot + 1);
    bool good = (allDigits(whole) || whole.empty()) && (allDigits(fraction) || fraction.empty()) &&
                !(whole.empty() && fraction.empty());
    if (!good)
        return "wait needs a number of seconds such as 1 or 0.5, got " + inQuotes(argument);
    const auto [end, fault] = std::from_chars(argument.data(), argument.data() + argument.size(), command.seconds);
    // Out of range is too large, or too small to tell from no wait at all.
    if (fault == std::errc::result_out_of_range && whole.find_first_not_of('0') == std::string::npos)
        command.seconds = 0;
    else if (fault != std::errc() || command.seconds > kLongestWait)
        return "wait needs at most " + std::to_string(int64_t(kLongestWait)) + " seconds, got " +
               inQuotes(argument);
    return {};
}

std::string parseFrames(const std::string& argument, Command& command) {
    const char* end = argument.data() + argument.size();
    if (!allDigits(argument) || std::from_chars(argument.data(), end, command.frames).ec != std::errc() ||
        command.frames >= kFramesLimit)
        return "frames needs a whole number below " + std::to_string(kFramesLimit) + ", got " + inQuotes(argument);
    return {};
}

std::string parseScreenshot(const std::string& argument, Command& command) {
    if (argument.empty())
        return "screenshot needs a file name";
    std::string problem = outputPathProblem(argument);
    if (!problem.empty())
        return "screenshot " + inQuotes(argument) + ": " + problem;
    command.path = argument;
    return {};
}

std::string parseClose(const std::string& argument, Command&) {
    if (!argument.empty())
        return "close takes no argument, got " + inQuotes(argument);
    return {};
}

Step runKey(Runner&, const Command& command) {
    HWND window = firstWindow();
    if (!window)
        return Step::done;
    PostMessageA(window, WM_CHAR, static_cast<unsigned char>(command.key), 1);
    return Step::acted;
}

Step runWait(Runner& r, const Command& command) {
    if (!r.started) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // Clamped so that absurdly long waits cannot overflow the counter.
        double ticks = std::min(command.seconds * static_cast<double>(f.QuadPart), 1e18);
        r.started = true;
        r.until = now() + static_cast<int64_t>(ticks);
    }
    return now() >= r.until ? Step::done : Step::waiting;
}

Step runFrames(Runner& r, const Command& command) {
    if (!r.started) {
        r.started = true;
        r.until = static_cast<int64_t>(presentedFrameCount()) + command.frames;
    }
    return presentedFrameCount() >= r.until ? Step::done : Step::waiting;
}

Step runScreenshot(Runner& r, const Command& command) {
    if (!writeLastFrame(command.path.c_str()))
        r.failed = true;
    return Step::done;
}

Step runClose(Runner&, const Command&) {
    HWND window = firstWindow();
    if (!window)
        return Step::done;
    sendMessage(window, WM_CLOSE, 0, 0);
    return Step::acted;
}

const Verb verbs[] = {
    {"key", parseKey, runKey},
    {"wait", parseWait, runWait},
    {"frames", parseFrames, runFrames},
    {"screenshot", parseScreenshot, runScreenshot},
    {"close", parseClose, runClose},
};

const Verb* findVerb(const std::string& name) {
    for (const Verb& v : verbs)
        if (name == v.name)
            return &v;
    return nullptr;
}

std::string trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// The line up to its comment: `#` starts one anywhere, except as the
// character that `key` types (`key #`).
std::string withoutComment(const std::string& line) {
    size_t from = 0;
    if (line.compare(0, 3, "key") == 0 && line.size() > 3 && (line[3] == ' ' || line[3] == '\t')) {
        size_t argument = line.find_first_not_of(" \t", 3);
        if (argument != std::string::npos)
            from = argument + 1;
    }
    return trim(line.substr(0, line.find('#', from)));
}

// One line into `out`; false with the fault in `error`. Blank and comment
// lines give no command.
bool parseLine(const std::string& raw, int number, std::vector<Command>& out, std::string& error) {
    std::string line = withoutComment(trim(raw));
    if (line.empty())
        return true;
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : trim(line.substr(space));
    const Verb* verb = findVerb(name);
    if (!verb) {
        error = "unknown command " + inQuotes(name);
        return false;
    }
    Command command;
    command.verb = verb;
    command.line = number;
    error = verb->parse(argument, command);
    if (!error.empty())
        return false;
    out.push_back(command);
    return true;
}

}  // namespace

bool loadScript(const std::string& path, std::string& error) {
    forgetScript();
    std::string text, fault;
    if (!readInputFile(path, kScriptSizeLimit, text, fault)) {
        error = "cannot read script " + inQuotes(path) + ": " + fault;
        return false;
    }
    std::vector<Command> commands;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!parseLine(line, number, commands, fault)) {
            if (number == 1 && line.compare(0, 3, byteOrderMark) == 0)
                fault += " (the file starts with a UTF-8 byte-order mark, which a script may not have)";
            error = "script " + inQuotes(path) + ", line " + std::to_string(number) + ": " + fault;
            return false;
        }
    }
    runner().commands = std::move(commands);
    return true;
}

bool runScript() {
    Runner& r = runner();
    for (;;) {
        // The end of the script, or its close, starts the next run while
        // runs remain.
        const bool end = r.next >= r.commands.size() || r.commands[r.next].verb->run == runClose;
        if (end && r.run + 1 < platformOptions().repeat && !r.commands.empty()) {
            ++r.run;
            r.next = 0;
        }
        if (r.next >= r.commands.size())
            return false;
        const Command& command = r.commands[r.next];
        Step step = command.verb->run(r, command);
        if (step == Step::waiting)
            return false;
        ++r.next;
        r.started = false;
        if (step == Step::acted)
            return true;
    }
    return false;
}

bool scriptFinished() {
    const Runner& r = runner();
    return r.next >= r.commands.size() && r.run + 1 >= platformOptions().repeat;
}

int scriptSettingCount() {
    // A stretch measured under one setting: the start, and every key, that a
    // wait or frames command follows before the next key or close.
    int count = 0;
    bool open = true;  // the start of the script is a setting
    for (const Command& c : runner().commands) {
        if (c.verb->run == runKey || c.verb->run == runClose) {
            open = c.verb->run == runKey;
        } else if (open && (c.verb->run == runWait || c.verb->run == runFrames)) {
            ++count;
            open = false;
        }
    }
    return count;
}

std::vector<NamedOutput> scriptOutputs() {
    std::vector<NamedOutput> outputs;
    for (const Command& c : runner().commands)
        if (c.verb->run == runScreenshot)
            outputs.push_back({"the script's screenshot " + inQuotes(c.path) + " on line " + std::to_string(c.line),
                               c.path, true});
    return outputs;
}

bool scriptFailed() { return runner().failed; }

int scriptRunsBegun() { return runner().commands.empty() ? 1 : runner().run + 1; }

void forgetScript() { runner() = Runner{}; }

}  // namespace velmora::win32

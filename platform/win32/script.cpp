// Scripted input: a text file of commands, one a line, parsed whole before the
// window opens and run from PeekMessageA whenever the message queue is empty.
// Only a regular file of at most 1 MiB is read. Numbers are read the same way
// whatever the locale.
// A command is a verb from the table below; adding one means adding a parse
// and a run function and a row.
//
// Rounds: the commands from "rounds SECONDS seed N [minimum M]" to "end" are turns, each
// opened by "turn". Every round runs each turn once, in an order shuffled
// afresh for each round from the seed (the same seed gives the same orders on
// every system), and rounds go on while one more, as long as the rounds so
// far took on average, still fits in SECONDS, and in any case until there
// were as many as "minimum M" after the seed asks (one without it). Since a
// turn cannot know which turn ran before it, it sets its settings with
// "key X until TEXT", which types X only while the window title lacks TEXT.
#include "window_system.h"

#include "window_control.h"

#include "input_file.h"
#include "meter.h"
#include "output.h"

#include <velmora/platform.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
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
    int frames = 0;  // frames; rounds: the minimum of rounds
    std::string path;
    std::string until;  // key: the title text it types towards
    uint32_t seed = 0;  // rounds
    size_t block = 0;   // rounds, turn, end: index into Runner::blocks
    int line = 0;  // in the file
};

// A rounds block: where its commands are in the script.
struct Block {
    size_t begin = 0;  // the rounds command
    size_t end = 0;    // the end command
    std::vector<size_t> turns;  // the turn commands
};

enum class Step {
    waiting,  // not done yet; try again when the queue is next empty
    done,     // go on with the next command at once
    acted,    // posted or sent a message: let the application see it first
    again,    // posted a message: run the same command again once it was seen
    jumped,   // set the next command itself
};

struct Runner {
    std::vector<Command> commands;
    std::vector<Block> blocks;
    size_t next = 0;
    int run = 0;  // of platformOptions().repeat
    bool started = false;  // the current command has begun (wait, frames)
    int64_t until = 0;     // counter value or frame count it waits for
    int presses = 0;       // of the current key towards its title text
    bool begun = false;    // the first command was looked at
    bool failed = false;
    // The rounds block being run.
    const Block* block = nullptr;
    std::mt19937 shuffler;
    std::vector<size_t> order;  // of the block's turns in this round
    size_t turn = 0;            // index into order
    int rounds = 0;             // finished
    int64_t roundsStart = 0;    // counter value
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

int64_t counterFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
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
    // "X" or "X until TEXT"; TEXT runs to the end of the line.
    const std::string key = argument.substr(0, argument.find_first_of(" \t"));
    if (key.size() != 1 || !std::isgraph(static_cast<unsigned char>(key[0])))
        return "key needs one printable character, got " + inQuotes(key.size() > 1 ? argument : key);
    command.key = key[0];
    if (argument.size() == 1)
        return {};
    const std::string rest = argument.substr(argument.find_first_not_of(" \t", 1));
    if (rest.compare(0, 6, "until ") != 0 && rest.compare(0, 6, "until\t") != 0)
        return "key takes one character, or one and \"until\" with the title text, got " + inQuotes(argument);
    command.until = rest.substr(rest.find_first_not_of(" \t", 5) == std::string::npos
                                    ? rest.size()
                                    : rest.find_first_not_of(" \t", 5));
    if (command.until.empty())
        return "key " + std::string(1, command.key) + " until needs the title text to type towards";
    return {};
}

std::string parseRounds(const std::string& argument, Command& command) {
    // "SECONDS seed N", then optionally "minimum M"
    std::istringstream words(argument);
    std::string seconds, seedWord, seed, minimumWord, minimum, extra;
    words >> seconds >> seedWord >> seed >> minimumWord >> minimum >> extra;
    const std::string usage =
        "rounds needs a time budget in whole seconds and a seed, and may give a minimum of rounds: "
        "\"rounds 110 seed 24 minimum 6\", got ";
    const bool withMinimum = !minimumWord.empty();
    if (!allDigits(seconds) || seconds.size() > 6 || seedWord != "seed" || !allDigits(seed) || seed.size() > 9 ||
        (withMinimum && (minimumWord != "minimum" || !allDigits(minimum) || minimum.size() > 4)) || !extra.empty())
        return usage + inQuotes(argument);
    command.seconds = std::stod(seconds);
    command.seed = static_cast<uint32_t>(std::stoul(seed));
    command.frames = withMinimum ? std::stoi(minimum) : 1;
    return {};
}

std::string parseNoArgument(const std::string& argument, const char* verb) {
    if (!argument.empty())
        return std::string(verb) + " takes no argument, got " + inQuotes(argument);
    return {};
}

std::string parseTurn(const std::string& argument, Command&) { return parseNoArgument(argument, "turn"); }
std::string parseEnd(const std::string& argument, Command&) { return parseNoArgument(argument, "end"); }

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

std::string parseClose(const std::string& argument, Command&) { return parseNoArgument(argument, "close"); }

bool titleHas(HWND window, const std::string& text) {
    char title[512] = {};
    GetWindowTextA(window, title, sizeof title);
    return std::string(title).find(text) != std::string::npos;
}

Step runKey(Runner& r, const Command& command) {
    HWND window = firstWindow();
    if (!window)
        return Step::done;
    if (!command.until.empty()) {
        if (!r.started) {
            r.started = true;
            r.presses = 0;
        }
        if (titleHas(window, command.until))
            return Step::done;
        // A toggle gets there in one press; two that did not mean it never will.
        if (r.presses == 2) {
            std::fprintf(stderr, "velmora: script, line %d: key %c was typed twice and the title still lacks \"%s\"\n",
                         command.line, command.key, command.until.c_str());
            r.failed = true;
            return Step::done;
        }
        ++r.presses;
    }
    PostMessageA(window, WM_CHAR, static_cast<unsigned char>(command.key), 1);
    // A key with a title to reach looks at the title again once the
    // application saw the key.
    return command.until.empty() ? Step::acted : Step::again;
}

Step runWait(Runner& r, const Command& command) {
    if (!r.started) {
        // Clamped so that absurdly long waits cannot overflow the counter.
        double ticks = std::min(command.seconds * static_cast<double>(counterFrequency()), 1e18);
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

// A new round: its order of turns, and the meter told, so that a setting
// measured at the end of one round and the start of the next counts twice.
void startRound(Runner& r) {
    const Block& b = *r.block;
    r.order.resize(b.turns.size());
    for (size_t i = 0; i < r.order.size(); ++i)
        r.order[i] = i;
    // Fisher-Yates with the generator's own numbers: std::shuffle and the
    // distributions may differ between standard libraries.
    for (size_t i = r.order.size(); i > 1; --i)
        std::swap(r.order[i - 1], r.order[r.shuffler() % i]);
    r.turn = 0;
    r.next = b.turns[r.order[0]] + 1;
    const double elapsed = static_cast<double>(now() - r.roundsStart) / static_cast<double>(counterFrequency());
    const double budget = r.commands[b.begin].seconds;
    meterBeginRound(std::max(budget - elapsed, 0.0), budget);
}

Step runRounds(Runner& r, const Command& command) {
    r.block = &r.blocks[command.block];
    r.shuffler.seed(command.seed);
    r.rounds = 0;
    r.roundsStart = now();
    startRound(r);
    return Step::jumped;
}

// Reached at the end of a turn (the next turn or the block's end): the next
// turn of the round, or the next round, or the command after the block.
Step runTurnEnd(Runner& r, const Command&) {
    if (++r.turn < r.order.size()) {
        r.next = r.block->turns[r.order[r.turn]] + 1;
        return Step::jumped;
    }
    ++r.rounds;
    const double elapsed = static_cast<double>(now() - r.roundsStart) / static_cast<double>(counterFrequency());
    const Command& rounds = r.commands[r.block->begin];
    if (r.rounds < rounds.frames || elapsed + elapsed / r.rounds <= rounds.seconds) {
        startRound(r);
        return Step::jumped;
    }
    r.next = r.block->end + 1;
    r.block = nullptr;
    return Step::jumped;
}

const Verb verbs[] = {
    {"key", parseKey, runKey},
    {"wait", parseWait, runWait},
    {"frames", parseFrames, runFrames},
    {"screenshot", parseScreenshot, runScreenshot},
    {"close", parseClose, runClose},
    {"rounds", parseRounds, runRounds},
    {"turn", parseTurn, runTurnEnd},
    {"end", parseEnd, runTurnEnd},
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

// The rounds blocks, checked: "rounds" opens one, each "turn" opens a turn in
// it, "end" closes it; no block in another, no command before the first turn,
// no close inside. Otherwise false with the line and the fault in `error`.
bool findBlocks(std::vector<Command>& commands, std::vector<Block>& blocks, std::string& error) {
    auto fault = [&error](const Command& c, const std::string& what) {
        error = "line " + std::to_string(c.line) + ": " + what;
        return false;
    };
    bool open = false;
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        const RunFn run = c.verb->run;
        if (run == runRounds) {
            if (open)
                return fault(c, "rounds inside the rounds block of line " +
                                    std::to_string(commands[blocks.back().begin].line));
            open = true;
            blocks.push_back(Block{i, 0, {}});
        } else if (!open) {
            if (c.verb->parse == parseTurn || c.verb->parse == parseEnd)
                return fault(c, std::string(c.verb->name) + " outside a rounds block");
            continue;
        } else if (c.verb->parse == parseTurn) {
            blocks.back().turns.push_back(i);
        } else if (c.verb->parse == parseEnd) {
            if (blocks.back().turns.empty())
                return fault(c, "a rounds block needs at least one turn");
            blocks.back().end = i;
            open = false;
        } else if (blocks.back().turns.empty()) {
            return fault(c, std::string(c.verb->name) + " before the first turn of the rounds block");
        } else if (run == runClose) {
            return fault(c, "close inside a rounds block");
        }
        c.block = blocks.size() - 1;
    }
    if (open) {
        error = "line " + std::to_string(commands[blocks.back().begin].line) + ": the rounds block has no end";
        return false;
    }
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
    std::vector<Block> blocks;
    if (!findBlocks(commands, blocks, fault)) {
        error = "script " + inQuotes(path) + ", " + fault;
        return false;
    }
    runner().commands = std::move(commands);
    runner().blocks = std::move(blocks);
    return true;
}

bool runScript() {
    Runner& r = runner();
    // Each run of a repeated script is a round of its own.
    if (!r.begun) {
        r.begun = true;
        if (platformOptions().repeat > 1)
            meterBeginRound();
    }
    for (;;) {
        // The end of the script, or its close, starts the next run while
        // runs remain.
        const bool end = r.next >= r.commands.size() || r.commands[r.next].verb->run == runClose;
        if (end && r.run + 1 < platformOptions().repeat && !r.commands.empty()) {
            ++r.run;
            r.next = 0;
            meterBeginRound();
        }
        if (r.next >= r.commands.size())
            return false;
        const Command& command = r.commands[r.next];
        Step step = command.verb->run(r, command);
        if (step == Step::waiting)
            return false;
        if (step == Step::again)
            return true;
        if (step != Step::jumped)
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
        if (c.verb->run == runKey || c.verb->run == runClose || c.verb->parse == parseTurn) {
            open = c.verb->run != runClose;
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

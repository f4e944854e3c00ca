// The platform's command-line options as main() fills them: the parser and
// the one writable copy behind velmora::platformOptions(). Internal to the
// platform, its tools and its tests; programs only read the options.
#pragma once

#include <velmora/platform.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

// The options that platformOptions() returns, for main() and for tests and
// tools that run without main().
PlatformOptions& mutablePlatformOptions();

}  // namespace velmora

namespace velmora::win32 {

// Fills `options` from argv[1..]; the arguments that are not options are
// joined, separated by spaces, into `commandLine`. Returns -1 when the program
// should go on, otherwise its exit code: 0 after --help or -h (printed to
// `out`), 2 after a message to `err` for an unknown option, a missing
// argument, an invalid value or an output file that cannot be written.
int parsePlatformOptions(int argc, char** argv, PlatformOptions& options,
                         std::string& commandLine, std::ostream& out, std::ostream& err);

// A file the run writes, with how a message names it (`--report "r.csv"`).
struct NamedOutput {
    std::string name;
    std::string path;
    bool fromScript = false;  // a script's screenshot may write its file again
};

// Checks the run's outputs (the options' and the script's) against each
// other and against the files the run reads: the script, and the
// application's sprite images as the image loader opens them (tex/0.png to
// tex/4.png in the folder the program starts in). Returns a message naming
// both files when one output would replace another, or an input; empty when
// every output has a file of its own. Only the script's screenshots may name
// one file more than once.
std::string outputClash(const PlatformOptions& options, const std::vector<NamedOutput>& scriptOutputs);

// An output is written only when there is something to put in it: the
// screenshot after a presented frame, the report, chart and results after a
// measured one. Names the requested outputs left unwritten, so that an old
// file of that name is not taken for this run's; empty when none was.
std::string unwrittenOutputs(const PlatformOptions& options, bool presented, bool measured);

}  // namespace velmora::win32

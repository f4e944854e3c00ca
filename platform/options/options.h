// The platform's command-line options as main() fills them: the parser and
// the one writable copy behind velmora::platformOptions(). Internal to the
// platform, its tools and its tests; programs only read the options.
#pragma once

#include <velmora/platform.h>

#include <iosfwd>
#include <string>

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

}  // namespace velmora::win32

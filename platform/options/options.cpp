// The platform options: their one copy and the parsing for main(). Every
// option that takes a value takes it from the next argument; values are checked here so that the modules reading
// platformOptions() can trust them.
#include "options.h"

#include "output.h"

#include <charconv>
#include <ostream>

namespace velmora {

// Holds the process's one set of options and turns command-line arguments into such a set. The
// parser walks the arguments from left to right, stores values in the object its caller passes,
// collects the remaining words, and stops at the first help request or error with an exit code.
// Two further functions work on the filled options: one compares output paths with each other and
// with files the run reads, the other words a message about outputs that had no frame to hold. The
// shared set is a local static, created on the first call, so code running during static
// initialisation can use it too.
PlatformOptions& mutablePlatformOptions() {
    static PlatformOptions options;
    return options;
}

// The same object through a const reference, so changes made through mutablePlatformOptions() show
// here at once.
const PlatformOptions& platformOptions() { return mutablePlatformOptions(); }

namespace {
// Indexed by the numeric value of DeviceKind, so the order here must stay that of its enumerators.
constexpr const char* deviceNames[] = {"fast", "gl", "ref", "null"};
}

const char* deviceKindName(DeviceKind kind) { return deviceNames[int(kind)]; }

std::optional<DeviceKind> deviceKindNamed(const std::string& name) {
    // The count repeats the length of deviceNames and must grow with it. Names match exactly, so
    // "GL" is not found.
    for (int i = 0; i < 4; ++i)
        if (name == deviceNames[i]) return DeviceKind(i);
    return std::nullopt;
}

}  // namespace velmora

namespace velmora::win32 {
namespace {

// The limits appear in the error messages through these constants, but the help text spells them
// out and must be changed along with them.
constexpr int maxThreads = 1024;
constexpr int maxRepeat = 1000;

// The stand-ins' own options (window backend, adapters, device, threads);
// on Windows the real system decides these, and the options are unknown.
#ifdef _WIN32
constexpr bool standInOptions = false;
#else
// A constant instead of conditional compilation around the branches: the parser compiles alike
// everywhere, and where this is false such an option falls through to the unknown-option message.
constexpr bool standInOptions = true;
#endif

// One string literal joined from adjacent pieces, which is why the semicolon stands alone after
// the last conditional. The conditional pieces must agree with standInOptions, or the help would
// list options that the parser refuses.
const char* const helpText =
    "Usage: velmora [options]\n"
    "\n"
    "Options:\n"
    "  -h, --help         show this list and exit\n"
#ifndef _WIN32
    "  --headless         no window on the display, even if one can be opened\n"
    "  --check-display    say whether a window can be opened on the display, and\n"
    "                     exit: 0 when it can, 1 (with the reason) when not\n"
#endif
    "  --script FILE      drive the program by the commands in FILE\n"
    "                     (key C [until TEXT], wait SECONDS, frames N,\n"
    "                     screenshot FILE, close, rounds SECONDS seed N, turn, end)\n"
    "  --repeat N         run the script N times, 1 to 1000, each run a round\n"
    "                     of the median and interval every setting reports\n"
    "  --quiet            no status or progress lines while running\n"
    "  --long-status      status lines with every figure, the device and the title\n"
#ifndef _WIN32
    "  --perfhud          offer a PerfHUD display adapter and show the on-screen\n"
    "                     display in the window from the start (F1 toggles it)\n"
#endif
    "  --screenshot FILE  write the last frame to FILE (PNG) at exit\n"
    "  --report FILE      write the frame measurements to FILE (CSV)\n"
    "  --chart FILE       write a chart of the frame rates to FILE (SVG)\n"
    "  --results FILE     write every figure and the run's context to FILE (JSON)\n"
#ifndef _WIN32
    "  --validate         after the run, draw one frame of each setting again with\n"
    "                     the reference rasterizer and compare (exit code 3: wrong)\n"
    "  --device NAME      what renders: fast, gl (OpenGL), ref or null (default:\n"
    "                     gl where the OpenGL driver renders on a GPU, else fast)\n"
    "  --threads N        rendering threads, 1 to 1024 (default: all processors)\n"
    "  --pixel-loop NAME  the fast device's pixel loop: scalar, avx2 or avx512, one\n"
    "                     this processor has (default: the widest it has; also\n"
    "                     taken from VELMORA_PIXEL_LOOP)\n"
#endif
    "\n"
    "Keys in the window:\n"
    "  1 .. 7             draw 1000, 2000, 4000, 8000, 16000, 32000 or 64000 sprites\n"
    "  s                  singleTexture: every sprite uses the first image\n"
    "  a                  useTextureAtlas: sprites are drawn from the texture atlas\n"
#ifdef _WIN32
    "\n"
    "Closing the window, Ctrl+C, Ctrl+Break or closing the console ends the run:\n"
    "the table is printed and the output files are written; further Ctrl+C or\n"
    "Ctrl+Break do not change that.\n"
#else
    "\n"
    "Closing the window, Ctrl+C (SIGINT), SIGTERM or SIGHUP ends the run: the\n"
    "table is printed and the output files are written; further signals do not\n"
    "change that. Ctrl+\\ (SIGQUIT) ends the program at once, without them.\n"
#endif
    ;

// A whole number from 1 to `most`, digits only; `count` is set only then.
bool parseCount(const std::string& text, int most, int& count) {
    // This test must come first: from_chars alone would accept a minus sign, and would read "12x"
    // as 12, since where it stopped is not checked below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // from_chars: the same digits in every locale, and a number too large for
    // an int is refused rather than read as another.
    int value = 0;
    // With a limit of 1000, "0" and "1001" fail the range test and "99999999999" fails in
    // from_chars, while "007" is read as 7.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() || value < 1 || value > most)
        return false;
    // Assigned last, so a refused text leaves the caller's value, such as a default, as it was.
    count = value;
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string unwrittenOutputs(const PlatformOptions& options, bool presented, bool measured) {
    std::vector<std::string> names;
    if (!presented && !options.screenshotPath.empty())
        names.push_back("--screenshot " + quoted(options.screenshotPath));
    // Presenting and measuring are separate conditions: a run with presented but unmeasured frames
    // has its screenshot and still lacks these files.
    if (!measured && !options.reportPath.empty())
        names.push_back("--report " + quoted(options.reportPath));
    if (!measured && !options.chartPath.empty())
        names.push_back("--chart " + quoted(options.chartPath));
    if (!measured && !options.resultsPath.empty())
        names.push_back("--results " + quoted(options.resultsPath));
    if (names.empty())
        return {};
    std::string list;
    // The last name is joined with "and" and those between with commas: three names give "A, B and
    // C", two give "A and B".
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    // When a frame was presented, the screenshot cannot be in the list, so the lack of a measured
    // frame is the reason for what remains. Otherwise the earlier failure, that nothing was
    // presented, is the one named.
    return std::string("no frame was ") + (presented ? "measured" : "presented") + ", so " + list +
           (names.size() > 1 ? " were" : " was") + " not written";
}

std::string outputClash(const PlatformOptions& options, const std::vector<NamedOutput>& scriptOutputs) {
    std::vector<NamedOutput> outputs;
    // The pairs hold pointers, so the paths are read in place. An empty path means that the option
    // names no file, and it is passed over.
    for (const auto& [option, path] : {std::pair{"--screenshot", &options.screenshotPath},
                                       std::pair{"--report", &options.reportPath},
                                       std::pair{"--chart", &options.chartPath}})
        if (!path->empty())
            outputs.push_back({std::string(option) + " " + quoted(*path), *path});
    // Added after the options' outputs, so that a message about an option and a script screenshot
    // names the option first. Entries made above keep fromScript false.
    outputs.insert(outputs.end(), scriptOutputs.begin(), scriptOutputs.end());

    std::vector<NamedOutput> inputs;
    if (!options.scriptPath.empty())
        inputs.push_back({"the script " + quoted(options.scriptPath), options.scriptPath});
    // The application names its images "tex\\0.png" to "tex\\4.png"; the
    // loader reads the backslash as a folder separator.
    for (int i = 0; i < 5; ++i) {
        // Relative, like the names the application uses, so it is resolved in the folder the
        // program was started in.
        const std::string image = "tex/" + std::to_string(i) + ".png";
        inputs.push_back({"the sprite image " + quoted(image), image});
    }

    for (size_t i = 0; i < outputs.size(); ++i) {
        // The inputs are tried before the other outputs, so overwriting a file the run reads is
        // reported first for this output.
        for (const NamedOutput& input : inputs)
            if (sameOutputFile(outputs[i].path, input.path))
                return outputs[i].name + " would replace " + input.name;
        // Starting after i compares two outputs only once and none with itself. Two script
        // screenshots may share a file, but an option and a script screenshot may not. The
        // comparison goes by the file reached, so two spellings or a symbolic link do not hide a
        // clash.
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (!(outputs[i].fromScript && outputs[j].fromScript) && sameOutputFile(outputs[i].path, outputs[j].path))
                return outputs[i].name + " and " + outputs[j].name + " name the same file";
    }
    return {};
}

int parsePlatformOptions(int argc, char** argv, PlatformOptions& options,
                         std::string& commandLine, std::ostream& out, std::ostream& err) {
    // Only the command line is cleared. The options keep what the caller put in them, so defaults
    // survive, and values stored before an error remain.
    commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The value of an option that takes one; false (after a message) if missing.
        auto value = [&](std::string& into) {
            // Only the end of the arguments counts as missing. The next argument is taken as it
            // stands, even with a leading dash: "--script --quiet" makes "--quiet" the script's
            // name.
            if (i + 1 >= argc) {
                err << "velmora: option " << arg << " needs an argument (see --help)\n";
                return false;
            }
            // Advancing the loop's own index keeps the value from being read again as an argument
            // of its own.
            into = argv[++i];
            return true;
        };
        auto file = [&](std::string& into) {
            if (!value(into))
                return false;
            // An argument can be present and yet empty, as in --script "". Left in place, it would
            // look the same as an option that was not given.
            if (into.empty()) {
                err << "velmora: option " << arg << " needs a file name, not an empty one\n";
                return false;
            }
            return true;
        };
        // Outputs are checked now, so that a run is not lost on a file that
        // could never be written.
        auto output = [&](std::string& into) {
            // The checks build on one another: an argument must be there, then it must not be
            // empty, and only then is the path examined on the disk.
            if (!file(into))
                return false;
            std::string problem = outputPathProblem(into);
            if (!problem.empty()) {
                err << "velmora: " << arg << " \"" << into << "\": " << problem << "\n";
                return false;
            }
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            out << helpText;
            // Returns at once, so later arguments are not examined; a mistake before --help has
            // already ended the parsing with 2.
            return 0;
        } else if (standInOptions && arg == "--headless") {
            options.headless = true;
        } else if (standInOptions && arg == "--check-display") {
            options.checkDisplay = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--long-status") {
            options.longStatus = true;
        } else if (arg == "--repeat") {
            if (!value(text))
                return 2;
            // Stored only if valid. When the option is given twice, the later value replaces the
            // earlier one, as with the other options that take a value.
            if (!parseCount(text, maxRepeat, options.repeat)) {
                err << "velmora: --repeat must be a whole number from 1 to " << maxRepeat << ", not \""
                    << text << "\"\n";
                return 2;
            }
        } else if (standInOptions && arg == "--perfhud") {
            options.perfHud = true;
        } else if (arg == "--script") {
            // The script is read, not written, so only its name is checked here and not whether
            // the path could take an output.
            if (!file(options.scriptPath))
                return 2;
        } else if (arg == "--screenshot") {
            if (!output(options.screenshotPath))
                return 2;
        } else if (arg == "--report") {
            if (!output(options.reportPath))
                return 2;
        } else if (arg == "--chart") {
            if (!output(options.chartPath))
                return 2;
        } else if (arg == "--results") {
            if (!output(options.resultsPath))
                return 2;
        } else if (standInOptions && arg == "--validate") {
            options.validate = true;
        } else if (standInOptions && arg == "--device") {
            if (!value(text))
                return 2;
            // An unknown name leaves this empty, which the next test turns into an error, so
            // parsing never goes on with a device that was asked for but not recognised.
            options.device = deviceKindNamed(text);
            if (!options.device) {
                err << "velmora: --device must be fast, gl, ref or null, not \"" << text << "\"\n";
                return 2;
            }
        } else if (standInOptions && arg == "--pixel-loop") {
            // Which loops the processor has is the fast rasterizer's to say:
            // main() checks the name there.
            if (!value(options.pixelLoop))
                return 2;
            if (options.pixelLoop.empty()) {
                err << "velmora: --pixel-loop needs a loop's name, not an empty one\n";
                return 2;
            }
        } else if (standInOptions && arg == "--threads") {
            if (!value(text))
                return 2;
            if (!parseCount(text, maxThreads, options.threads)) {
                err << "velmora: --threads must be a whole number from 1 to " << maxThreads
                    << ", not \"" << text << "\"\n";
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this test and goes to the command line, as does an empty
            // argument. Anything longer that starts with a dash and matched no branch above is
            // refused, "-5" included.
            err << "velmora: unknown option " << arg << " (see --help)\n";
            return 2;
        } else {
            // The space is added only when something stands before it, so the line has no leading
            // separator: "a" and "b" give "a b".
            if (!commandLine.empty())
                commandLine += ' ';
            commandLine += arg;
        }
    }
    // Checked after the loop because the two options may come in either order. A repeat of 1 is an
    // ordinary run and needs no script.
    if (options.repeat > 1 && options.scriptPath.empty()) {
        err << "velmora: --repeat needs a --script to repeat\n";
        return 2;
    }
    // Negative so that it cannot be confused with the exit codes 0 and 2 returned above.
    return -1;
}

}  // namespace velmora::win32

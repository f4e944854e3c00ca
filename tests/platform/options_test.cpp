// The platform options: what each sets, and the refusals with exit code 2.
#include "options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Calls velmora::win32::parsePlatformOptions directly, with no window or child process, and checks
// its return code, the filled options, the leftover command line and both text streams. parse()
// builds an argv and gathers these results in a Parsed for the tests to compare. A return code of
// -1 means the run goes on, 0 that help was printed and 2 that an argument was refused. Values and
// refusals are checked from tables, so a new case is one more row.
struct Parsed {
    int rc;
    velmora::PlatformOptions options;
    std::string commandLine;
    std::string out;
    std::string err;
};

// Takes args by value because the parser gets writable char pointers into these strings. The
// program name goes in first: an insert after the pointers were taken could move the strings and
// leave the pointers dangling.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "velmora");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    Parsed p;
    std::ostringstream out, err;
    p.rc = velmora::win32::parsePlatformOptions(static_cast<int>(argv.size()), argv.data(),
                                                p.options, p.commandLine, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(Options, DefaultsWithoutArguments) {
    Parsed p = parse({});
    EXPECT_EQ(p.rc, -1);
    EXPECT_FALSE(p.options.headless);
    EXPECT_EQ(p.options.device, std::nullopt) << "the hardware device";
    EXPECT_EQ(p.options.threads, 0);
    EXPECT_FALSE(p.options.validate);
    EXPECT_EQ(p.commandLine, "");
}

TEST(Options, EveryOptionSetsItsField) {
    Parsed p = parse({"--headless", "--script", "s.txt", "--quiet", "--perfhud", "--screenshot",
                      "shot.png", "--report", "r.csv", "--chart", "c.svg", "--device", "ref",
                      "--threads", "3", "--repeat", "4", "--long-status", "--validate", "--pixel-loop",
                      "avx2", "--results", "r.json", "left", "over"});
    ASSERT_EQ(p.rc, -1) << p.err;
    EXPECT_TRUE(p.options.headless);
    EXPECT_EQ(p.options.scriptPath, "s.txt");
    EXPECT_TRUE(p.options.quiet);
    EXPECT_TRUE(p.options.perfHud);
    EXPECT_EQ(p.options.screenshotPath, "shot.png");
    EXPECT_EQ(p.options.reportPath, "r.csv");
    EXPECT_EQ(p.options.chartPath, "c.svg");
    EXPECT_EQ(p.options.device, velmora::DeviceKind::ref);
    EXPECT_EQ(p.options.threads, 3);
    // The name is main()'s to check against the processor's loops.
    EXPECT_EQ(p.options.pixelLoop, "avx2");
    EXPECT_EQ(p.options.repeat, 4);
    EXPECT_TRUE(p.options.longStatus);
    EXPECT_TRUE(p.options.validate);
    EXPECT_EQ(p.options.resultsPath, "r.json");
    // What is not an option is handed on to WinMain.
    EXPECT_EQ(p.commandLine, "left over");
    EXPECT_EQ(p.err, "");
}

TEST(Options, DeviceAndThreadValues) {
    struct Case {
        std::vector<std::string> args;
        bool good;
    } cases[] = {
        {{"--device", "fast"}, true}, {{"--device", "null"}, true}, {{"--device", "gl"}, true},
        {{"--device", "GL"}, false},
        {{"--device", "REF"}, false}, {{"--device", "hal"}, false},
        {{"--threads", "1"}, true},   {{"--threads", "1024"}, true},
        {{"--threads", "0"}, false},  {{"--threads", "-2"}, false},
        {{"--threads", "1025"}, false}, {{"--threads", "4x"}, false},
        {{"--threads", ""}, false},   {{"--threads", "99999999999999"}, false},
        {{"--script", "s", "--repeat", "1"}, true}, {{"--script", "s", "--repeat", "1000"}, true},
        {{"--script", "s", "--repeat", "0"}, false}, {{"--script", "s", "--repeat", "1001"}, false},
        {{"--script", "s", "--repeat", "2.5"}, false},
        {{"--threads", "00012"}, true}, {{"--threads", "00000000000000000001024"}, true},
        {{"--script", "s", "--repeat", "1" + std::string(340, '0')}, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        const std::string& option = c.args[c.args.size() - 2];
        EXPECT_EQ(p.rc, c.good ? -1 : 2) << option << " " << c.args.back();
        EXPECT_EQ(p.err.empty(), c.good) << p.err;
        if (!c.good) {
            EXPECT_NE(p.err.find(option), std::string::npos) << p.err;
        }
    }
}

TEST(Options, RefusalsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--fullscreen"}, "unknown option --fullscreen"},
        {{"-x"}, "unknown option -x"},
        {{"--device=ref"}, "unknown option --device=ref"},
        {{"--script"}, "option --script needs an argument"},
        {{"--headless", "--threads"}, "option --threads needs an argument"},
        {{"--screenshot", ""}, "option --screenshot needs a file name"},
        {{"--device", "ref", "--device", "gpu"}, "--device must be fast, gl, ref or null, not \"gpu\""},
        {{"--threads", "0"}, "--threads must be a whole number from 1 to 1024, not \"0\""},
        {{"--pixel-loop"}, "option --pixel-loop needs an argument"},
        {{"--pixel-loop", ""}, "--pixel-loop needs a loop's name, not an empty one"},
        {{"--repeat", "3"}, "--repeat needs a --script to repeat"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, 2) << c.message;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << p.err;
        EXPECT_EQ(p.out, "");
    }
}

TEST(Options, HelpListsEveryOptionAndStops) {
    Parsed p = parse({"--help", "--bogus"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.err, "");
    for (const char* option : {"--help", "--headless", "--script FILE", "--quiet", "--perfhud",
                               "--screenshot FILE", "--report FILE", "--chart FILE",
                               "--device NAME", "--threads N", "--pixel-loop NAME", "--repeat N",
                               "--long-status"})
        EXPECT_NE(p.out.find(option), std::string::npos) << option;
}

}  // namespace

// Whole runs of the program, headless, from a run folder of its own: a short
// sweep through a few settings, set-ups that cannot complete because an image
// is missing, broken or does not fit into the atlas, and hostile inputs. In
// the sanitizer build the program is built with LeakSanitizer, which makes any
// leak a failed run.
#include <gtest/gtest.h>

#include "output.h"
#include "png_picture.h"
#include "run_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

namespace {

using namespace velmora_run_test;

using RunTest = RunFolderTest;

TEST_F(RunTest, ShortSweepEndsWithExitCodeZeroAndAReportRowPerSetting) {
    writeScript(
        "frames 3\nwait 0.8\n"
        "key a\nframes 3\nwait 0.8\n"
        "key s\nframes 3\n"
        "key 2\nframes 3\n"
        "close\n");
    ASSERT_EQ(run("--device null --script run.script --report report.csv --chart chart.svg"), 0) << err;
    expectNoSanitizerReport();
    std::string csv = readFile(dir / "report.csv");
    std::vector<std::string> lines;
    std::stringstream in(csv);
    // The context comes first, in comment lines.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) != 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << csv;
    EXPECT_EQ(csv.rfind("# device: null\n# pixel loop: ", 0), 0u) << csv;
    // A row per setting, sorted by mode and count. The last two settings are
    // held for three frames only, mostly inside the meter's settling time.
    const char* settings[] = {",1000,false,false,\"separate textures\",1,", ",1000,false,true,\"atlas\",1,",
                              ",1000,true,true,\"single texture, atlas\",",
                              ",2000,true,true,\"single texture, atlas\","};
    for (int i = 0; i < 4; ++i) EXPECT_NE(lines[i + 1].find(settings[i]), std::string::npos) << lines[i + 1];
    // The atlas batches the 1000 sprites into one draw call.
    EXPECT_NE(lines[2].find(",1.00,2000.00,"), std::string::npos) << lines[2];
    // The summary table went to standard output.
    EXPECT_NE(out.find("Frame meter: device null, pixel loop "), std::string::npos) << out;
    EXPECT_NE(readFile(dir / "chart.svg").find("</svg>"), std::string::npos);
}

// --repeat runs the script again from its start at its close: each run is a
// round, each setting measured once in it, and the progress lines count them.
TEST_F(RunTest, RepeatedScriptMeasuresEverySettingOnceARound) {
    // Each setting's first frame measures the machine, then 0.25 s settle: the
    // waits leave room for a busy machine.
    writeScript("frames 3\nwait 0.8\nkey a\nframes 3\nwait 0.8\nkey a\nclose\n");
    std::string command = "cd '" + dir.string() + "' && '" VELMORA_PROGRAM
                          "' --headless --device null --repeat 3 --script run.script --report report.csv"
                          " >out.txt 2>err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "err.txt");
    const std::string csv = readFile(dir / "report.csv");
    EXPECT_NE(csv.find("# rounds: 3\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1000,false,false,\"separate textures\",3,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1000,false,true,\"atlas\",3,"), std::string::npos) << csv;
    const std::string progress = readFile(dir / "err.txt");
    EXPECT_NE(progress.find("round 1, 1/2: 1000 sprites, separate textures \u2014 "), std::string::npos) << progress;
    EXPECT_NE(progress.find("round 3, 2/2: 1000 sprites, atlas \u2014 "), std::string::npos) << progress;
}

// The script's screenshot is the presented 800 x 600 frame: the sprites over
// the renderer's clear colour (red 64, green 128, blue 255, opaque), which is
// what the uncovered pixels keep and so the most common colour of the frame.
TEST_F(RunTest, ScriptedScreenshotIsThePresentedFrame) {
    writeScript("frames 2\nscreenshot shot.png\nclose\n");
    ASSERT_EQ(run("--device ref --script run.script"), 0) << err;
    expectNoSanitizerReport();

    velmora::test::Png shot;
    ASSERT_TRUE(velmora::test::readPng(dir / "shot.png", shot));
    EXPECT_EQ(shot.width, 800u);
    EXPECT_EQ(shot.height, 600u);
    const std::vector<unsigned char>& rgba = shot.rgba;

    std::map<uint32_t, int> counts;
    for (size_t i = 0; i < rgba.size(); i += 4)
        ++counts[uint32_t(rgba[i]) << 24 | uint32_t(rgba[i + 1]) << 16 | uint32_t(rgba[i + 2]) << 8 | rgba[i + 3]];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(most->first, 0x4080FFFFu);
    EXPECT_GT(most->second, 1000);
}

// A white square image of `side` texels.
void writeImage(const fs::path& path, uint32_t side) {
    std::vector<uint8_t> rgba(size_t{side} * side * 4, 0xff);
    std::string error;
    ASSERT_TRUE(velmora::writePngFile(path, rgba.data(), int(side), int(side), error)) << error;
}

TEST_F(RunTest, SetUpThatCannotCompleteNamesTheFileAndFails) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& dir);
        const char* message;
    };
    const Case cases[] = {
        {"missing image", [](const fs::path& d) { fs::remove(d / "tex" / "2.png"); },
         "cannot load the sprite image \"tex/2.png\": No such file or directory\n"},
        {"folder as image", [](const fs::path& d) { fs::remove(d / "tex" / "1.png"), fs::create_directory(d / "tex" / "1.png"); },
         "cannot load the sprite image \"tex/1.png\": it is a directory, not a regular file\n"},
        {"not a PNG", [](const fs::path& d) { std::ofstream(d / "tex" / "0.png") << "not a picture"; },
         "cannot load the sprite image \"tex/0.png\": it is not a PNG file\n"},
        {"damaged image",
         [](const fs::path& d) {
             // The last byte of the image data's checksum, before IEND.
             std::fstream file(d / "tex" / "3.png", std::ios::in | std::ios::out | std::ios::binary);
             file.seekg(-13, std::ios::end);
             const char byte = char(file.get() ^ 1);
             file.seekp(-13, std::ios::end);
             file.put(byte);
         },
         "cannot load the sprite image \"tex/3.png\": the PNG file is damaged: "},
        // Four 64 x 64 images fill the atlas; the fifth finds no room.
        {"atlas full",
         [](const fs::path& d) {
             for (int i = 0; i < 5; ++i) writeImage(d / "tex" / (std::to_string(i) + ".png"), 64);
         },
         "the sprite image \"tex/4.png\" (64 x 64 texels, padded to 64 x 64) does not fit into the "
         "128 x 128 texture atlas beside the images before it\n"},
        // Stretched to 128 x 128, the first image takes the whole atlas: it is
        // the one to blame, not the unchanged second one that finds no room.
        {"large first image", [](const fs::path& d) { writeImage(d / "tex" / "0.png", 65); },
         "the sprite image \"tex/0.png\" (65 x 65 texels, padded to 128 x 128) leaves no room in the "
         "128 x 128 texture atlas for \"tex/1.png\" (32 x 32 texels, padded to 32 x 32)\n"},
        {"image larger than the atlas", [](const fs::path& d) { writeImage(d / "tex" / "2.png", 129); },
         "the sprite image \"tex/2.png\" (129 x 129 texels, padded to 256 x 256) is larger than the "
         "128 x 128 texture atlas\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.prepare(dir);
        writeScript("close\n");
        EXPECT_EQ(run("--device null --script run.script"), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        expectNoSanitizerReport();
    }
}

// Started from a folder without the images, the program says where it looked
// and that it reads tex/ from the folder it starts in.
TEST_F(RunTest, MissingFirstImageNamesTheFolderItLookedIn) {
    fs::remove_all(dir / "tex");
    writeScript("close\n");
    EXPECT_EQ(run("--device null --script run.script"), 1) << err;
    EXPECT_NE(err.find("velmora: cannot load the sprite image \"tex/0.png\": No such file or directory; the program "
                       "reads its images from tex/ in the folder it starts in, here \"" +
                       fs::canonical(dir).string() + "\"\n"),
              std::string::npos)
        << err;
    expectNoSanitizerReport();
}

// --perfhud offers the PerfHUD adapter, which the renderer takes with the
// reference device type; that runs on the device asked for, or the default.
// (OpenGL's case is among the OpenGL device's tests, outside the sanitizer
// build.)
TEST_F(RunTest, PerfHudKeepsTheDeviceAskedFor) {
    struct Case {
        const char* device;
        const char* named;  // the report's device line starts so
    } cases[] = {{"", "# device: fast, "}, {"--device null", "# device: null\n"}, {"--device ref", "# device: ref\n"}};
    writeScript("frames 3\nwait 0.5\nclose\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(run(std::string("--perfhud --script run.script --report report.csv ") + c.device), 0) << err;
        EXPECT_NE(readFile(dir / "report.csv").find(c.named), std::string::npos) << readFile(dir / "report.csv");
    }
}

std::string bigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return bigEndian(uint32_t(data.size())) + body + bigEndian(crc);
}

// Signature and header of an RGBA image; bit depth 8 or 16.
std::string pngStart(uint32_t side, char bitDepth) {
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", bigEndian(side) + bigEndian(side) + std::string{bitDepth, 6, 0, 0, 0});
}

// A valid 8192 x 8192 RGBA image of zeros, compressed a row at a time so that
// the test never holds the 256 MiB it stands for: about 260 KB.
std::string hugeImage() {
    constexpr uint32_t side = 8192;
    const std::vector<Bytef> row(size_t{side} * 4 + 1, 0);
    std::vector<Bytef> buffer(1 << 16);
    std::string data;
    z_stream stream{};
    deflateInit(&stream, 9);
    for (uint32_t y = 0; y < side; ++y) {
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            data.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return pngStart(side, 8) + chunk("IDAT", data) + chunk("IEND", "");
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(RunTest, HostileInputsAreRefusedAtOnceWithLittleMemory) {
    const std::string huge = hugeImage();
    ASSERT_LT(huge.size(), size_t{300} << 10);
    const std::string tooLarge = "the image is 8192 x 8192 texels: with its mip chain it needs 598 MiB, more than "
                                 "the limit of 64 MiB";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string script;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"FIFO as an image",
         [](const fs::path& d) { fs::remove(d / "tex" / "0.png"), mkfifo((d / "tex" / "0.png").c_str(), 0600); },
         "run.script", 1, "cannot load the sprite image \"tex/0.png\": it is a FIFO, not a regular file"},
        {"FIFO as the script", [](const fs::path& d) { mkfifo((d / "fifo.script").c_str(), 0600); }, "fifo.script",
         2, "cannot read script \"fifo.script\": it is a FIFO, not a regular file"},
        {"/dev/zero as the script", [](const fs::path&) {}, "/dev/zero", 2,
         "cannot read script \"/dev/zero\": it is a character device, not a regular file"},
        {"script over 1 MiB",
         [](const fs::path& d) { writeBytes(d / "long.script", std::string((size_t{1} << 20) + 1, '\n')); },
         "long.script", 2, "cannot read script \"long.script\": it is larger than 1 MiB"},
        {"45-byte PNG claiming 8192 x 8192 at 16 bits",
         [](const fs::path& d) { writeBytes(d / "tex" / "0.png", pngStart(8192, 16) + chunk("IEND", "")); },
         "run.script", 1, "cannot load the sprite image \"tex/0.png\": " + tooLarge},
        {"five 8192 x 8192 images",
         [&](const fs::path& d) {
             for (int i = 0; i < 5; ++i) writeBytes(d / "tex" / (std::to_string(i) + ".png"), huge);
         },
         "run.script", 1, "cannot load the sprite image \"tex/0.png\": " + tooLarge},
    };
    ASSERT_EQ(pngStart(8192, 16).size() + chunk("IEND", "").size(), 45u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.prepare(dir);
        writeScript("close\n");
        const int status = finish(start({"--headless", "--quiet", "--device", "null", "--script", c.script}), 20);
        ASSERT_NE(status, -1) << "still running after 20 s";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_LT(peakKilobytes, 64 * 1024);
        expectNoSanitizerReport();
    }
}

}  // namespace

// Whole benchmark frames on OpenGL (headless) against the reference device,
// on Mesa's llvmpipe and, as ctest runs them again with GALLIUM_DRIVER set,
// on softpipe and zink on lavapipe. OpenGL rounds in floating point and picks
// mip levels per 2 x 2 pixels rather than per triangle, so the frames are
// close, not equal: at least 98 % of the pixels within 3 per channel and at
// most 0.1 % off by 16 or more in some channel, on each driver. Measured at
// 1000 sprites: llvmpipe and zink (which rasterizes with llvmpipe's code)
// 99.995 % or more within 3, softpipe 99.90 % or more; 0.0002 % or less off
// by 16 on all three.
#include "benchmark_frames.h"
#include "gl_driver.h"
#include "png_picture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using namespace velmora::testing;

class GlFrames : public BenchmarkFrameTest {
protected:
    GlFrames() : BenchmarkFrameTest(VELMORA_PROGRAM, VELMORA_IMAGES) {}
};

TEST_P(GlFrames, CloseToTheReference) {
    const char* driver = askedGlDriver();
    const int status = run("--device gl");
    const std::string err = readFile(dir / "err.txt");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && err.find("velmora: no OpenGL device: ") != std::string::npos)
        GTEST_SKIP() << "the OpenGL device cannot be had on this driver: " << err;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    // The driver asked for, not one Mesa fell back to.
    if (driver)
        ASSERT_NE(readFile(dir / "out.txt").find(std::string("device gl, ") + driver), std::string::npos)
            << readFile(dir / "out.txt");
    velmora::test::Png glFrame, referenceFrame;
    ASSERT_TRUE(velmora::test::readPng(dir / "frame.png", glFrame));
    ASSERT_TRUE(velmora::test::readPng(render("--device ref"), referenceFrame));
    const std::vector<unsigned char>& gl = glFrame.rgba;
    const std::vector<unsigned char>& reference = referenceFrame.rgba;
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(gl.size(), reference.size());
    ASSERT_EQ(glFrame.width, referenceFrame.width);
    size_t within3 = 0, off16 = 0;
    for (size_t i = 0; i < gl.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(gl[i + c]) - int(reference[i + c])));
        within3 += worst <= 3;
        off16 += worst >= 16;
    }
    const double pixels = double(gl.size() / 4);
    std::printf("%s, %d sprites: %.3f %% of pixels within 3, %.4f %% off by 16 or more\n", GetParam().mode.name,
                GetParam().sprites, 100.0 * double(within3) / pixels, 100.0 * double(off16) / pixels);
    EXPECT_GE(double(within3) / pixels, 0.98);
    EXPECT_LE(double(off16) / pixels, 0.001);
}

// Start-up without an OpenGL context: a message naming what failed, exit 1,
// and no frame. The environment takes away what the context needs: every
// EGL vendor library, or OpenGL 3.3 itself (Mesa reports only 3.0).
TEST(GlStartUp, NoContextEndsTheStartUp) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("velmora_gl_start_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const struct {
        const char* environment;
        const char* message;
    } cases[] = {
        {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json", "velmora: no OpenGL device: EGL has no surfaceless platform"},
        {"MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=130",
         "velmora: no OpenGL device: cannot make an OpenGL 3.3 core context with EGL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const std::string command = "cd '" + dir.string() + "' && " + c.environment + " '" VELMORA_PROGRAM
                                    "' --headless --quiet --device gl --screenshot frame.png >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(readFile(dir / "err.txt").find(c.message), std::string::npos) << readFile(dir / "err.txt");
        EXPECT_FALSE(fs::exists(dir / "frame.png"));
    }
    fs::remove_all(dir);
}

// Without --device the program runs on the hardware device, which on this
// machine's processor driver is the fast rasterizer: the first status line
// and the table's heading say so and why.
TEST(HardwareDeviceRun, FirstStatusLineAndHeadingSayWhichDeviceAndWhy) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("velmora_hardware_" + std::to_string(getpid()));
    fs::create_directories(dir / "tex");
    for (int i = 0; i < 5; ++i) {
        const fs::path name = fs::path("tex") / (std::to_string(i) + ".png");
        fs::copy_file(fs::path(VELMORA_IMAGES) / name, dir / name, fs::copy_options::overwrite_existing);
    }
    // Frames first: the meter measures the machine back to back before the
    // first setting, which on a loaded machine takes seconds; then long
    // enough for a status line.
    std::ofstream(dir / "run.script") << "frames 10\nwait 1.5\nclose\n";
    const std::string command = "cd '" + dir.string() + "' && '" VELMORA_PROGRAM
                                "' --headless --script run.script >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    const std::string out = readFile(dir / "out.txt"), err = readFile(dir / "err.txt");
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    const std::string why = ", which renders on the processor";
    const std::string first = err.substr(0, err.find('\n'));
    EXPECT_EQ(first.rfind("device fast, ", 0), 0u) << err;
    EXPECT_NE(first.find(": the OpenGL driver here is "), std::string::npos) << first;
    EXPECT_EQ(first.size() - first.rfind(why), why.size()) << first;
    EXPECT_NE(out.find("Frame meter: device fast, "), std::string::npos) << out;
    EXPECT_NE(out.find(why + "), pixel loop "), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Modes, GlFrames, ::testing::ValuesIn(frameCases()), frameCaseName);

}  // namespace

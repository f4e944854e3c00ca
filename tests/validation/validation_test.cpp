// What --validate holds a device to: a frame recorded at the device front
// and drawn again on the reference rasterizer gives the bytes of the frame
// drawn directly; a device that gets one pixel, one channel or one draw's
// filter wrong is caught; the fast rasterizer passes at every thread count;
// and the verdicts say what they found.
#include "fast_rasterizer.h"
#include "frame_check.h"
#include "frame_recording.h"
#include "immediate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "canvas.h"
#include "draw_command.h"

using namespace velmora;
using namespace velmora::d3d9;
using namespace velmora::validation;

namespace {

constexpr int width = 96, height = 64;

DrawState spriteState() {
    DrawState s;
    s.alphaBlend = true;
    s.minFilter = s.magFilter = s.mipFilter = D3DTEXF_LINEAR;
    return s;
}

// A frame as the benchmark's look: a clear, then rotated, tinted,
// translucent quads from two textures in several draws that share one
// vertex buffer at different offsets, one of them naming a vertex past the
// buffer's end (that triangle draws nothing).
struct Frame {
    Frame() {
        std::mt19937 rng(7);
        textures[0] = randomTexture(rng, 16, 16, true);
        textures[1] = randomTexture(rng, 32, 8, false);
        std::uniform_real_distribution<float> at(-8, 100), size(3, 40), angle(0, 6.28f), uv(0, 1);
        std::vector<ScreenVertex> vertices;
        for (int q = 0; q < 40; ++q) {
            const float x = at(rng), y = at(rng) * 0.7f, s = size(rng), a = angle(rng);
            const uint32_t tint = 0x40FFFFFFu + (uint32_t(rng()) & 0xBF3F3F3Fu);
            const float c = std::cos(a) * s, d = std::sin(a) * s;
            const float u0 = uv(rng), v0 = uv(rng);
            vertices.push_back({x, y, 0, 1, tint, u0, v0});
            vertices.push_back({x + c, y + d, 0, 1, tint, u0 + 1, v0});
            vertices.push_back({x + c - d, y + d + c, 0, 1, tint, u0 + 1, v0 + 1});
            vertices.push_back({x - d, y + c, 0, 1, tint, u0, v0 + 1});
        }
        std::vector<uint16_t> indices;
        for (uint16_t q = 0; q < 40; ++q)
            for (uint16_t k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(4 * q + k));
        indices.push_back(2);  // a triangle with a vertex past the buffer's end
        indices.push_back(3);
        indices.push_back(200);
        draw = makeDraw(vertices, indices, spriteState(), textures[0]);
    }

    // Clear, then four draws: quads 0-9 and 10-19 from texture 0 (the
    // second through a base vertex), 20-39 from texture 1 from a start
    // index, and the one reaching past the buffer.
    void play(Rasterizer& r, const std::function<void(DrawCommand&, int)>& alter = {}) const {
        r.clear(0xFF203040u);
        struct Part {
            int texture, baseVertex;
            uint32_t startIndex, triangles;
        } parts[] = {{0, 0, 0, 20}, {0, 40, 0, 20}, {1, 0, 120, 40}, {1, 0, 240, 1}};
        int n = 0;
        for (const Part& p : parts) {
            DrawCommand c = draw;
            c.texture = textures[size_t(p.texture)].get();
            c.baseVertex = p.baseVertex;
            c.startIndex = p.startIndex;
            c.triangleCount = p.triangles;
            if (alter) alter(c, n++);
            r.draw(c);
        }
        r.finish();
    }

    std::shared_ptr<TexelStorage> textures[2];
    TestDraw draw;
};

// What the reference draws when the recording is replayed on it.
std::vector<uint32_t> replayed(const FrameRecording& recording) {
    Canvas canvas(width, height, 0);
    recording.replay(*createReferenceRasterizer(canvas.target));
    return canvas.pixels;
}

// Records the frame as the device front would, while `device` draws it.
FrameRecording recorded(const Frame& frame) {
    FrameRecording recording;
    struct Recorder final : Rasterizer {
        explicit Recorder(FrameRecording& r) : recording(r) {}
        HRESULT clear(uint32_t colour) override {
            recording.clear(colour);
            return D3D_OK;
        }
        HRESULT draw(const DrawCommand& c) override {
            recording.draw(c);
            return D3D_OK;
        }
        uint64_t capture(uint32_t*) override { return 0; }
        bool captured(uint64_t, bool) override { return true; }
        void finish() override {}
        std::string description() const override { return "recorder"; }
        FrameRecording& recording;
    } recorder(recording);
    frame.play(recorder);
    return recording;
}

TEST(FrameRecording, ReplayGivesTheFrameDrawnDirectly) {
    const Frame frame;
    Canvas direct(width, height, 0);
    frame.play(*createReferenceRasterizer(direct.target));
    FrameRecording recording = recorded(frame);
    ASSERT_TRUE(recording.replayable());
    EXPECT_EQ(replayed(recording), direct.pixels);
}

// The copies are the recording's own: rewriting the buffers and texels
// after the frame changes nothing in its replay.
TEST(FrameRecording, KeepsCopiesOfWhatItRead) {
    Frame frame;
    const FrameRecording recording = recorded(frame);
    const std::vector<uint32_t> before = replayed(recording);
    std::fill(frame.draw.vertices.begin(), frame.draw.vertices.end(), uint8_t(0));
    std::fill(frame.draw.indices.begin(), frame.draw.indices.end(), uint8_t(0));
    std::memset(frame.textures[0]->levelTexels(0), 0xFF, 16 * 16 * 4);
    EXPECT_EQ(replayed(recording), before);
}

TEST(FrameRecording, AFrameWithoutAClearFirstIsNotReplayable) {
    const Frame frame;
    FrameRecording recording;
    recording.draw(frame.draw);
    recording.clear(0);
    EXPECT_FALSE(recording.replayable());
}

// A device that gets something slightly wrong: the reference with a fault.
struct FaultyDevice final : Rasterizer {
    FaultyDevice(const RenderTarget& target, std::function<void(DrawCommand&, int)> alterDraw,
                 std::function<void(const RenderTarget&)> alterFrame)
        : target(target), reference(createReferenceRasterizer(target)), alterDraw(std::move(alterDraw)),
          alterFrame(std::move(alterFrame)) {}
    HRESULT clear(uint32_t colour) override { return reference->clear(colour); }
    HRESULT draw(const DrawCommand& c) override {
        DrawCommand altered = c;
        if (alterDraw) alterDraw(altered, draws++);
        return reference->draw(altered);
    }
    uint64_t capture(uint32_t*) override { return 0; }
    bool captured(uint64_t, bool) override { return true; }
    void finish() override {
        reference->finish();
        if (alterFrame) alterFrame(target);
    }
    std::string description() const override { return "faulty"; }

    RenderTarget target;
    std::unique_ptr<Rasterizer> reference;
    std::function<void(DrawCommand&, int)> alterDraw;
    std::function<void(const RenderTarget&)> alterFrame;
    int draws = 0;
};

TEST(Validation, CatchesAWrongFrame) {
    const Frame frame;
    const std::vector<uint32_t> reference = replayed(recorded(frame));
    const struct {
        const char* fault;
        std::function<void(DrawCommand&, int)> alterDraw;
        std::function<void(const RenderTarget&)> alterFrame;
        const char* verdict;
    } cases[] = {
        {"one pixel one level off in blue", {}, [](const RenderTarget& t) { t.row(30)[40] ^= 0x01u; },
         "WRONG: 1 pixel differs, by up to 1 level"},
        {"one channel of one pixel half the scale off: green", {},
         [](const RenderTarget& t) { t.row(10)[10] ^= 0x00008000u; }, "WRONG: 1 pixel differs, by up to 128 levels"},
        {"one draw's texels filtered by the nearest texel instead of bilinearly",
         [](DrawCommand& c, int n) {
             if (n == 2) c.state.magFilter = c.state.minFilter = D3DTEXF_POINT;
         },
         {}, "WRONG: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Canvas canvas(width, height, 0);
        FaultyDevice device(canvas.target, c.alterDraw, c.alterFrame);
        frame.play(device);
        const FrameDifference d = compareFrames(reference, canvas.pixels);
        EXPECT_EQ(judge(d, true), Verdict::wrong);
        EXPECT_EQ(verdictText(d, true, "x.png").rfind(c.verdict, 0), 0u) << verdictText(d, true, "x.png");
        EXPECT_NE(verdictText(d, true, "x.png").find("difference image x.png"), std::string::npos);
    }
}

TEST(Validation, TheFastRasterizerIsIdenticalAtEveryThreadCount) {
    const Frame frame;
    const std::vector<uint32_t> reference = replayed(recorded(frame));
    for (int threads : {1, 2, 8}) {
        Canvas canvas(width, height, 0);
        frame.play(*fast::createFastRasterizer(canvas.target, threads));
        const FrameDifference d = compareFrames(reference, canvas.pixels);
        EXPECT_EQ(verdictText(d, true), "identical") << threads << " threads";
    }
}

// Frames of 10000 pixels with known differences, against both tolerances.
TEST(Validation, Verdicts) {
    const std::vector<uint32_t> reference(10000, 0xFF808080u);
    auto with = [&](int pixels, uint32_t value) {
        std::vector<uint32_t> device = reference;
        for (int i = 0; i < pixels; ++i) device[size_t(i) * 7] = value;
        return device;
    };
    const struct {
        const char* what;
        std::vector<uint32_t> device;
        bool exact;
        Verdict verdict;
        const char* text;
    } cases[] = {
        {"same bytes", reference, true, Verdict::identical, "identical"},
        {"alpha alone differs (never shown)", with(50, 0x00808080u), true, Verdict::identical, "identical"},
        {"one pixel, exact device", with(1, 0xFF808081u), true, Verdict::wrong,
         "WRONG: 1 pixel differs, by up to 1 level"},
        {"one pixel within 3, close device", with(1, 0xFF808083u), false, Verdict::close,
         "close: 100.00 % of pixels within 3 levels, none off by 16 or more"},
        {"one pixel off by 4, close device", with(1, 0xFF808084u), false, Verdict::close,
         "close: 99.99 % of pixels within 3 levels, none off by 16 or more"},
        {"200 pixels off by 4: 98 % within 3", with(200, 0xFF848080u), false, Verdict::close,
         "close: 98.00 % of pixels within 3 levels, none off by 16 or more"},
        {"201 pixels off by 4: under 98 %", with(201, 0xFF848080u), false, Verdict::wrong,
         "WRONG: 97.99 % of pixels within 3 levels, none off by 16 or more"},
        {"10 pixels off by 16: 0.1 %", with(10, 0xFF809080u), false, Verdict::close,
         "close: 99.90 % of pixels within 3 levels, 0.10 % off by 16 or more"},
        {"11 pixels off by 16", with(11, 0xFF809080u), false, Verdict::wrong,
         "WRONG: 99.89 % of pixels within 3 levels, 0.11 % off by 16 or more"},
        {"a frame of another size", std::vector<uint32_t>(9999, 0xFF808080u), true, Verdict::wrong,
         "WRONG: 1 pixel differs, by up to 255 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameDifference d = compareFrames(reference, c.device);
        EXPECT_EQ(judge(d, c.exact), c.verdict);
        EXPECT_EQ(verdictText(d, c.exact), c.text);
    }
}

TEST(Validation, DifferenceImageMarksTheDifferingPixels) {
    const std::vector<uint32_t> reference(4, 0xFF404040u);
    std::vector<uint32_t> device = reference;
    device[2] = 0xFF404041u;
    const std::vector<uint8_t> image = differenceImage(reference, device);
    ASSERT_EQ(image.size(), 16u);
    EXPECT_EQ(image[8], 136);  // red: half bright and 8 a level
    EXPECT_EQ(image[9], 0);
    EXPECT_EQ(image[0], image[1]);  // the others grey, dimmed
    EXPECT_EQ(image[0], 0x40 * 3 / 12);
    EXPECT_EQ(image[3], 255);
}

}  // namespace

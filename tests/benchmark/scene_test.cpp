// The benchmark scene in-process: the sprite table, the title and keys, what
// drawScene hands to the textures (recording stand-ins in the table) and what
// the device counts per frame after the real set-up on the headless window
// system with the null rasterizer.
#include "benchmark.h"
#include "shell.h"
#include "texture_atlas.h"
#include "texture_atlas_part.h"
#include "renderer.h"
#include "texture.h"

#include <gtest/gtest.h>
#include "device_control.h"
#include "options.h"
#include "present.h"
#include "window_control.h"

#include <boost/make_shared.hpp>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace scene;

const char* kStartTitle =
    "Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])";

struct Drawn {
    Texture* texture;
    float x, y, rotation, alpha, scale;
    uint32_t color;
    bool operator==(const Drawn&) const = default;
};

std::vector<Drawn> drawn;

// Stands in for a texture or an atlas part: records every draw.
class RecordingTexture : public Texture {
public:
    void draw(const Vector2& p, float rotation, float alpha, float scale, const Color& color) override {
        drawn.push_back({this, p.x, p.y, rotation, alpha, scale, color.toD3DColor()});
    }
};

std::string windowTitle() {
    char text[1000] = {};
    GetWindowTextA(mainWindow, text, sizeof text);
    return text;
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::mutablePlatformOptions().quiet = true;
        velmora::mutablePlatformOptions().device = velmora::DeviceKind::null;
        velmora::useHeadlessWindows();
        velmora::resetWindowSystem();
        velmora::resetDeviceControls();
        WNDCLASSA wc{};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = "Velmora";
        RegisterClassA(&wc);
        mainWindow = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                     CW_USEDEFAULT, 200, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mainWindow, nullptr);
        spritesCount = 1000;
        singleTexture = false;
        useTextureAtlas = false;
        scene::random = Random();
        drawn.clear();
    }
    void TearDown() override {
        tearDownBenchmark();
        globalRenderer.reset();
        EXPECT_EQ(velmora::liveDirect3DObjects(), 0);
        velmora::resetWindowSystem();
        mainWindow = nullptr;
    }

    // The table filled with ten recording textures, [i][0] and [i][1].
    std::array<std::array<RecordingTexture*, 2>, textureCount> useRecordingTextures() {
        std::array<std::array<RecordingTexture*, 2>, textureCount> out;
        for (int i = 0; i < textureCount; ++i)
            for (int c = 0; c < 2; ++c) {
                auto t = boost::make_shared<RecordingTexture>();
                out[i][c] = t.get();
                textures[i][c] = t;
            }
        return out;
    }
};

TEST_F(SceneTest, FirstTwoSpritesAsPrinted) {
    createSprites();
    struct Expected {
        float x, y, scale, rotation, alpha;
        int red, green, blue, textureIndex;
    };
    const Expected expected[] = {
        {583.22321f, 224.79155f, 1.7729429f, 3.3820837f, 0.79348701f, 2, 121, 36, 2},
        {161.25516f, 321.74442f, 1.8769817f, 2.0902975f, 0.47127536f, 71, 154, 113, 2},
    };
    for (int i = 0; i < 2; ++i) {
        const Sprite& s = sprites[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(i);
        // Each printed value names one float exactly.
        EXPECT_EQ(s.position.x, e.x);
        EXPECT_EQ(s.position.y, e.y);
        EXPECT_EQ(s.scale, e.scale);
        EXPECT_EQ(s.rotation, e.rotation);
        EXPECT_EQ(s.alpha, e.alpha);
        EXPECT_EQ(s.color.r, e.red);
        EXPECT_EQ(s.color.g, e.green);
        EXPECT_EQ(s.color.b, e.blue);
        EXPECT_EQ(s.color.a, 255);
        EXPECT_EQ(s.textureIndex, e.textureIndex);
    }
}

TEST_F(SceneTest, TextureIndexCountsOverTheWholeTable) {
    createSprites();
    int counts[textureCount] = {};
    for (int i = 0; i < maxSprites; ++i) {
        ASSERT_GE(sprites[i].textureIndex, 0);
        ASSERT_LT(sprites[i].textureIndex, textureCount);
        ++counts[sprites[i].textureIndex];
    }
    EXPECT_EQ(std::vector<int>(counts, counts + textureCount),
              (std::vector<int>{12799, 12809, 12798, 12797, 12797}));
}

TEST_F(SceneTest, TitleAfterKeys) {
    updateTitle();
    EXPECT_EQ(windowTitle(), kStartTitle);
    struct Step {
        char key;
        const char* title;
    };
    const Step steps[] = {
        {'s', "Velmora: singleTexture=true ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])"},
        {'a', "Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=1000 ([1]-[7])"},
        {'7', "Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])"},
        {'3', "Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=4000 ([1]-[7])"},
        {'s', "Velmora: singleTexture=false ([s]), useTextureAtlas=true ([a]), spritesCount=4000 ([1]-[7])"},
    };
    for (const Step& step : steps) {
        onKey(step.key);
        EXPECT_EQ(windowTitle(), step.title) << step.key;
    }
}

TEST_F(SceneTest, EveryCountKey) {
    const int counts[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000};
    for (int k = 6; k >= 0; --k) {
        onKey(static_cast<unsigned char>('1' + k));
        EXPECT_EQ(spritesCount, counts[k]);
    }
}

TEST_F(SceneTest, OtherCharactersChangeNothingButRewriteTheTitle) {
    const unsigned char others[] = {'S', 'A', '0', '8', 'x', ' ', '\r', 0xE1};
    for (unsigned char c : others) {
        SetWindowTextA(mainWindow, "something else");
        onKey(c);
        EXPECT_EQ(windowTitle(), kStartTitle) << int(c);
        EXPECT_EQ(spritesCount, 1000);
        EXPECT_FALSE(singleTexture);
        EXPECT_FALSE(useTextureAtlas);
    }
}

TEST_F(SceneTest, DrawSceneHandsEachSpriteToItsTextureInTableOrder) {
    createSprites();
    auto t = useRecordingTextures();
    drawScene();
    ASSERT_EQ(drawn.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        const Sprite& s = sprites[i];
        Drawn expected{t[s.textureIndex][0], s.position.x, s.position.y, s.rotation, s.alpha, s.scale,
                       s.color.toD3DColor()};
        ASSERT_EQ(drawn[i], expected) << i;
    }
}

TEST_F(SceneTest, SettingsSelectTheTableColumnAndRow) {
    createSprites();
    auto t = useRecordingTextures();
    // The first sprite of texture index 3.
    int withThree = 0;
    while (sprites[withThree].textureIndex != 3) ++withThree;
    ASSERT_LT(withThree, 1000);
    struct Case {
        bool single, atlas;
        int row, column;
    };
    const Case cases[] = {
        {false, true, 3, 1},  // the atlas part of texture 3
        {false, false, 3, 0},
        {true, false, 0, 0},
        {true, true, 0, 1},
    };
    for (const Case& c : cases) {
        singleTexture = c.single;
        useTextureAtlas = c.atlas;
        drawn.clear();
        drawScene();
        ASSERT_EQ(drawn.size(), 1000u);
        EXPECT_EQ(drawn[withThree].texture, t[c.row][c.column]) << c.single << c.atlas;
        // Only the texture changes: the sprite keeps its own properties.
        EXPECT_EQ(drawn[withThree].x, sprites[withThree].position.x);
        EXPECT_EQ(drawn[withThree].color, sprites[withThree].color.toD3DColor());
    }
}

TEST_F(SceneTest, SevenThenOneDrawsTheSameFirstThousand) {
    createSprites();
    useRecordingTextures();
    drawScene();
    std::vector<Drawn> first = drawn;
    drawn.clear();
    onKey('7');
    drawScene();
    ASSERT_EQ(drawn.size(), 64000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), drawn.begin()));
    EXPECT_EQ(drawn.back().x, sprites[63999].position.x);
    drawn.clear();
    onKey('1');
    drawScene();
    EXPECT_EQ(drawn, first);
}

// What the device counts in one frame of the real scene.
velmora::FrameStats renderOneFrame() {
    getRenderer()->renderFrame();
    return velmora::lastFrameStats();
}

// Draw calls with separate textures: one per run of equal texture indices.
int textureRuns(int count) {
    int runs = 1;
    for (int i = 1; i < count; ++i) runs += sprites[i].textureIndex != sprites[i - 1].textureIndex;
    return runs;
}

TEST_F(SceneTest, DrawCallsPerFrameCountedByTheDevice) {
    ASSERT_EQ(chdir(VELMORA_IMAGES), 0);
    ASSERT_TRUE(setUpBenchmark());
    ASSERT_FALSE(startupFailed());
    // The whole table is set: five textures and their parts of the atlas.
    for (int i = 0; i < textureCount; ++i) {
        ASSERT_TRUE(textures[i][0]);
        ASSERT_TRUE(textures[i][1]);
        auto part = boost::dynamic_pointer_cast<TextureAtlasPart>(textures[i][1]);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->getWidth(), 32);
    }
    // A quad per batch of 65535 indices is 6 indices: 10922 quads fill one.
    const int quadsPerBatch = 65535 / 6;
    struct Case {
        bool single, atlas;
        int sprites;
        int drawCalls;  // -1: one per run of equal texture indices
    };
    const Case cases[] = {
        {false, false, 1000, -1},
        {true, false, 1000, 1},
        {false, true, 1000, 1},
        {true, true, 1000, 1},
        {false, false, 64000, -1},
        {true, false, 64000, 64000 / quadsPerBatch + 1},
        {false, true, 64000, 64000 / quadsPerBatch + 1},
    };
    for (const Case& c : cases) {
        singleTexture = c.single;
        useTextureAtlas = c.atlas;
        spritesCount = c.sprites;
        renderOneFrame();  // the first frame after a change of settings
        velmora::FrameStats stats = renderOneFrame();
        int expected = c.drawCalls < 0 ? textureRuns(c.sprites) : c.drawCalls;
        SCOPED_TRACE(testing::Message() << c.single << c.atlas << c.sprites);
        EXPECT_EQ(int(stats.drawCalls), expected);
        EXPECT_EQ(int(stats.triangles), 2 * c.sprites);
    }
    // 1000 sprites from separate textures break the batch hundreds of times.
    EXPECT_GT(textureRuns(1000), 700);
}

TEST_F(SceneTest, TeardownReleasesTheTableAndTheAtlas) {
    ASSERT_EQ(chdir(VELMORA_IMAGES), 0);
    ASSERT_TRUE(setUpBenchmark());
    updateTitle();
    onKey('a');
    renderOneFrame();
    boost::weak_ptr<TextureAtlas> watchAtlas = atlas;
    boost::weak_ptr<Texture> watchPart = textures[2][1];
    boost::weak_ptr<Texture> watchTexture = textures[2][0];
    tearDownBenchmark();
    EXPECT_EQ(sprites, nullptr);
    EXPECT_FALSE(atlas);
    for (int i = 0; i < textureCount; ++i) {
        EXPECT_FALSE(textures[i][0]);
        EXPECT_FALSE(textures[i][1]);
    }
    EXPECT_TRUE(watchPart.expired());
    EXPECT_TRUE(watchTexture.expired());
    // The renderer may still hold the atlas texture it drew with last, but
    // not the atlas, which went with its last part.
    EXPECT_TRUE(watchAtlas.expired());
}

// The shipped sweep typed through onKey: every one of the 28 settings is
// reached, and each is held for at least 10 frames and 0.6 seconds (more than
// the frame meter's quarter second of settling) before the next key or the
// final close; the last key returns to the first setting, so that a repeated
// run measures the same settings again.
TEST_F(SceneTest, SweepScriptVisitsEverySettingLongEnoughAndEndsWhereItBegan) {
    std::ifstream in(VELMORA_SWEEP);
    ASSERT_TRUE(in) << VELMORA_SWEEP;
    updateTitle();
    std::set<std::string> visited;
    const std::string first = windowTitle();
    std::string current = first;
    int frames = 0;
    double seconds = 0;
    bool closed = false;
    auto leave = [&] {
        EXPECT_GE(frames, 10) << current;
        EXPECT_GE(seconds, 0.6) << current;
        EXPECT_TRUE(visited.insert(current).second) << "visited twice: " << current;
    };
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb >> argument;
        if (verb.empty() || verb[0] == '#') continue;
        ASSERT_FALSE(closed) << "after close: " << line;
        if (verb == "frames") {
            frames += std::stoi(argument);
        } else if (verb == "wait") {
            seconds += std::stod(argument);
        } else if (verb == "key") {
            ASSERT_EQ(argument.size(), 1u) << line;
            leave();
            onKey(static_cast<unsigned char>(argument[0]));
            current = windowTitle();
            frames = 0;
            seconds = 0;
        } else {
            ASSERT_EQ(verb, "close") << line;
            EXPECT_EQ(current, first);
            EXPECT_EQ(frames, 0);
            closed = true;
        }
    }
    EXPECT_TRUE(closed);
    std::set<std::string> all;
    for (bool single : {false, true})
        for (bool atlas : {false, true})
            for (int count : {1000, 2000, 4000, 8000, 16000, 32000, 64000}) {
                char title[200];
                std::snprintf(title, sizeof title,
                              "Velmora: singleTexture=%s ([s]), useTextureAtlas=%s ([a]), spritesCount=%i ([1]-[7])",
                              single ? "true" : "false", atlas ? "true" : "false", count);
                all.insert(title);
            }
    EXPECT_EQ(visited, all);
}

// The renderer's own getFps and the platform's frame times measure the same
// frames: over each of the renderer's two-second windows, the rate from the
// Present times the window system was handed agrees with getFps within 2 %.
TEST_F(SceneTest, RendererFpsAgreesWithThePlatformsPresentTimes) {
    ASSERT_EQ(chdir(VELMORA_IMAGES), 0);
    ASSERT_TRUE(setUpBenchmark());
    updateTitle();
    std::vector<double> presents;  // the Present time of every frame
    std::vector<size_t> windowEnds;
    float fps = getRenderer()->getFps();
    for (int second = 0; windowEnds.size() < 3 && second < 20;) {
        renderOneFrame();
        velmora::deliverPendingFrames();
        presents.push_back(velmora::lastPresentedFrame().info.presentedAt);
        if (getRenderer()->getFps() != fps) {
            fps = getRenderer()->getFps();
            windowEnds.push_back(presents.size() - 1);
            if (windowEnds.size() >= 2) {
                const size_t first = windowEnds[windowEnds.size() - 2], last = windowEnds.back();
                const double platform = double(last - first) / (presents[last] - presents[first]);
                EXPECT_NEAR(fps, platform, 0.02 * platform) << "frames " << first << " to " << last;
            }
        }
        second = int(presents.back() - presents.front());
    }
    EXPECT_EQ(windowEnds.size(), 3u) << "the renderer updated its rate " << windowEnds.size() << " times";
}

}  // namespace

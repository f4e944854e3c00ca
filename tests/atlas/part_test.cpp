// The atlas part: its size, the quads it draws from the atlas texture, and its
// lifetime as the owner of the atlas, the frame and the inserted texture.
#include <gtest/gtest.h>

#include "atlas_fixture.h"
#include "atlas_invariants.h"
#include "renderer.h"

namespace {

class PartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ensureRenderer());
        renderer = getRenderer();
        renderer->beginFrame();
    }
    void TearDown() override {
        renderer->endFrame();
        // The renderer keeps the last texture selected; let it go so that atlases
        // die with their parts.
        renderer->setTexture({});
    }

    RendererData& batch() { return *renderer->getData(); }

    boost::shared_ptr<Renderer> renderer;
};

struct Corner {
    float x, y, u, v;
};

struct QuadCase {
    const char* name;
    bool sized;  // drawSized with width and height, else draw with scale
    float rotation, alpha, scaleOrWidth, height;
    Corner corners[4];
    uint8_t alphaByte;
};

class PartQuad : public PartTest, public ::testing::WithParamInterface<QuadCase> {};

// The part at level-5 key 1 of a 128 atlas has corners (0.25, 0), (0.5, 0),
// (0.5, 0.25), (0.25, 0.25); every quad at (100, 50) shows exactly them.
TEST_P(PartQuad, DrawsTheFrameRegionOfTheAtlasTexture) {
    const QuadCase& c = GetParam();
    auto atlas = createTextureAtlas(128);
    auto first = atlas->insert(patternTexture(32, 32, 1));
    auto part = atlas->insert(patternTexture(32, 32, 2));
    ASSERT_EQ(frameOf(part)->key, 1);

    const Color tint(10, 20, 30, 0);
    if (c.sized) {
        part->drawSized(Vector2(100, 50), c.rotation, c.alpha, c.scaleOrWidth, c.height, tint);
    } else {
        part->draw(Vector2(100, 50), c.rotation, c.alpha, c.scaleOrWidth, tint);
    }
    EXPECT_EQ(batch().currentTexture, atlas->texture);
    ASSERT_EQ(batch().batchVertexCount, 4);
    ASSERT_EQ(batch().batchIndexCount, 6);
    for (int i = 0; i < 4; ++i) {
        const Vertex& vertex = batch().batchVertices[i];
        EXPECT_FLOAT_EQ(vertex.x, c.corners[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(vertex.y, c.corners[i].y) << "vertex " << i;
        EXPECT_EQ(vertex.z, 0.0f);
        EXPECT_EQ(vertex.u, c.corners[i].u) << "vertex " << i;
        EXPECT_EQ(vertex.v, c.corners[i].v) << "vertex " << i;
        EXPECT_EQ(vertex.diffuse.r, 10);
        EXPECT_EQ(vertex.diffuse.g, 20);
        EXPECT_EQ(vertex.diffuse.b, 30);
        EXPECT_EQ(vertex.diffuse.a, c.alphaByte);
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(batch().batchIndices[i], indices[i]);
    }
    // The part reports the inserted texture's size, not the quad's.
    EXPECT_EQ(part->getWidth(), 32);
    EXPECT_EQ(part->getHeight(), 32);
}

// Positions at rotation 0 are exact; the rotated case allows the float rounding
// of EXPECT_FLOAT_EQ (4 ulps), since sine and cosine come from the C library.
INSTANTIATE_TEST_SUITE_P(
    Quads, PartQuad,
    ::testing::Values(
        QuadCase{"DrawAtScale1IsTheFrameSize", false, 0, 1, 1, 0,
                 {{84.5f, 34.5f, 0.25f, 0}, {116.5f, 34.5f, 0.5f, 0}, {116.5f, 66.5f, 0.5f, 0.25f},
                  {84.5f, 66.5f, 0.25f, 0.25f}},
                 255},
        QuadCase{"DrawAtScale2", false, 0, 0.5f, 2, 0,
                 {{68.5f, 18.5f, 0.25f, 0}, {132.5f, 18.5f, 0.5f, 0}, {132.5f, 82.5f, 0.5f, 0.25f},
                  {68.5f, 82.5f, 0.25f, 0.25f}},
                 127},
        QuadCase{"DrawSizedStretches", true, 0, 1, 64, 16,
                 {{68.5f, 42.5f, 0.25f, 0}, {132.5f, 42.5f, 0.5f, 0}, {132.5f, 58.5f, 0.5f, 0.25f},
                  {68.5f, 58.5f, 0.25f, 0.25f}},
                 255},
        QuadCase{"DrawSizedRotated", true, 0.5f, 0.999f, 64, 32,
                 {{80.0881653f, 21.1170616f, 0.25f, 0}, {136.253448f, 51.8002968f, 0.5f, 0},
                  {120.911835f, 79.8829346f, 0.5f, 0.25f}, {64.7465515f, 49.1997032f, 0.25f, 0.25f}},
                 254}),
    [](const testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.name); });

TEST_F(PartTest, PartSmallerThanItsFrameDrawsTheWholeFrame) {
    auto atlas = createTextureAtlas(128);
    auto part = atlas->insert(boost::shared_ptr<Texture>(new SizedTexture(20, 30)));
    EXPECT_EQ(part->getWidth(), 20);
    EXPECT_EQ(part->getHeight(), 30);
    part->draw(Vector2(0, 0), 0, 1, 1, Color(255, 255, 255, 255));
    ASSERT_EQ(batch().batchVertexCount, 4);
    EXPECT_EQ(batch().batchVertices[0].x, -15.5f);
    EXPECT_EQ(batch().batchVertices[2].x, 16.5f);
    EXPECT_EQ(batch().batchVertices[0].y, -15.5f);
    EXPECT_EQ(batch().batchVertices[2].y, 16.5f);
}

TEST_F(PartTest, PartsOfOneAtlasBatchWithoutAFlush) {
    auto atlas = createTextureAtlas(128);
    auto a = atlas->insert(patternTexture(32, 32, 1));
    auto b = atlas->insert(patternTexture(64, 64, 2));
    a->draw(Vector2(10, 10), 0, 1, 1, Color(255, 255, 255, 255));
    b->draw(Vector2(90, 90), 0, 1, 1, Color(255, 255, 255, 255));
    EXPECT_EQ(batch().batchVertexCount, 8);
    EXPECT_EQ(batch().batchIndexCount, 12);
    const uint16_t indices[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(batch().batchIndices[i], indices[i]);
    }
    // Each quad carries its own part's corners.
    EXPECT_EQ(batch().batchVertices[2].u, 0.25f);
    EXPECT_EQ(batch().batchVertices[6].u, 1.0f);
    EXPECT_EQ(batch().batchVertices[4].u, 0.5f);

    // Another texture object does break the batch.
    auto other = createTexture(4, 4);
    other->draw(Vector2(0, 0), 0, 1, 1, Color(255, 255, 255, 255));
    EXPECT_EQ(batch().batchVertexCount, 4);
}

TEST_F(PartTest, DrawAtlasShowsTheWholeTextureOnePixelPerTexel) {
    auto atlas = createTextureAtlas(64);
    atlas->drawAtlas(100, 50);
    EXPECT_EQ(batch().currentTexture, atlas->texture);
    ASSERT_EQ(batch().batchVertexCount, 4);
    EXPECT_EQ(batch().batchVertices[0].x, 68.5f);
    EXPECT_EQ(batch().batchVertices[0].y, 18.5f);
    EXPECT_EQ(batch().batchVertices[2].x, 132.5f);
    EXPECT_EQ(batch().batchVertices[2].y, 82.5f);
    EXPECT_EQ(batch().batchVertices[2].u, 1.0f);
    EXPECT_EQ(batch().batchVertices[0].diffuse.toD3DColor(), 0xFFFFFFFFu);
}

// After the last part goes, nothing of the atlas is left: not the atlas, nor
// any frame, nor any inserted texture.
TEST_F(PartTest, LastPartTakesTheAtlasFramesAndSourcesWithIt) {
    auto atlas = createTextureAtlas(128);
    std::vector<boost::shared_ptr<Texture>> parts;
    std::vector<boost::weak_ptr<Texture>> sources;
    const int sizes[][2] = {{32, 32}, {8, 2}, {64, 64}, {1, 1}, {16, 32}, {32, 32}};
    for (const auto& size : sizes) {
        auto source = patternTexture(size[0], size[1], uint32_t(sources.size()));
        sources.push_back(source);
        parts.push_back(atlas->insert(source));
        ASSERT_TRUE(parts.back());
    }
    // Every frame of the tree at its fullest.
    std::vector<boost::weak_ptr<TextureAtlasFrame>> frames;
    std::vector<boost::shared_ptr<TextureAtlasFrame>> pending{atlas->root};
    while (!pending.empty()) {
        auto frame = pending.back();
        pending.pop_back();
        frames.push_back(frame);
        for (const auto& child : frame->children) {
            if (child) {
                pending.push_back(child);
            }
        }
    }
    EXPECT_GT(frames.size(), 20u);
    // Drawing leaves the atlas texture selected in the renderer; drop that too.
    parts[0]->draw(Vector2(0, 0), 0, 1, 1, Color(255, 255, 255, 255));
    renderer->endFrame();
    renderer->setTexture({});
    renderer->beginFrame();

    boost::weak_ptr<TextureAtlas> watchedAtlas = atlas;
    boost::weak_ptr<Texture> watchedAtlasTexture = atlas->texture;
    atlas.reset();
    const size_t order[] = {2, 0, 5, 3, 1, 4};
    for (size_t i : order) {
        EXPECT_FALSE(watchedAtlas.expired()) << "the atlas went before its last part";
        parts[i].reset();
        EXPECT_TRUE(sources[i].expired()) << "source " << i << " outlived its part";
    }
    EXPECT_TRUE(watchedAtlas.expired());
    EXPECT_TRUE(watchedAtlasTexture.expired());
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame.expired());
    }
}

}  // namespace

// Compaction: textures move from high-key frames into free low-key frames of
// their level, emptied subtrees merge, and moved parts draw from the new place.
#include <gtest/gtest.h>

#include "atlas_fixture.h"
#include "atlas_invariants.h"
#include "renderer.h"

namespace {

class CompactTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ensureRenderer());
        atlas = createTextureAtlas(128);
        fillTexels(atlas->texture, 0);
    }

    // count 32 x 32 textures, which take level-5 keys 0 to count - 1; texture i
    // has pattern id i.
    void insert32(int count) {
        for (int i = 0; i < count; ++i) {
            parts.push_back(atlas->insert(patternTexture(32, 32, uint32_t(i))));
            ASSERT_EQ(frameOf(parts.back())->key, i);
        }
    }

    // Every live part's texels sit at its frame's place, and every other texel is 0.
    void expectTexelsMatchParts() {
        std::vector<uint32_t> expected(size_t(atlas->size) * atlas->size, 0);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i]) {
                continue;
            }
            auto frame = frameOf(parts[i]);
            const int left = frame->centerX - 16;
            const int top = frame->centerY - 16;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    expected[size_t(top + y) * atlas->size + left + x] = patternTexel(uint32_t(i), x, y);
                }
            }
        }
        EXPECT_EQ(readTexels(atlas->texture), expected);
    }

    boost::shared_ptr<TextureAtlas> atlas;
    std::vector<boost::shared_ptr<Texture>> parts;
};

TEST_F(CompactTest, MovesTheLastTextureIntoTheFirstHoleAndMerges) {
    insert32(5);
    parts[0].reset();
    auto moving = frameOf(parts[4]);
    ASSERT_EQ(moving->centerX, 80);

    EXPECT_EQ(atlas->compact(1), 1);
    // Same frame object, new place.
    EXPECT_EQ(frameOf(parts[4]), moving);
    EXPECT_EQ(moving->key, 0);
    EXPECT_EQ(moving->level, 5);
    EXPECT_EQ(moving->centerX, 16);
    EXPECT_EQ(moving->centerY, 16);
    EXPECT_EQ(moving->corners[2].x, 0.25f);
    EXPECT_EQ(moving->parent, atlas->root->children[0]);
    EXPECT_EQ(atlas->root->children[0]->children[0], moving);
    EXPECT_EQ(parts[4]->getWidth(), 32);
    EXPECT_EQ(parts[4]->getHeight(), 32);
    // Level-6 key 1 lost its last texture and merged.
    EXPECT_EQ(keysOf(atlas->freeFrames[6]), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(atlas->freeFrames[5].empty());
    EXPECT_EQ(keysOf(atlas->usedFrames[5]), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_FALSE(atlas->root->children[1]->children[0]);
    EXPECT_EQ(atlas->root->usedChildren, 1);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    // Texture 4 now at (0, 0), and (64, 0) to (95, 31) zero.
    expectTexelsMatchParts();

    EXPECT_EQ(atlas->compact(1), 0);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
}

TEST_F(CompactTest, MovedPartDrawsFromItsNewPlace) {
    insert32(5);
    parts[0].reset();
    ASSERT_EQ(atlas->compact(1), 1);
    auto renderer = getRenderer();
    renderer->beginFrame();
    parts[4]->draw(Vector2(100, 50), 0, 1, 1, Color(255, 255, 255, 255));
    RendererData& batch = *renderer->getData();
    ASSERT_EQ(batch.batchVertexCount, 4);
    const float uv[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(batch.batchVertices[i].u, uv[i][0]);
        EXPECT_EQ(batch.batchVertices[i].v, uv[i][1]);
    }
    renderer->endFrame();
    renderer->setTexture({});
}

TEST_F(CompactTest, NoLimitChangesNothing) {
    insert32(5);
    parts[0].reset();
    const auto sets = setsOf(*atlas);
    const auto texels = readTexels(atlas->texture);
    EXPECT_EQ(atlas->compact(0), 0);
    EXPECT_EQ(setsOf(*atlas), sets);
    EXPECT_EQ(readTexels(atlas->texture), texels);
}

TEST_F(CompactTest, SiblingsDoNotMove) {
    insert32(4);
    parts[0].reset();
    const auto sets = setsOf(*atlas);
    EXPECT_EQ(atlas->compact(-1), 0);
    EXPECT_EQ(setsOf(*atlas), sets);
    expectTexelsMatchParts();
}

TEST_F(CompactTest, FreeFrameAfterTheUsedOneDoesNotMove) {
    insert32(5);
    parts[1].reset();
    parts[2].reset();
    parts[3].reset();
    parts[0].reset();
    // Level-6 key 0 merged; only key 4 is left, with free frames 5 to 7 beside it.
    ASSERT_EQ(keysOf(atlas->freeFrames[5]), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(atlas->compact(-1), 0);
    EXPECT_EQ(frameOf(parts[4])->key, 4);
}

struct LimitCase {
    int maxMoves;
    int moves;
};

class CompactLimit : public CompactTest, public ::testing::WithParamInterface<LimitCase> {};

// A full atlas of sixteen 32 x 32 textures with holes at keys 0, 1, 2 and 5:
// 15, 14, 13 and 12 move into them, in that order, and level-6 key 3 merges.
TEST_P(CompactLimit, StopsAtTheLimitOrWhenNoPairQualifies) {
    insert32(16);
    for (int hole : {0, 1, 2, 5}) {
        parts[hole].reset();
    }
    EXPECT_EQ(atlas->compact(GetParam().maxMoves), GetParam().moves);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    expectTexelsMatchParts();
    const int holes[] = {0, 1, 2, 5};
    for (int i = 0; i < GetParam().moves; ++i) {
        EXPECT_EQ(frameOf(parts[15 - i])->key, holes[i]);
    }
    if (GetParam().moves == 4) {
        EXPECT_EQ(keysOf(atlas->freeFrames[6]), (std::vector<int>{3}));
        EXPECT_TRUE(atlas->freeFrames[5].empty());
        EXPECT_EQ(atlas->compact(-1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, CompactLimit,
                         ::testing::Values(LimitCase{1, 1}, LimitCase{3, 3}, LimitCase{4, 4}, LimitCase{-1, 4},
                                           LimitCase{100, 4}));

// Five 16 x 16 (level-4 keys 0 to 4, key 4 under level-5 key 1), then three
// 32 x 32 (level-5 keys 2, 3 and 4, key 4 under level-6 key 1). With level-4
// key 0 and level-5 key 2 released, one call moves at level 4 (4 into 0, which
// merges level-5 key 1) and then at level 5 (4 into the now free 1, which
// merges level-6 key 1), lowest level first.
TEST_F(CompactTest, MovesAtEachLevelInOneCall) {
    std::vector<boost::shared_ptr<Texture>> small, large;
    for (int i = 0; i < 5; ++i) {
        small.push_back(atlas->insert(patternTexture(16, 16, uint32_t(i))));
    }
    for (int i = 0; i < 3; ++i) {
        large.push_back(atlas->insert(patternTexture(32, 32, uint32_t(10 + i))));
    }
    ASSERT_EQ(frameOf(small[4])->key, 4);
    ASSERT_EQ(frameOf(large[2])->key, 4);
    small[0].reset();
    large[0].reset();

    EXPECT_EQ(atlas->compact(-1), 2);
    EXPECT_EQ(frameOf(small[4])->key, 0);
    EXPECT_EQ(frameOf(large[2])->key, 1);
    EXPECT_EQ(frameOf(large[1])->key, 3);
    EXPECT_TRUE(atlas->freeFrames[4].empty());
    EXPECT_EQ(keysOf(atlas->freeFrames[5]), (std::vector<int>{2}));
    EXPECT_EQ(keysOf(atlas->freeFrames[6]), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");

    const auto texels = readTexels(atlas->texture);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(texels[y * 128 + x], patternTexel(4, x, y));
        }
    }
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(texels[y * 128 + 32 + x], patternTexel(12, x, y));
            ASSERT_EQ(texels[y * 128 + 64 + x], 0u);  // large[2]'s old place
        }
    }
}

}  // namespace

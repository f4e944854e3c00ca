// The allocator: atlas sizes, where insertions land (bookkeeping and texels),
// insertions that do not fit, and release merging back to the root.
#include <gtest/gtest.h>

#include "atlas_fixture.h"
#include "atlas_invariants.h"

namespace {

// Drives whole atlases by inserting textures and dropping the parts that come back, then compares
// the frame tree, the free and used sets and the texels read back with what is expected. The atlas
// is a quadtree in which a frame of level k is 2^k texels a side and splits into four of level k -
// 1. There is no release call: a frame is freed when the last reference to its part goes, so the
// tests hold parts in variables for as long as the space must stay taken. Filling the atlas with a
// known value beforehand exposes stray writes.
class AtlasTest : public ::testing::Test {
protected:
    // A fatal failure inside ensureRenderer counts as one of SetUp, and GoogleTest then skips the
    // test body, so no atlas is made without a renderer.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ensureRenderer()); }
};

// What is asked of createTextureAtlas and what comes out; rootLevel is the base-2 logarithm of
// size, as in 7 for 128.
struct SizeCase {
    int requested;
    int size;
    int rootLevel;
};

class AtlasSize : public AtlasTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AtlasSize, RoundsUpToAPowerOfTwoBetween2And2048) {
    auto atlas = createTextureAtlas(GetParam().requested);
    EXPECT_EQ(atlas->size, GetParam().size);
    EXPECT_EQ(atlas->rootLevel, GetParam().rootLevel);
    // The atlas keeps a weak pointer to itself, which has to lead back to the very object
    // returned.
    EXPECT_EQ(atlas->self.lock(), atlas);
    EXPECT_EQ(atlas->texture->getWidth(), GetParam().size);
    EXPECT_EQ(atlas->texture->getHeight(), GetParam().size);
    EXPECT_EQ(atlas->root->level, GetParam().rootLevel);
    EXPECT_TRUE(atlasIsEmpty(*atlas));
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
}

// Both limits and the rounding: 0 and 1 rise to 2, 128 stays, 129 goes up to 256, and 3000 is held
// at 2048.
INSTANTIATE_TEST_SUITE_P(Sizes, AtlasSize,
                         ::testing::Values(SizeCase{0, 2, 1}, SizeCase{1, 2, 1}, SizeCase{2, 2, 1},
                                           SizeCase{128, 128, 7}, SizeCase{129, 256, 8},
                                           SizeCase{3000, 2048, 11}));

// The root of level 7 splits into four frames of level 6, the first of these into four of level 5,
// and the texture takes key 0 there.
TEST_F(AtlasTest, First32x32SplitsDownFromTheRootAndLandsTopLeft) {
    auto atlas = createTextureAtlas(128);
    fillTexels(atlas->texture, 0x12345678);
    auto part = atlas->insert(patternTexture(32, 32, 1));
    ASSERT_TRUE(part);

    auto frame = frameOf(part);
    EXPECT_EQ(frame->level, 5);
    EXPECT_EQ(frame->key, 0);
    EXPECT_TRUE(frame->inUse);
    auto& root = atlas->root;
    EXPECT_TRUE(root->inUse);
    EXPECT_EQ(root->usedChildren, 1);
    EXPECT_TRUE(root->children[0]->inUse);
    EXPECT_EQ(root->children[0]->usedChildren, 1);
    EXPECT_EQ(root->children[0]->children[0], frame);
    EXPECT_EQ(frame->parent, root->children[0]);

    // Two entries per level, free keys before used ones. A split frame is in neither set although
    // its inUse is true: the root is missing from level 7 and key 0 from level 6.
    const std::vector<std::vector<int>> expectedSets = {
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {},  // levels 0 to 4
        {1, 2, 3}, {0},                          // level 5: free, used
        {1, 2, 3}, {},                           // level 6
        {}, {}};                                 // level 7
    EXPECT_EQ(setsOf(*atlas), expectedSets);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");

    const auto texels = readTexels(atlas->texture);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Inside the 32 x 32 corner the copy must be exact; everywhere else the fill value
            // must have survived.
            const uint32_t expected = x < 32 && y < 32 ? patternTexel(1, x, y) : 0x12345678u;
            ASSERT_EQ(texels[y * 128 + x], expected) << "texel (" << x << ", " << y << ")";
        }
    }
}

// A sequence of insertions into one empty atlas and where each lands: the level
// and key of its frame and the atlas texel of the texture's top-left texel. A
// level of 0 means the insertion returns empty.
struct Placement {
    int w, h;
    // The children of key k have keys 4k to 4k + 3, in the order top left, top right, bottom left,
    // bottom right. In an atlas of 128, key 1 of level 6 starts at (64, 0), its first child is key
    // 4 of level 5, and that one's first child is key 16 of level 4, all at the same corner.
    int level, key, x, y;
};

struct PlacementCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    int atlasSize;
    std::vector<Placement> placements;
};

class AtlasPlacement : public AtlasTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(AtlasPlacement, TakesTheLowestKeyOfTheSmallestLevelAndCopiesCentred) {
    const PlacementCase& c = GetParam();
    auto atlas = createTextureAtlas(c.atlasSize);
    const uint32_t background = 0xA5A5A5A5;
    fillTexels(atlas->texture, background);
    // A model of the whole atlas, updated by hand for each insertion that should succeed.
    std::vector<uint32_t> expected(size_t(atlas->size) * atlas->size, background);
    std::vector<boost::shared_ptr<Texture>> parts;
    for (size_t i = 0; i < c.placements.size(); ++i) {
        const Placement& p = c.placements[i];
        SCOPED_TRACE(testing::Message() << "insertion " << i);
        const auto before = setsOf(*atlas);
        auto part = atlas->insert(patternTexture(p.w, p.h, uint32_t(i)));
        // A refused insertion must leave the sets as they were; the model stays unchanged too, so
        // the final comparison also catches texels it wrote.
        if (p.level == 0) {
            EXPECT_FALSE(part);
            EXPECT_EQ(setsOf(*atlas), before);
            continue;
        }
        ASSERT_TRUE(part);
        EXPECT_EQ(part->getWidth(), p.w);
        EXPECT_EQ(part->getHeight(), p.h);
        EXPECT_EQ(frameOf(part)->level, p.level);
        EXPECT_EQ(frameOf(part)->key, p.key);
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                expected[size_t(p.y + y) * atlas->size + p.x + x] = patternTexel(uint32_t(i), x, y);
            }
        }
        EXPECT_EQ(checkAtlasInvariants(*atlas), "");
        // Held to the end of the test, since dropping a part would free its frame for the next
        // insertion and clear its texels.
        parts.push_back(part);
    }
    // Compared once after the last insertion, so a later copy that overwrites an earlier one, or
    // spills into the margin around a centred texture, shows up.
    EXPECT_EQ(readTexels(atlas->texture), expected);
}

// The longer side picks the level and the rest is margin: 4 x 16 takes a frame of 16 and starts at
// x = (16 - 4) / 2 = 6. In the last case the first 16 x 16 splits key 1 of level 6 and then key 4
// of level 5; the 32 x 32 takes key 5, and the second 16 x 16 takes key 17 beside the first,
// leaving two 64-texel frames whole.
INSTANTIATE_TEST_SUITE_P(
    Insertions, AtlasPlacement,
    ::testing::Values(
        PlacementCase{"ThenSecond32AndA64", 128, {{32, 32, 5, 0, 0, 0}, {32, 32, 5, 1, 32, 0}, {64, 64, 6, 1, 64, 0}}},
        // The smallest frame is level 1; an odd size puts the extra texel right and below.
        PlacementCase{"OneTexelAtTheBottomRightOfALevel1Frame", 128, {{1, 1, 1, 0, 1, 1}}},
        PlacementCase{"NonSquareCentredInItsFrame", 128, {{4, 16, 4, 0, 6, 0}, {16, 2, 4, 1, 16, 7}}},
        PlacementCase{"FiveOf64", 128,
                      {{64, 64, 6, 0, 0, 0}, {64, 64, 6, 1, 64, 0}, {64, 64, 6, 2, 0, 64}, {64, 64, 6, 3, 64, 64},
                       {64, 64, 0, 0, 0, 0}}},
        PlacementCase{"WholeAtlasThenNothingFits", 128, {{128, 128, 7, 0, 0, 0}, {2, 2, 0, 0, 0, 0}}},
        PlacementCase{"LargerThanTheAtlas", 128, {{256, 1, 0, 0, 0, 0}, {1, 256, 0, 0, 0, 0}}},
        PlacementCase{"SmallestAtlas", 2, {{2, 2, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
        // A large free frame stays whole while a smaller one can be split.
        PlacementCase{"SmallFillsHolesFirst", 128,
                      {{64, 64, 6, 0, 0, 0}, {16, 16, 4, 16, 64, 0}, {32, 32, 5, 5, 96, 0}, {16, 16, 4, 17, 80, 0}}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(AtlasTest, FailedInsertionChangesNeitherTreeNorTexels) {
    auto atlas = createTextureAtlas(128);
    fillTexels(atlas->texture, 0x5A5A5A5A);
    auto a = atlas->insert(patternTexture(64, 64, 1));
    // A height of 128 needs the root itself, which the first insertion has already split, so three
    // free quarters do not help.
    auto b = atlas->insert(patternTexture(64, 128, 2));
    ASSERT_TRUE(a);
    EXPECT_FALSE(b);
    const auto sets = setsOf(*atlas);
    const auto texels = readTexels(atlas->texture);
    const int rootUsed = atlas->root->usedChildren;
    EXPECT_FALSE(atlas->insert(patternTexture(128, 128, 3)));
    EXPECT_FALSE(atlas->insert(patternTexture(256, 2, 4)));
    EXPECT_EQ(setsOf(*atlas), sets);
    EXPECT_EQ(readTexels(atlas->texture), texels);
    EXPECT_EQ(atlas->root->usedChildren, rootUsed);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
}

// A copy that cannot lock (the atlas texture or the image held locked) gives
// no part, and the tree and the texels stay as they were.
TEST_F(AtlasTest, InsertionThatCannotCopyGivesNothingAndChangesNothing) {
    for (const bool lockAtlas : {true, false}) {
        SCOPED_TRACE(lockAtlas ? "atlas locked" : "image locked");
        auto atlas = createTextureAtlas(128);
        fillTexels(atlas->texture, 0x5A5A5A5A);
        // With key 0 of level 5 taken, a 16 x 16 image needs another level-5 frame split, so
        // unchanged sets show that no split is left behind.
        auto kept = atlas->insert(patternTexture(32, 32, 1));
        ASSERT_TRUE(kept);
        const auto sets = setsOf(*atlas);
        const auto texels = readTexels(atlas->texture);
        auto image = patternTexture(16, 16, 2);
        IDirect3DTexture9* locked = (lockAtlas ? atlas->texture : image)->getD3DTexture();
        D3DLOCKED_RECT rect;
        // Direct3D refuses a second lock of a level that is already locked, which is how the copy
        // is made to fail.
        ASSERT_EQ(locked->LockRect(0, &rect, nullptr, 0), D3D_OK);
        EXPECT_FALSE(atlas->insert(image));
        locked->UnlockRect(0);
        EXPECT_EQ(setsOf(*atlas), sets);
        EXPECT_EQ(readTexels(atlas->texture), texels);
        EXPECT_EQ(checkAtlasInvariants(*atlas), "");
        EXPECT_TRUE(atlas->insert(image)) << "the atlas still takes the image once it can copy";
    }
}

TEST_F(AtlasTest, SameTextureTwiceGivesTwoPartsAndTwoCopies) {
    auto atlas = createTextureAtlas(64);
    fillTexels(atlas->texture, 0);
    auto source = patternTexture(16, 16, 7);
    auto first = atlas->insert(source);
    auto second = atlas->insert(source);
    ASSERT_TRUE(first && second);
    // Inserting does not look for an earlier copy of the same texture: each call gives a part and
    // frame of its own, and both frames refer to the one source.
    EXPECT_NE(first, second);
    EXPECT_NE(frameOf(first), frameOf(second));
    EXPECT_EQ(frameOf(first)->texture, source);
    EXPECT_EQ(frameOf(second)->texture, source);
    const auto texels = readTexels(atlas->texture);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(texels[y * 64 + x], patternTexel(7, x, y));
            // The second copy is in key 1 of level 4, 16 texels to the right of the first.
            ASSERT_EQ(texels[y * 64 + 16 + x], patternTexel(7, x, y));
        }
    }
}

TEST_F(AtlasTest, OddSizedTextureIsCentredAndClearedExactly) {
    auto atlas = createTextureAtlas(128);
    auto part = atlas->insert(boost::shared_ptr<Texture>(new SizedTexture(20, 30)));
    ASSERT_TRUE(part);
    auto frame = frameOf(part);
    EXPECT_EQ(frame->level, 5);
    EXPECT_EQ(frame->key, 0);
    EXPECT_EQ(part->getWidth(), 20);
    EXPECT_EQ(part->getHeight(), 30);

    // Filled after the insertion, so the zeros found below can only come from the release.
    fillTexels(atlas->texture, 0xFFFFFFFF);
    part.reset();
    const auto texels = readTexels(atlas->texture);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The 20 x 30 texture sits in a frame of 32 with margins of (32 - 20) / 2 = 6 and (32
            // - 30) / 2 = 1. Release clears that rectangle, not the whole frame.
            const bool cleared = x >= 6 && x < 26 && y >= 1 && y < 31;
            ASSERT_EQ(texels[y * 128 + x], cleared ? 0u : 0xFFFFFFFFu) << "texel (" << x << ", " << y << ")";
        }
    }
}

TEST_F(AtlasTest, ReleasingTheOnlyPartZeroesItAndMergesBackToTheRoot) {
    auto atlas = createTextureAtlas(128);
    fillTexels(atlas->texture, 0x11111111);
    auto source = patternTexture(32, 32, 3);
    boost::weak_ptr<Texture> watched = source;
    auto part = atlas->insert(source);
    // From here the frame is the only holder, so the weak pointer tells when the frame lets go of
    // its source.
    source.reset();
    ASSERT_TRUE(part);
    EXPECT_FALSE(watched.expired());  // the frame holds the source

    // Held weakly, because a strong reference would keep the child alive and hide whether merging
    // destroys it.
    boost::weak_ptr<TextureAtlasFrame> level6 = atlas->root->children[0];
    part.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(level6.expired());
    EXPECT_TRUE(atlasIsEmpty(*atlas));
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    const auto texels = readTexels(atlas->texture);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ(texels[y * 128 + x], x < 32 && y < 32 ? 0u : 0x11111111u);
        }
    }
}

TEST_F(AtlasTest, ReleaseFreesTheFrameWhileSiblingsStayInUse) {
    auto atlas = createTextureAtlas(128);
    auto a = atlas->insert(patternTexture(32, 32, 1));
    auto b = atlas->insert(patternTexture(32, 32, 2));
    auto c = atlas->insert(patternTexture(64, 64, 3));
    // Keys 0 and 1 of level 5 share a parent; with key 0 still in use the four siblings cannot
    // merge, so key 1 just joins the free set.
    b.reset();
    EXPECT_EQ(keysOf(atlas->freeFrames[5]), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(atlas->root->children[0]->usedChildren, 1);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    // The last used child goes, so the four level-5 frames fold into key 0 of level 6. Merging
    // stops there, as the root still has one used child.
    a.reset();
    // Level-6 key 0 merged; key 1 still holds the 64 x 64 texture.
    EXPECT_TRUE(atlas->freeFrames[5].empty());
    EXPECT_EQ(keysOf(atlas->freeFrames[6]), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(keysOf(atlas->usedFrames[6]), (std::vector<int>{1}));
    EXPECT_EQ(atlas->root->usedChildren, 1);
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    // With no used child left under the root, the remaining level-6 frames merge as well.
    c.reset();
    EXPECT_TRUE(atlasIsEmpty(*atlas));
}

TEST_F(AtlasTest, InsertByFileNameOfAMissingFileReturnsEmpty) {
    auto atlas = createTextureAtlas(128);
    // The overload that takes a file name reports a failed load by an empty part, and no frame
    // stays taken.
    EXPECT_FALSE(atlas->insert("no-such-image.png"));
    EXPECT_TRUE(atlasIsEmpty(*atlas));
}

}  // namespace

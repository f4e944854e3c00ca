// The frame record: centre, corners, level and key from the edges and parent,
// and the two key orders.
#include <set>

#include <gtest/gtest.h>

#include "texture_atlas_frame.h"

namespace {

struct FrameCase {
    float left, right, top, bottom;
    int level, size, index;
    int parentKey;  // -1: no parent
    int centerX, centerY, key;
};

class FrameConstruction : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameConstruction, DerivesCentreCornersAndKey) {
    const FrameCase& c = GetParam();
    boost::shared_ptr<TextureAtlasFrame> parent;
    if (c.parentKey >= 0) {
        parent = createTextureAtlasFrame(0, 1, 0, 1, c.level + 1, c.size, 0, {});
        parent->key = c.parentKey;
    }
    auto frame = createTextureAtlasFrame(c.left, c.right, c.top, c.bottom, c.level, c.size, c.index, parent);
    EXPECT_EQ(frame->parent, parent);
    EXPECT_EQ(frame->centerX, c.centerX);
    EXPECT_EQ(frame->centerY, c.centerY);
    EXPECT_EQ(frame->level, c.level);
    EXPECT_EQ(frame->key, c.key);
    const float expected[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frame->corners[i].x, expected[i][0]) << "corner " << i;
        EXPECT_EQ(frame->corners[i].y, expected[i][1]) << "corner " << i;
    }
    EXPECT_EQ(frame->usedChildren, 0);
    EXPECT_FALSE(frame->inUse);
    EXPECT_FALSE(frame->texture);
    for (const auto& child : frame->children) {
        EXPECT_FALSE(child);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameConstruction,
    ::testing::Values(
        // The root of a 128 atlas.
        FrameCase{0, 1, 0, 1, 7, 128, 0, -1, 64, 64, 0},
        // Children 0, 1 and 2 of that root.
        FrameCase{0, 0.5f, 0, 0.5f, 6, 128, 0, 0, 32, 32, 0}, FrameCase{0.5f, 1, 0, 0.5f, 6, 128, 1, 0, 96, 32, 1},
        FrameCase{0, 0.5f, 0.5f, 1, 6, 128, 2, 0, 32, 96, 2},
        // Child 3 of the root's child 1: base-4 digits 1, 3.
        FrameCase{0.75f, 1, 0.25f, 0.5f, 5, 128, 3, 1, 112, 48, 7},
        // The smallest frame of the largest atlas: bottom-right level-1 frame.
        FrameCase{2046.0f / 2048, 1, 2046.0f / 2048, 1, 1, 2048, 3, 262143, 2047, 2047, 1048575}));

TEST(FrameOrder, ComparesKeysOnly) {
    auto a = createTextureAtlasFrame(0, 1, 0, 1, 3, 8, 3, {});
    auto b = createTextureAtlasFrame(0, 0.5f, 0, 0.5f, 3, 8, 5, {});
    auto sameKey = createTextureAtlasFrame(0.5f, 1, 0.5f, 1, 3, 8, 3, {});
    EXPECT_TRUE(TextureAtlasFrameOrder()(a, b));
    EXPECT_FALSE(TextureAtlasFrameOrder()(b, a));
    EXPECT_TRUE(TextureAtlasFrameRevOrder()(b, a));
    EXPECT_FALSE(TextureAtlasFrameRevOrder()(a, b));
    EXPECT_FALSE(TextureAtlasFrameOrder()(a, sameKey));
    EXPECT_FALSE(TextureAtlasFrameOrder()(sameKey, a));
    EXPECT_FALSE(TextureAtlasFrameRevOrder()(a, sameKey));
    EXPECT_FALSE(TextureAtlasFrameRevOrder()(sameKey, a));

    // A set treats equal keys as one element, whatever the frames' places.
    std::set<boost::shared_ptr<TextureAtlasFrame>, TextureAtlasFrameOrder> set{b, a};
    EXPECT_FALSE(set.insert(sameKey).second);
    EXPECT_EQ(*set.begin(), a);
    EXPECT_EQ(set.erase(sameKey), 1u);
    EXPECT_EQ(*set.begin(), b);
}

}  // namespace

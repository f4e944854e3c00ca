// Random sequences of insertions, releases and compactions (fixed seeds) on
// atlases of several sizes: after every step the bookkeeping matches the tree
// and the atlas texture holds exactly the live parts' texels; after everything
// is released the tree is the root alone.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "atlas_fixture.h"
#include "atlas_invariants.h"

namespace {

struct PropertyCase {
    int atlasSize;
    unsigned seed;
    int steps;
};

class AtlasProperty : public ::testing::TestWithParam<PropertyCase> {};

struct Live {
    boost::shared_ptr<Texture> part;
    uint32_t id;
    int w, h;
};

void expectTexelsMatch(const TextureAtlas& atlas, const std::vector<Live>& live) {
    std::vector<uint32_t> expected(size_t(atlas.size) * atlas.size, 0);
    for (const Live& l : live) {
        auto frame = frameOf(l.part);
        const int left = frame->centerX - l.w / 2;
        const int top = frame->centerY - l.h / 2;
        for (int y = 0; y < l.h; ++y) {
            for (int x = 0; x < l.w; ++x) {
                expected[size_t(top + y) * atlas.size + left + x] = patternTexel(l.id, x, y);
            }
        }
    }
    ASSERT_EQ(readTexels(atlas.texture), expected);
}

TEST_P(AtlasProperty, KeepsItsInvariantsAndEndsWithTheRootAlone) {
    ASSERT_NO_FATAL_FAILURE(ensureRenderer());
    const PropertyCase& c = GetParam();
    std::mt19937 random(c.seed);
    auto atlas = createTextureAtlas(c.atlasSize);
    fillTexels(atlas->texture, 0);

    // A pool of sources, so that one texture is sometimes inserted more than once.
    // Most are at most a quarter of the atlas on a side, so that many fit and
    // holes form; a few reach twice the atlas and cannot fit at all.
    std::vector<Live> sources;
    for (uint32_t id = 0; id < 24; ++id) {
        const int maxShift = id % 8 == 7 ? atlas->rootLevel + 1 : std::max(atlas->rootLevel - 2, 0);
        const int w = 1 << std::uniform_int_distribution<int>(0, maxShift)(random);
        const int h = 1 << std::uniform_int_distribution<int>(0, maxShift)(random);
        sources.push_back({patternTexture(w, h, id), id, w, h});
    }

    std::vector<Live> live;
    int inserted = 0;
    int moved = 0;
    for (int step = 0; step < c.steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        if (action < 5) {
            const Live& source = sources[std::uniform_int_distribution<size_t>(0, sources.size() - 1)(random)];
            const auto sets = setsOf(*atlas);
            auto part = atlas->insert(source.part);
            if (part) {
                live.push_back({part, source.id, source.w, source.h});
                ++inserted;
            } else {
                ASSERT_EQ(setsOf(*atlas), sets) << "a failed insertion changed the atlas";
            }
        } else if (action < 9) {
            if (!live.empty()) {
                const size_t i = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
                live.erase(live.begin() + long(i));
            }
        } else {
            const int limit = std::uniform_int_distribution<int>(-1, 3)(random);
            const int moves = atlas->compact(limit);
            ASSERT_TRUE(limit < 0 || moves <= limit);
            moved += moves;
        }
        ASSERT_EQ(checkAtlasInvariants(*atlas), "");
        expectTexelsMatch(*atlas, live);
    }
    // The sequences must exercise what they claim to. An atlas of 2 has a
    // single frame, so nothing in it can ever move.
    EXPECT_GT(inserted, c.steps / 10);
    if (atlas->rootLevel > 1) {
        EXPECT_GT(moved, 0);
    }

    // Once nothing can move any more, no used frame has a free frame of its
    // level under an earlier parent.
    atlas->compact(-1);
    for (int level = 0; level < atlas->rootLevel; ++level) {
        if (!atlas->freeFrames[level].empty() && !atlas->usedFrames[level].empty()) {
            EXPECT_FALSE((*atlas->freeFrames[level].begin())->parent->key <
                         (*atlas->usedFrames[level].begin())->parent->key);
        }
    }
    expectTexelsMatch(*atlas, live);

    live.clear();
    EXPECT_TRUE(atlasIsEmpty(*atlas));
    EXPECT_EQ(checkAtlasInvariants(*atlas), "");
    boost::weak_ptr<TextureAtlas> watched = atlas;
    atlas.reset();
    EXPECT_TRUE(watched.expired());
}

INSTANTIATE_TEST_SUITE_P(Sequences, AtlasProperty,
                         ::testing::Values(PropertyCase{2, 1, 60}, PropertyCase{16, 2, 300},
                                           PropertyCase{64, 3, 400}, PropertyCase{128, 4, 400},
                                           PropertyCase{128, 5, 400}, PropertyCase{256, 6, 200}));

}  // namespace

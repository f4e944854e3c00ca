/*
 * Walks the atlas's frame tree from the root, deriving each frame's square from its position alone
 * and comparing it with what the frame and the per-level sets record. Walk::visit stops at the
 * first fault and leaves its text in fault; on the way it counts leaves per level and collects the
 * squares of those holding textures. checkAtlasInvariants checks size and root before the walk,
 * because visit relies on them, then uses the counts to find stray set entries and the squares to
 * find overlaps.
 */
#include "atlas_invariants.h"

#include <cstddef>
#include <sstream>
#include <vector>

#include "texture_atlas.h"

namespace {

// A square in texels; left + side and top + side are the first column and row outside it.
struct Region {
    int left;
    int top;
    int side;
};

struct Walk {
    const TextureAtlas& atlas;
    std::vector<size_t> freeCount;
    std::vector<size_t> usedCount;
    std::vector<Region> holding;
    std::ostringstream fault;

    bool fail(const TextureAtlasFrame& f, const char* what) {
        fault << "level " << f.level << " key " << f.key << ": " << what;
        return false;
    }

    bool visit(const boost::shared_ptr<TextureAtlasFrame>& f, int left, int top) {
        const int side = 1 << f->level;
        if (f->centerX != left + side / 2 || f->centerY != top + side / 2) {
            return fail(*f, "centre does not match its place in the tree");
        }
        const float s = float(atlas.size);
        // Exact float comparison works because corners are multiples of 1 / size and size is a
        // power of two: 0.25 * 128 is exactly 32. Corners run clockwise from the top left.
        if (f->corners[0].x * s != left || f->corners[0].y * s != top || f->corners[2].x * s != left + side ||
            f->corners[2].y * s != top + side || f->corners[1].x != f->corners[2].x ||
            f->corners[1].y != f->corners[0].y || f->corners[3].x != f->corners[0].x ||
            f->corners[3].y != f->corners[2].y) {
            return fail(*f, "corners do not match its place in the tree");
        }
        const TextureAtlasFreeSet& freeSet = atlas.freeFrames[f->level];
        const TextureAtlasUsedSet& usedSet = atlas.usedFrames[f->level];
        const auto inFree = freeSet.find(f);
        const auto inUsed = usedSet.find(f);
        // The sets compare keys only, so find can return a different frame with the same key;
        // comparing pointers settles that it is this one.
        const bool isFree = inFree != freeSet.end() && *inFree == f;
        const bool isUsed = inUsed != usedSet.end() && *inUsed == f;
        const bool split = bool(f->children[0]);
        for (const auto& child : f->children) {
            if (bool(child) != split) {
                return fail(*f, "some but not all children present");
            }
        }
        if (split) {
            if (!f->inUse || f->texture || isFree || isUsed) {
                return fail(*f, "split frame not in use, holding a texture or in a set");
            }
            int used = 0;
            for (int i = 0; i < 4; ++i) {
                const auto& child = f->children[i];
                // Keys are base-4 paths from the root: child 3 of key 1 has key 1 * 4 + 3 = 7.
                if (child->parent != f || child->level != f->level - 1 || child->key != f->key * 4 + i) {
                    return fail(*f, "child with wrong parent, level or key");
                }
                used += child->inUse ? 1 : 0;
            }
            // A split frame with no child in use should have merged back into a leaf.
            if (used != f->usedChildren || used == 0) {
                return fail(*f, "usedChildren differs from the children in use, or is 0");
            }
            const int half = side / 2;
            // Bit 0 of the child index moves right and bit 1 moves down.
            return visit(f->children[0], left, top) && visit(f->children[1], left + half, top) &&
                   visit(f->children[2], left, top + half) && visit(f->children[3], left + half, top + half);
        }
        if (f->inUse) {
            if (!f->texture || !isUsed || isFree) {
                return fail(*f, "frame in use without children is not holding");
            }
            const int m = f->width > f->height ? f->width : f->height;
            // A 20 x 30 texture has m = 30 and belongs at level 5, as 16 < 30 <= 32. Level 1 has
            // no lower bound, so a 1 x 1 texture may take a 2 x 2 frame.
            if (m > side || (f->level > 1 && m <= side / 2)) {
                return fail(*f, "texture not in the smallest frame that holds it");
            }
            ++usedCount[f->level];
            holding.push_back({left, top, side});
            return true;
        }
        if (f->texture || !isFree || isUsed) {
            return fail(*f, "free frame holds a texture or is not in exactly the free set");
        }
        ++freeCount[f->level];
        return true;
    }
};

bool overlaps(const Region& a, const Region& b) {
    // Strict comparisons let neighbours touch: squares of side 32 at left 0 and left 32 do not
    // overlap.
    return a.left < b.left + b.side && b.left < a.left + a.side && a.top < b.top + b.side &&
           b.top < a.top + a.side;
}

}  // namespace

std::string checkAtlasInvariants(const TextureAtlas& atlas) {
    if (atlas.size != (1 << atlas.rootLevel)) {
        return "size is not 2^rootLevel";
    }
    const auto& root = atlas.root;
    if (!root || root->parent || root->level != atlas.rootLevel || root->key != 0) {
        return "root missing, with a parent, or with the wrong level or key";
    }
    Walk walk{atlas, std::vector<size_t>(atlas.rootLevel + 1), std::vector<size_t>(atlas.rootLevel + 1), {}, {}};
    if (!walk.visit(root, 0, 0)) {
        return walk.fault.str();
    }
    for (int level = 0; level <= atlas.rootLevel; ++level) {
        // The walk found each leaf in its set, so a set as large as its count has no room for
        // stray frames.
        if (atlas.freeFrames[level].size() != walk.freeCount[level] ||
            atlas.usedFrames[level].size() != walk.usedCount[level]) {
            std::ostringstream out;
            out << "level " << level << ": sets hold frames that are not in the tree";
            return out.str();
        }
    }
    for (size_t i = 0; i < walk.holding.size(); ++i) {
        for (size_t j = i + 1; j < walk.holding.size(); ++j) {
            if (overlaps(walk.holding[i], walk.holding[j])) {
                return "two holding frames overlap";
            }
        }
    }
    return {};
}

bool atlasIsEmpty(const TextureAtlas& atlas) {
    for (int level = 0; level <= atlas.rootLevel; ++level) {
        const size_t expectedFree = level == atlas.rootLevel ? 1 : 0;
        if (atlas.freeFrames[level].size() != expectedFree || !atlas.usedFrames[level].empty()) {
            return false;
        }
    }
    const auto& root = atlas.root;
    // The loop has established that rootLevel holds exactly one free frame, so begin() can be
    // dereferenced.
    return *atlas.freeFrames[atlas.rootLevel].begin() == root && !root->inUse && !root->children[0] &&
           root->usedChildren == 0 && !root->texture;
}

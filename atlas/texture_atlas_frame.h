// One square region of an atlas texture and one node of the atlas's quad tree.
// A frame of level L is 2^L texels on a side; splitting it gives four children
// of level L - 1, one per quadrant. Within a level, frames are numbered by a
// Z-order key (base-4 digits = child indices from the root down), which is the
// only thing the allocator's sets compare.
#pragma once

#include <boost/shared_ptr.hpp>

#include "vector2.h"

class Texture;

class TextureAtlasFrame {
public:
    TextureAtlasFrame(float left, float right, float top, float bottom, int level, int size, int index,
                      boost::shared_ptr<TextureAtlasFrame> parent);

    // Children in use: holding a texture or split themselves.
    int usedChildren;
    // Holding a texture or split.
    bool inUse;
    // The source texture placed here, kept so its texels can be copied again
    // when compaction moves it.
    boost::shared_ptr<Texture> texture;
    // Empty for the root, and for a frame that a merge dropped from the tree.
    boost::shared_ptr<TextureAtlasFrame> parent;
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; empty unless split.
    boost::shared_ptr<TextureAtlasFrame> children[4];
    // Texture coordinates clockwise from the top-left: (left, top), (right, top),
    // (right, bottom), (left, bottom).
    Vector2 corners[4];
    int centerX;
    int centerY;
    // Size of the placed texture; meaningful only while `texture` is set. Zero
    // before the first placement so that moving a record never copies
    // indeterminate values.
    int width;
    int height;
    int level;
    int key;
};

boost::shared_ptr<TextureAtlasFrame> createTextureAtlasFrame(float left, float right, float top, float bottom,
                                                             int level, int size, int index,
                                                             boost::shared_ptr<TextureAtlasFrame> parent);

// Lowest key first: the order of the free sets, so the top-left-most free frame
// of a level is taken first.
struct TextureAtlasFrameOrder {
    bool operator()(const boost::shared_ptr<TextureAtlasFrame>& a,
                    const boost::shared_ptr<TextureAtlasFrame>& b) const {
        return a->key < b->key;
    }
};

// Highest key first: the order of the used sets, so compaction moves the
// bottom-right-most texture first.
struct TextureAtlasFrameRevOrder {
    bool operator()(const boost::shared_ptr<TextureAtlasFrame>& a,
                    const boost::shared_ptr<TextureAtlasFrame>& b) const {
        return a->key > b->key;
    }
};

/*
 * Builds a quad-tree node from its edges in texture coordinates, deriving its key from the parent
 * and its centre in texels.
 */
#include "texture_atlas_frame.h"

#include <utility>

TextureAtlasFrame::TextureAtlasFrame(float left, float right, float top, float bottom, int level, int size,
                                     int index, boost::shared_ptr<TextureAtlasFrame> parent)
    : usedChildren(0), inUse(false), parent(std::move(parent)), width(0), height(0) {
    // Reads the member because the parameter of the same name has been moved from; child 2 under
    // key 3 gets 3 * 4 + 2 = 14.
    key = this->parent ? this->parent->key * 4 + index : index;
    this->level = level;
    // Edges are multiples of 1 / size, so these products are exact.
    centerX = int((double(left) + double(right)) * size / 2.0);
    // With size 128, edges 0.5 and 0.75 give 1.25 * 128 / 2 = 80.
    centerY = int((double(top) + double(bottom)) * size / 2.0);
    // TextureAtlas::split reads the edges back from corners 0, 1 and 3, so this order must hold.
    corners[0] = Vector2(left, top);
    corners[1] = Vector2(right, top);
    corners[2] = Vector2(right, bottom);
    corners[3] = Vector2(left, bottom);
}

// Links only upward; the caller stores the node in its parent's children and the free set.
boost::shared_ptr<TextureAtlasFrame> createTextureAtlasFrame(float left, float right, float top, float bottom,
                                                             int level, int size, int index,
                                                             boost::shared_ptr<TextureAtlasFrame> parent) {
    return boost::shared_ptr<TextureAtlasFrame>(
        new TextureAtlasFrame(left, right, top, bottom, level, size, index, std::move(parent)));
}

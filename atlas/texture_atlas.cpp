// The allocator: frame search, splitting, the used counts that drive merging,
// and the texel copy and clear of a frame. Drawing is in texture_atlas_part.cpp,
// compaction in compact.cpp.
#include "texture_atlas.h"

#include <cstdint>
#include <utility>

#include "texture_atlas_part.h"
#include "texture.h"

namespace {

const int maxRootLevel = 11;

}  // namespace

TextureAtlas::TextureAtlas(int requestedSize) {
    rootLevel = 1;
    while (rootLevel < maxRootLevel && (1 << rootLevel) < requestedSize) {
        ++rootLevel;
    }
    size = 1 << rootLevel;
    freeFrames.reset(new TextureAtlasFreeSet[rootLevel + 1]);
    usedFrames.reset(new TextureAtlasUsedSet[rootLevel + 1]);
    root = createTextureAtlasFrame(0.0f, 1.0f, 0.0f, 1.0f, rootLevel, size, 0, {});
    freeFrames[rootLevel].insert(root);
    texture = createTexture(size, size);
}

TextureAtlas::~TextureAtlas() {
    freeFrames.reset();
    usedFrames.reset();
    root.reset();
    self.reset();
    texture.reset();
}

boost::shared_ptr<TextureAtlas> createTextureAtlas(int size) {
    boost::shared_ptr<TextureAtlas> atlas(new TextureAtlas(size));
    atlas->self = atlas;
    return atlas;
}

boost::shared_ptr<Texture> TextureAtlas::insert(boost::shared_ptr<Texture> texture) {
    boost::shared_ptr<TextureAtlasFrame> atlasFrame = findFrame(frameLevel(texture->getWidth(), texture->getHeight()));
    if (!atlasFrame) {
        return {};
    }
    if (!placeTexture(atlasFrame, texture)) {
        // No texels to draw from: the frame goes back as a released part's
        // would, merging what the search split, but is not cleared, as
        // nothing was written into it.
        atlasFrame->texture.reset();
        setUsed(atlasFrame, true);
        setUsed(atlasFrame, false);
        return {};
    }
    return boost::shared_ptr<Texture>(new TextureAtlasPart(self.lock(), atlasFrame));
}

int TextureAtlas::frameLevel(int width, int height) {
    const int m = width > height ? width : height;
    // 64-bit so that a huge texture reaches a level above the root instead of
    // overflowing the shift; findFrame turns it away.
    int level = 1;
    while ((int64_t(1) << level) < m) {
        ++level;
    }
    return level;
}

boost::shared_ptr<Texture> TextureAtlas::insert(const char* fileName) {
    boost::shared_ptr<Texture> t = loadTexture(fileName);
    // A file that cannot be loaded gives no texture, and so nothing to insert.
    if (!t) {
        return {};
    }
    return insert(t);
}

void TextureAtlas::drawAtlas(float x, float y) {
    texture->draw(Vector2(x, y), 0.0f, 1.0f, 1.0f, Color(255, 255, 255, 255));
}

boost::shared_ptr<TextureAtlasFrame> TextureAtlas::findFrame(int level) {
    if (level > rootLevel) {
        return {};
    }
    // Split only once a larger frame has been found, so a failed search leaves
    // the tree as it was.
    if (freeFrames[level].empty()) {
        boost::shared_ptr<TextureAtlasFrame> n = findFrame(level + 1);
        if (!n) {
            return {};
        }
        split(n);
    }
    boost::shared_ptr<TextureAtlasFrame> frame = *freeFrames[level].begin();
    freeFrames[level].erase(freeFrames[level].begin());
    return frame;
}

void TextureAtlas::split(boost::shared_ptr<TextureAtlasFrame> frame) {
    const float left = frame->corners[0].x;
    const float right = frame->corners[1].x;
    const float top = frame->corners[0].y;
    const float bottom = frame->corners[3].y;
    const float midX = (left + right) / 2;
    const float midY = (top + bottom) / 2;
    const int level = frame->level - 1;
    frame->children[0] = createTextureAtlasFrame(left, midX, top, midY, level, size, 0, frame);
    frame->children[1] = createTextureAtlasFrame(midX, right, top, midY, level, size, 1, frame);
    frame->children[2] = createTextureAtlasFrame(left, midX, midY, bottom, level, size, 2, frame);
    frame->children[3] = createTextureAtlasFrame(midX, right, midY, bottom, level, size, 3, frame);
    for (const boost::shared_ptr<TextureAtlasFrame>& child : frame->children) {
        freeFrames[level].insert(child);
    }
    setUsed(frame, true);
}

bool TextureAtlas::placeTexture(boost::shared_ptr<TextureAtlasFrame> frame, boost::shared_ptr<Texture> texture) {
    frame->texture = texture;
    frame->width = texture->getWidth();
    frame->height = texture->getHeight();
    // Centred; with an odd size the extra texel falls right or below.
    const int x = frame->centerX - frame->width / 2;
    const int y = frame->centerY - frame->height / 2;
    return texture->copyTo(x, y, this->texture);
}

void TextureAtlas::clearFrame(boost::shared_ptr<TextureAtlasFrame> frame) {
    texture->clearRect(frame->centerX - frame->width / 2, frame->centerY - frame->height / 2, frame->width,
                       frame->height);
    frame->texture.reset();
}

void TextureAtlas::setUsed(boost::shared_ptr<TextureAtlasFrame> frame, bool flag) {
    if (frame->inUse && !flag) {
        if (frame->parent) {
            adjustUsedChildren(frame->parent, -1);
            frame->inUse = false;
            // The adjustment may have merged the parent, which detaches this frame.
            if (frame->parent) {
                freeFrames[frame->level].insert(frame);
            }
        } else if (frame == root) {
            frame->inUse = false;
            freeFrames[rootLevel].insert(root);
        }
    } else if (!frame->inUse && flag) {
        if (frame->parent) {
            adjustUsedChildren(frame->parent, +1);
        }
        frame->inUse = true;
    }
}

void TextureAtlas::adjustUsedChildren(boost::shared_ptr<TextureAtlasFrame> frame, int delta) {
    frame->usedChildren += delta;
    if (frame->usedChildren == 0) {
        // Dropping the children's parent pointers breaks the parent <-> child cycle.
        for (boost::shared_ptr<TextureAtlasFrame>& child : frame->children) {
            if (child) {
                detachFrame(child);
                child.reset();
            }
        }
        setUsed(frame, false);
    }
}

void TextureAtlas::detachFrame(boost::shared_ptr<TextureAtlasFrame> frame) {
    freeFrames[frame->level].erase(frame);
    frame->parent.reset();
}

void TextureAtlas::insertUsed(boost::shared_ptr<TextureAtlasFrame> frame) {
    usedFrames[frame->level].insert(frame);
}

void TextureAtlas::eraseUsed(boost::shared_ptr<TextureAtlasFrame> frame) {
    usedFrames[frame->level].erase(frame);
}

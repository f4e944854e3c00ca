// Packs copies of textures into one square power-of-two texture so that sprites
// of different images share one texture object and therefore one batch.
//
// Space is handed out as square frames of a quad tree (texture_atlas_frame.h):
// an inserted texture takes the free frame with the lowest key at the smallest
// level that holds it, larger free frames are split on demand, and when the last
// of four siblings is released the four merge back into their parent, level by
// level. For every level the atlas keeps the free frames (lowest key first) and
// the frames holding a texture (highest key first); `compact` uses both to move
// textures from late frames into early holes.
//
// `insert` returns a TextureAtlasPart (texture_atlas_part.h): a Texture that
// draws its frame's region of the atlas texture. The part owns the atlas and its
// frame; destroying it zeroes the texels and frees the frame. So the atlas lives
// until its last part is gone, by which time the tree is the root alone.
#pragma once

#include <memory>
#include <set>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "texture_atlas_frame.h"
#include "color.h"
#include "vector2.h"

class Texture;

using TextureAtlasFreeSet = std::set<boost::shared_ptr<TextureAtlasFrame>, TextureAtlasFrameOrder>;
using TextureAtlasUsedSet = std::set<boost::shared_ptr<TextureAtlasFrame>, TextureAtlasFrameRevOrder>;

class TextureAtlas {
public:
    // Only through createTextureAtlas: parts take their atlas pointer from `self`.
    explicit TextureAtlas(int size);
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // Copies the texture's texels into a free frame; empty when nothing fits,
    // in which case nothing has changed.
    boost::shared_ptr<Texture> insert(boost::shared_ptr<Texture> texture);
    boost::shared_ptr<Texture> insert(const char* fileName);
    // The level of the frames a texture of this size takes: the smallest
    // power of two, at least 2, that holds its longer side is 2^level. Levels
    // above rootLevel fit into no atlas of this size.
    static int frameLevel(int width, int height);
    // Draws the whole atlas texture, one texel per pixel.
    void drawAtlas(float x, float y);
    // Moves up to maxMoves textures into free frames of lower keys (no limit
    // when negative); returns the number of moves.
    int compact(int maxMoves);

    // Used by TextureAtlasPart.
    void setUsed(boost::shared_ptr<TextureAtlasFrame> frame, bool flag);
    void insertUsed(boost::shared_ptr<TextureAtlasFrame> frame);
    void eraseUsed(boost::shared_ptr<TextureAtlasFrame> frame);
    void clearFrame(boost::shared_ptr<TextureAtlasFrame> frame);
    void drawFrame(const boost::shared_ptr<TextureAtlasFrame>& frame, const Vector2& position, float rotation,
                   float alpha, float scale, const Color& color);
    void drawFrameSized(const boost::shared_ptr<TextureAtlasFrame>& frame, const Vector2& position,
                        float rotation, float alpha, float width, float height, const Color& color);

    // The allocator's own steps.
    boost::shared_ptr<TextureAtlasFrame> findFrame(int level);
    void split(boost::shared_ptr<TextureAtlasFrame> frame);
    void adjustUsedChildren(boost::shared_ptr<TextureAtlasFrame> frame, int delta);
    void detachFrame(boost::shared_ptr<TextureAtlasFrame> frame);
    // Records the texture in the frame and copies its texels there; false
    // when the copy could not lock.
    bool placeTexture(boost::shared_ptr<TextureAtlasFrame> frame, boost::shared_ptr<Texture> texture);

    // Edge in texels, 2^rootLevel, 2 to 2048.
    int size;
    int rootLevel;
    boost::shared_ptr<Texture> texture;
    boost::weak_ptr<TextureAtlas> self;
    boost::shared_ptr<TextureAtlasFrame> root;
    // Indexed by level, 0 to rootLevel.
    std::unique_ptr<TextureAtlasFreeSet[]> freeFrames;
    std::unique_ptr<TextureAtlasUsedSet[]> usedFrames;
};

boost::shared_ptr<TextureAtlas> createTextureAtlas(int size);

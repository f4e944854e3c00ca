// The Texture that TextureAtlas::insert hands out: it stands for one frame of
// the atlas, reports the inserted texture's size and draws the frame's region of
// the atlas texture. Its lifetime is the frame's occupancy: constructing it marks
// the frame used, destroying it zeroes the texels and frees the frame.
//
// Every part of an atlas selects the atlas's texture object, so quads of
// different parts never break the vertex batch. Compaction may move the frame
// record the part refers to; the part then draws from the new place.
#pragma once

#include <boost/shared_ptr.hpp>

#include "texture_atlas.h"
#include "texture_atlas_frame.h"
#include "texture.h"

class TextureAtlasPart : public Texture {
public:
    // Only TextureAtlas::insert constructs parts, once the texture is placed.
    TextureAtlasPart(boost::shared_ptr<TextureAtlas> atlas, boost::shared_ptr<TextureAtlasFrame> frame);
    ~TextureAtlasPart() override;

    void drawSized(const Vector2& position, float rotation, float alpha, float width, float height,
                   const Color& color) override;
    // Sized by the frame, not the texture: at scale 1 the whole frame shows,
    // margin included.
    void draw(const Vector2& position, float rotation, float alpha, float scale, const Color& color) override;
    int getWidth() override;
    int getHeight() override;

    boost::shared_ptr<TextureAtlas> atlas;
    boost::shared_ptr<TextureAtlasFrame> frame;
};

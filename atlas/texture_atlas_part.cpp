// The atlas part, and the atlas's frame drawing that parts go through.
#include "texture_atlas_part.h"

#include <utility>

#include "renderer.h"

TextureAtlasPart::TextureAtlasPart(boost::shared_ptr<TextureAtlas> atlas, boost::shared_ptr<TextureAtlasFrame> frame)
    : atlas(std::move(atlas)), frame(std::move(frame)) {
    this->atlas->setUsed(this->frame, true);
    this->atlas->insertUsed(this->frame);
}

TextureAtlasPart::~TextureAtlasPart() {
    atlas->clearFrame(frame);
    atlas->eraseUsed(frame);
    atlas->setUsed(frame, false);
}

void TextureAtlasPart::drawSized(const Vector2& position, float rotation, float alpha, float width, float height,
                                 const Color& color) {
    atlas->drawFrameSized(frame, position, rotation, alpha, width, height, color);
}

void TextureAtlasPart::draw(const Vector2& position, float rotation, float alpha, float scale, const Color& color) {
    atlas->drawFrame(frame, position, rotation, alpha, scale, color);
}

int TextureAtlasPart::getWidth() { return frame->width; }

int TextureAtlasPart::getHeight() { return frame->height; }

void TextureAtlas::drawFrame(const boost::shared_ptr<TextureAtlasFrame>& frame, const Vector2& position,
                             float rotation, float alpha, float scale, const Color& color) {
    const float side = float(1 << frame->level);
    const float width = float(double(side) * scale);
    drawFrameSized(frame, position, rotation, alpha, width, width, color);
}

// The quad of Texture::drawSized, with the atlas texture selected and the
// frame's corners as texture coordinates.
void TextureAtlas::drawFrameSized(const boost::shared_ptr<TextureAtlasFrame>& frame, const Vector2& position,
                                  float rotation, float alpha, float width, float height, const Color& color) {
    boost::shared_ptr<Renderer> r = getRenderer();
    // Already current: setTexture would do nothing, so no copy of the owner.
    if (r->getData()->currentTexture != texture) r->setTexture(texture);
    writeQuad(*r, position, rotation, alpha, width, height, color, frame->corners);
}

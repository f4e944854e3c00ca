// Drawing a texture as one rotated, scaled, tinted quad of the vertex batch.
// This runs once per sprite: one sine, one cosine, no allocation, and no
// device call unless the texture changes or the batch is full.
#include "renderer.h"
#include "sine_cosine.h"
#include "texture.h"

namespace {

const Vector2 wholeTexture[4] = {Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), Vector2(1.0f, 1.0f), Vector2(0.0f, 1.0f)};

// alpha x 255 truncated toward zero to 32 bits, low byte kept (no clamping:
// 2 gives 254). A product outside the 32-bit range, or NaN, gives 0, as the
// processor's out-of-range conversion does, instead of undefined behaviour.
uint8_t alphaByte(float alpha) {
    const double product = double(alpha) * 255.0;
    if (!(product > -2147483649.0 && product < 2147483648.0)) {
        return 0;
    }
    return uint8_t(uint32_t(int32_t(product)) & 0xff);
}

}  // namespace

void writeQuad(Renderer& renderer, const Vector2& position, float rotation, float alpha, float width, float height,
               const Color& color, const Vector2 (&texCoords)[4]) {
    // Geometry is single precision; each expression is evaluated in double
    // and rounded once when stored.
    const float cx = float(double(position.x) + 0.5);
    const float cy = float(double(position.y) + 0.5);
    const float hw = float(double(width) / 2.0);
    const float hh = float(double(height) / 2.0);
    float s;
    float c;
    roundedSinCos(rotation, s, c);
    const float shh = float(double(s) * hh);
    const float chh = float(double(c) * hh);
    const float shw = float(double(s) * hw);
    const float chw = float(double(c) * hw);
    // Top-left and top-right corners turned by the rotation; the other two are
    // their negatives.
    const Vector2 v1(float(double(shh) - chw), float(-double(shw) - chh));
    const Vector2 v2(float(double(shh) + chw), float(double(shw) - chh));

    VertexReservation verticesData;
    renderer.reserve(4, 6, verticesData);

    const Vector2 corners[4] = {v1, v2, Vector2(-v1.x, -v1.y), Vector2(-v2.x, -v2.y)};
    Color diffuse = color;
    diffuse.a = alphaByte(alpha);
    for (int i = 0; i < 4; ++i) {
        Vertex& vertex = verticesData.vertices[i];
        vertex.x = float(double(cx) + corners[i].x);
        vertex.y = float(double(cy) + corners[i].y);
        vertex.z = 0.0f;
        vertex.diffuse = diffuse;
        vertex.u = texCoords[i].x;
        vertex.v = texCoords[i].y;
    }

    // Triangles (0, 1, 2) and (2, 3, 0), both clockwise on the screen.
    static const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        verticesData.indices[i] = uint16_t(verticesData.baseVertex + quadIndices[i]);
    }
}

void Texture::drawSized(const Vector2& position, float rotation, float alpha, float width, float height,
                        const Color& color) {
    boost::shared_ptr<Renderer> renderer = getRenderer();
    // Selected before the reservation, so that a change of texture flushes the
    // previous texture's quads first. When this texture is already current,
    // setTexture would find the same object and do nothing, so the weak
    // pointer is not locked (an empty one would select no texture instead).
    if (renderer->getData()->currentTexture.get() != this || data->self.expired()) {
        renderer->setTexture(data->self.lock());
    }
    writeQuad(*renderer, position, rotation, alpha, width, height, color, wholeTexture);
}

void Texture::draw(const Vector2& position, float rotation, float alpha, float scale, const Color& color) {
    drawSized(position, rotation, alpha, float(double(data->width) * scale), float(double(data->height) * scale),
              color);
}

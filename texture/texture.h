// Textures: one image in a Direct3D 9 texture object that draws itself as a
// rotated, scaled, tinted quad through the renderer's batch.
//
// Textures are made only by the factories (createTexture: blank, power-of-two
// sides; loadTexture: an image file) and by TextureAtlasPart, which derives from
// Texture and overrides every virtual operation. A factory-made texture keeps a
// weak pointer to itself so that it can hand the renderer a shared pointer to
// itself when it draws.
//
// Texel operations (copyTo, clearRect, fill) work on level 0 with 4-byte texels
// (bytes blue, green, red, alpha). They never write outside the texture: a
// rectangle reaching past an edge is clipped, and a texture without a texture
// object or a lock that fails leaves every texel as it was.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>

#include "color.h"
#include "vector2.h"

class Renderer;
class Texture;

struct TextureData {
    TextureData();
    ~TextureData();
    TextureData(const TextureData&) = delete;
    TextureData& operator=(const TextureData&) = delete;

    IDirect3DTexture9* texture = nullptr;  // one owned reference, or null
    boost::weak_ptr<Texture> self;
    int width = 0;  // 0 x 0 while there are no texels
    int height = 0;
};

class Texture {
public:
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // rotation in radians, clockwise on the screen; alpha 0..1 replaces the
    // colour's own alpha.
    virtual void drawSized(const Vector2& position, float rotation, float alpha, float width, float height,
                           const Color& color);
    // drawSized at the texture's own size times scale.
    virtual void draw(const Vector2& position, float rotation, float alpha, float scale, const Color& color);
    virtual int getWidth();
    virtual int getHeight();

    IDirect3DTexture9* getD3DTexture();
    void bind(uint32_t stage);
    void bind();
    void fill(const Color& color);
    // Copies all of level 0 into destination's level 0 with this texture's
    // top-left texel at (x, y). False when a lock failed, and nothing was
    // copied; true otherwise, also when there was nothing to copy.
    bool copyTo(int x, int y, boost::shared_ptr<Texture> destination);
    // Sets the width x height texels whose top-left is (x, y) to four zero bytes.
    void clearRect(int x, int y, int width, int height);

protected:
    // For the factories and derived textures only.
    Texture();

private:
    friend boost::shared_ptr<Texture> createTexture(int width, int height);
    friend boost::shared_ptr<Texture> loadTexture(const char* path);

    TextureData* data;
};

// A blank texture with each side raised to a power of two (1 or less gives 1).
// A side above 2^30 has no such power: the texture then reports 0 x 0 and
// holds no texture object, and so does one whose CreateTexture failed.
boost::shared_ptr<Texture> createTexture(int width, int height);
// The image file at path; an empty pointer when it cannot be loaded.
boost::shared_ptr<Texture> loadTexture(const char* path);

// Reserves and writes one quad, as drawSized does once its texture is selected:
// centre offset by half a pixel, corners turned by rotation, texCoords[i] at
// corner i (top-left, top-right, bottom-right, bottom-left at rotation 0), the
// colour with alpha x 255 truncated as its alpha byte.
void writeQuad(Renderer& renderer, const Vector2& position, float rotation, float alpha, float width, float height,
               const Color& color, const Vector2 (&texCoords)[4]);

// The colour of the fill in progress, read by fillTexel.
extern Color fillColor;
// Fill callback: (red, green, blue, alpha) of fillColor, each byte / 255.
VOID WINAPI fillTexel(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize, LPVOID data);

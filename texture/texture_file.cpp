// The texture operations that go through D3DX: loading an image file and
// filling with one colour.
#include "renderer.h"
#include "texture.h"

Color fillColor(255, 255, 255, 255);

boost::shared_ptr<Texture> loadTexture(const char* path) {
    boost::shared_ptr<Texture> texture(new Texture);
    TextureData* data = texture->data;
    data->self = texture;
    // A file that cannot be loaded leaves no level 0 to take the size from;
    // the caller gets an empty pointer instead of a texture without texels.
    if (FAILED(D3DXCreateTextureFromFileA(getDevice(), path, &data->texture)) || data->texture == nullptr) {
        return boost::shared_ptr<Texture>();
    }
    D3DSURFACE_DESC desc = {};
    data->texture->GetLevelDesc(0, &desc);
    data->width = int(desc.Width);
    data->height = int(desc.Height);
    return texture;
}

void Texture::fill(const Color& color) {
    fillColor = color;
    if (data->texture == nullptr) {
        return;
    }
    D3DXFillTexture(data->texture, fillTexel, nullptr);
}

VOID WINAPI fillTexel(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID) {
    const ColorF color = fillColor.toColorF();
    out->x = color.r;
    out->y = color.g;
    out->z = color.b;
    out->w = color.a;
}

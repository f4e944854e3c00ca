// D3DXCreateTextureFromFileA, D3DXGetImageInfoFromFileA and D3DXFillTexture
// on top of the public Direct3D 9 interface only: CreateTexture,
// GetLevelCount, GetLevelDesc and LockRect/UnlockRect of whole levels. Images are decoded and stretched
// before the texture is created, so a bad file creates nothing.
#include <d3dx9.h>

#include "image.h"
#include "sizes.h"

#include <cstring>
#include <new>
#include <utility>

using velmora::d3dx::Image;

namespace {

// Releases the texture unless it is handed on, so that every failure after
// CreateTexture, including running out of memory, leaves nothing behind.
class TextureHolder {
public:
    ~TextureHolder() {
        if (texture) texture->Release();
    }
    IDirect3DTexture9* release() { return std::exchange(texture, nullptr); }

    IDirect3DTexture9* texture = nullptr;
};

// On success the level stays locked and the caller must unlock it; on failure there is nothing to
// unlock. The format is checked before locking because both callers write four bytes for each
// texel.
HRESULT lockLevel(IDirect3DTexture9* texture, UINT level, D3DSURFACE_DESC& desc, D3DLOCKED_RECT& locked) {
    HRESULT result = texture->GetLevelDesc(level, &desc);
    if (FAILED(result)) return result;
    if (desc.Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
    return texture->LockRect(level, &locked, nullptr, 0);
}

HRESULT copyLevel(IDirect3DTexture9* texture, UINT level, const Image& image) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    HRESULT result = lockLevel(texture, level, desc, locked);
    if (FAILED(result)) return result;
    if (desc.Width != image.width || desc.Height != image.height) {
        texture->UnlockRect(level);
        return E_FAIL;
    }
    const size_t rowBytes = size_t{image.width} * 4;
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // Goes row by row because Pitch is the texture's own row stride, while the image's rows are
    // packed at rowBytes.
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(bits + size_t{y} * locked.Pitch, &image.texels[y * rowBytes], rowBytes);
    return texture->UnlockRect(level);
}

HRESULT createFilledTexture(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** out) {
    Image image;
    HRESULT result = velmora::d3dx::readImageFile(path, image);
    if (FAILED(result)) return result;
    image = velmora::d3dx::resampleToPowerOfTwo(std::move(image));

    TextureHolder holder;
    // Zero levels asks for the full chain down to 1 x 1. A 5 x 3 file, stretched to 8 x 4, gets
    // four levels: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    result = device->CreateTexture(image.width, image.height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &holder.texture, nullptr);
    if (FAILED(result)) return result;
    if (!holder.texture) return E_FAIL;
    const DWORD levels = holder.texture->GetLevelCount();
    if (levels != DWORD(velmora::fullChainLevels(image.width, image.height))) return E_FAIL;

    for (DWORD level = 0; level < levels; ++level) {
        // Each level is halved from the one before, so the levels must be filled in ascending
        // order.
        if (level > 0) image = velmora::d3dx::halveImage(image);
        result = copyLevel(holder.texture, level, image);
        if (FAILED(result)) return result;
    }
    *out = holder.release();
    return D3D_OK;
}

// Clamped to 0..1 and rounded to nearest; NaN counts as 0, so no callback
// result can reach an out-of-range conversion.
uint8_t toByte(float value) {
    // The negated test is also true for NaN, which compares false with everything; value <= 0
    // would let it through.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Adding 0.5 before truncation rounds: 0.5 gives 127.5 + 0.5 = 128. Since value is below 1
    // here, the sum stays under 255.5 and the result within 255.
    return static_cast<uint8_t>(value * 255.0 + 0.5);
}

}  // namespace

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                          LPDIRECT3DTEXTURE9* ppTexture) {
    // Cleared before the arguments are checked, so the caller sees null after a failure;
    // createFilledTexture stores a texture only at its end.
    if (ppTexture) *ppTexture = nullptr;
    if (!pDevice || !pSrcFile || !ppTexture) return D3DERR_INVALIDCALL;
    try {
        return createFilledTexture(pDevice, pSrcFile, ppTexture);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    if (!pSrcFile || !pSrcInfo) return D3DERR_INVALIDCALL;
    uint32_t width = 0, height = 0;
    // The size reported is the file's own, before stretching: a 5 x 3 file gives 5 x 3 here,
    // though its texture is created as 8 x 4.
    const HRESULT result = velmora::d3dx::readImageSize(pSrcFile, width, height);
    if (FAILED(result)) return result;
    *pSrcInfo = {width, height, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG};
    return D3D_OK;
}

HRESULT WINAPI D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData) {
    if (!pTexture || !pFunction) return D3DERR_INVALIDCALL;
    const DWORD levels = pTexture->GetLevelCount();
    // Calls pFunction for every texel of each level instead of halving the level above. A failure
    // returns at once and leaves earlier levels filled.
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        HRESULT result = lockLevel(pTexture, level, desc, locked);
        if (FAILED(result)) return result;

        const D3DXVECTOR2 texelSize = {1.0f / desc.Width, 1.0f / desc.Height};
        for (UINT y = 0; y < desc.Height; ++y) {
            uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x, texel += 4) {
                // Texel centres in 0..1: with a width of 4, x gives 0.125, 0.375, 0.625 and 0.875.
                const D3DXVECTOR2 centre = {(x + 0.5f) / desc.Width, (y + 0.5f) / desc.Height};
                D3DXVECTOR4 colour = {0.0f, 0.0f, 0.0f, 0.0f};
                pFunction(&colour, &centre, &texelSize, pData);
                // The callback's x, y, z, w are red, green, blue, alpha, while A8R8G8B8 lies in
                // memory as blue, green, red, alpha.
                texel[0] = toByte(colour.z);
                texel[1] = toByte(colour.y);
                texel[2] = toByte(colour.x);
                texel[3] = toByte(colour.w);
            }
        }
        result = pTexture->UnlockRect(level);
        if (FAILED(result)) return result;
    }
    return D3D_OK;
}

// Velmora's stand-in for the D3DX 9 calls the textures use: loading an image
// file into a texture, reading an image file's size and filling a texture from
// a callback.
//
// D3DXCreateTextureFromFileA reads PNG files (every colour type and bit depth;
// 16-bit samples are rounded to 8 bits, opaque images get alpha 255). A
// backslash in the path is a directory separator, as on Windows; a relative
// path resolves against the working directory. Like the D3DX default, the
// texture gets power-of-two sides (an image of another size is stretched with
// a bilinear filter to the next power of two on each side, so that it still
// covers the texture), a full box-filtered mip chain down to 1 x 1, the format
// D3DFMT_A8R8G8B8 and the managed pool.
// Only a regular file is opened (a FIFO, a device or a directory is refused
// without waiting on it). Failures set *ppTexture to NULL and create nothing:
// D3DERR_INVALIDCALL for a null argument; D3DXERR_INVALIDDATA for a missing,
// special, unreadable, truncated or corrupt file, an image larger than
// D3DX_MAX_IMAGE_SIDE on a side, or one whose decoded texels and stretched mip
// chain together take more than D3DX_MAX_IMAGE_BYTES (both checked from the
// header, before anything is allocated for the image); E_OUTOFMEMORY; or the
// failure of the device's CreateTexture or LockRect. velmora/image_fault.h
// tells why the file could not be used.
//
// D3DXGetImageInfoFromFileA reads only a PNG file's header and reports its own
// size (not the stretched one), depth 1, one level, D3DFMT_A8R8G8B8, a texture
// and D3DXIFF_PNG; it fails as the loader does for the file itself.
//
// D3DXFillTexture calls the callback for every texel of every level, row by
// row, level after level, with the texel's centre ((x + 0.5) / width,
// (y + 0.5) / height) and size (1 / width, 1 / height). Each component of the
// result is clamped to 0..1 (NaN counts as 0) and rounded to 8 bits.
#pragma once

#include <d3d9.h>

#define D3DX_MAX_IMAGE_SIDE 8192
// 64 MiB: a 2048 x 2048 image (37 MiB with its chain) loads, 4096 x 2048 does not.
#define D3DX_MAX_IMAGE_BYTES (64u << 20)

#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)

typedef struct D3DXVECTOR2 {
    FLOAT x;
    FLOAT y;
} D3DXVECTOR2;

typedef struct D3DXVECTOR4 {
    FLOAT x;
    FLOAT y;
    FLOAT z;
    FLOAT w;
} D3DXVECTOR4;

// Fill callback: pOut receives (red, green, blue, alpha), each 0 to 1, for the
// texel whose centre is at pTexCoord; pTexelSize is the size of one texel.
typedef VOID(WINAPI* LPD3DXFILL2D)(D3DXVECTOR4* pOut, const D3DXVECTOR2* pTexCoord,
                                   const D3DXVECTOR2* pTexelSize, LPVOID pData);

typedef enum _D3DXIMAGE_FILEFORMAT {
    D3DXIFF_PNG = 3,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

typedef struct _D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                          LPDIRECT3DTEXTURE9* ppTexture);
HRESULT WINAPI D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData);

// Velmora's stand-in for the two D3DX 9 calls the textures use: loading an image
// file into a texture and filling a texture from a callback.
//
// D3DXCreateTextureFromFileA reads PNG files. A backslash in the path is a
// directory separator, as on Windows. Like the D3DX default, the texture gets
// power-of-two sides (an image of another size is resampled to fill them), a
// full box-filtered mip chain and the format D3DFMT_A8R8G8B8. A missing,
// unreadable, truncated or corrupt file, or an image larger than
// D3DX_MAX_IMAGE_SIDE on a side, returns a failure code and creates nothing.
#pragma once

#include <d3d9.h>

#define D3DX_MAX_IMAGE_SIDE 8192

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

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                          LPDIRECT3DTEXTURE9* ppTexture);
HRESULT WINAPI D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData);

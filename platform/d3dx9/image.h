// The device-independent half of the D3DX stand-in: a PNG file becomes an
// image record of 8-bit B,G,R,A texels, which is stretched to power-of-two
// sides and halved level by level into a mip chain. The texture calls in
// d3dx9.cpp only copy these records into locked texture levels.
#pragma once

#include <d3dx9.h>

#include "sizes.h"

#include <cstdint>
#include <vector>

namespace velmora::d3dx {

// Texels row after row without padding, 4 bytes each: blue, green, red, alpha
// (straight alpha; opaque images have alpha 255).
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;
};

// Reads a PNG file; a backslash in the path is a directory separator. Returns
// D3D_OK, D3DERR_INVALIDCALL for a null path, D3DXERR_INVALIDDATA for a file
// that is missing, not a regular file, unreadable, not a valid PNG, truncated,
// larger than D3DX_MAX_IMAGE_SIDE on a side or beyond D3DX_MAX_IMAGE_BYTES, or
// E_OUTOFMEMORY. On failure the image is left empty and lastImageFileFault
// (velmora/image_fault.h) says why; on success that is empty.
HRESULT readImageFile(const char* path, Image& image);

// The size in a PNG file's header, which is read and checked but not decoded
// further; failures as readImageFile's.
HRESULT readImageSize(const char* path, uint32_t& width, uint32_t& height);

// Bytes the loader holds at most for an image of this size: its decoded
// texels and the mip chain of the image stretched to power-of-two sides, 4
// bytes a texel. This is what D3DX_MAX_IMAGE_BYTES limits. Sides up to 2^31.
uint64_t loadingBytes(uint32_t width, uint32_t height);

// The image stretched to powerOfTwoAtLeast of each side; an image that already
// has power-of-two sides comes back unchanged.
Image resampleToPowerOfTwo(Image image);

// The next smaller mip level of a power-of-two image: each side halves down
// to 1.
Image halveImage(const Image& image);

}  // namespace velmora::d3dx

// PNG decoding through libspng. Every colour type and bit depth, palettes
// with transparency and interlaced files decode to 8-bit straight RGBA, which
// is then reordered to B,G,R,A. The size in the header is checked against
// D3DX_MAX_IMAGE_SIDE before anything is allocated from it.
#include "image.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace velmora::d3dx {
namespace {

// Ancillary chunks (text, colour profiles, unknown chunks) are held in memory
// while decoding; these bounds keep a hostile file from making that large.
// Image data is streamed and is not subject to them.
constexpr size_t kChunkSizeLimit = size_t{4} << 20;
constexpr size_t kChunkCacheLimit = size_t{16} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct ContextFreer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Every read must be complete. libspng accepts end-of-file inside the end
// marker's checksum, so a short read is reported as an error, not as the end
// of the file: that is what rejects a file cut anywhere.
int readExactly(spng_ctx*, void* file, void* destination, size_t length) {
    return std::fread(destination, 1, length, static_cast<std::FILE*>(file)) == length ? 0 : SPNG_IO_ERROR;
}

HRESULT decodeFailure(int error) {
    return error == SPNG_EMEM ? E_OUTOFMEMORY : D3DXERR_INVALIDDATA;
}

// 16 bits to 8 with rounding to nearest (value / 257): 0xFF00 gives 0xFE,
// where dropping the low byte would give 0xFF.
uint8_t narrow16(uint16_t value) {
    return static_cast<uint8_t>((value * 255u + 32767u) / 65535u);
}

// Narrows host-endian 16-bit samples to 8 bits in the same buffer: sample i
// is read from bytes 2i and 2i+1 before byte i is written, so nothing is
// overwritten before it is read.
void narrowInPlace(std::vector<uint8_t>& samples) {
    const size_t count = samples.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        std::memcpy(&value, &samples[2 * i], sizeof value);
        samples[i] = narrow16(value);
    }
    samples.resize(count);
}

HRESULT decode(spng_ctx* context, Image& image) {
    spng_set_image_limits(context, D3DX_MAX_IMAGE_SIDE, D3DX_MAX_IMAGE_SIDE);
    spng_set_chunk_limits(context, kChunkSizeLimit, kChunkCacheLimit);

    // Fails for a width or height beyond the limits set above, before any
    // buffer for the image exists.
    spng_ihdr header;
    if (int error = spng_get_ihdr(context, &header)) return decodeFailure(error);

    const bool deep = header.bit_depth == 16;
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    if (int error = spng_decoded_image_size(context, format, &size)) return decodeFailure(error);

    std::vector<uint8_t> texels(size);
    int error = spng_decode_image(context, texels.data(), size, format, SPNG_DECODE_TRNS);
    // Reading on to IEND checks the CRC of the last image data chunk and
    // rejects a file cut short after its image data.
    if (!error) error = spng_decode_chunks(context);
    if (error) return decodeFailure(error);

    if (deep) narrowInPlace(texels);
    for (size_t i = 0; i < texels.size(); i += 4) std::swap(texels[i], texels[i + 2]);

    image.width = header.width;
    image.height = header.height;
    image.texels = std::move(texels);
    return D3D_OK;
}

}  // namespace

HRESULT readImageFile(const char* path, Image& image) {
    image = Image{};
    if (!path) return D3DERR_INVALIDCALL;

    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
    if (!file) return D3DXERR_INVALIDDATA;

    std::unique_ptr<spng_ctx, ContextFreer> context(spng_ctx_new(0));
    if (!context) return E_OUTOFMEMORY;
    if (int error = spng_set_png_stream(context.get(), readExactly, file.get())) return decodeFailure(error);

    try {
        return decode(context.get(), image);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace velmora::d3dx

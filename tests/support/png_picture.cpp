/*
 * Decodes a PNG through libspng in two steps, header and size first, so that the buffer has its
 * full length before pixels go in.
 */
#include "png_picture.h"

#include <spng.h>

#include <cstdio>

namespace velmora::test {

bool readPng(const std::filesystem::path& path, Png& png) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    size_t size = 0;
    // Four bytes a pixel whatever the file's colour type: 800 x 600 gives 1920000.
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        png.width = ihdr.width;
        png.height = ihdr.height;
        png.colorType = ihdr.color_type;
        png.bitDepth = ihdr.bit_depth;
        png.rgba.resize(size);
        ok = spng_decode_image(ctx, png.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    std::fclose(file);
    return ok;
}

}  // namespace velmora::test

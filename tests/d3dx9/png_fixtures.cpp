/*
 * Assembles PNG files from chunks, using zlib for compression and checksums, and decodes files
 * through libpng to give expected texels. encodePng builds on the chunk helpers, which tests can
 * also call directly to make broken or header-only files. The helpers therefore check neither
 * chunk order nor whether a header fits its image data.
 */
#include "png_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace velmora::test {
namespace {

void append32(Bytes& out, uint32_t value) {
    // PNG integers are big-endian: 0x00000102 is written as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Samples per pixel. A palette pixel is a single index, and the default covers RGBA.
int channels(uint8_t colourType) {
    switch (colourType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

}  // namespace

Bytes pngChunk(const char type[4], const Bytes& data) {
    // The CRC covers type and data but not the length, so those two are joined first.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    Bytes out;
    out.reserve(body.size() + 8);
    append32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), body.begin(), body.end());
    append32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

Bytes pngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes data;
    append32(data, width);
    append32(data, height);
    // The three zeros select deflate, the standard filter set and no interlacing.
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});
    return pngChunk("IHDR", data);
}

Bytes pngFile(const std::vector<Bytes>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

Bytes encodePng(const PngImage& image) {
    // Rows are padded to whole bytes: 3 palette pixels of 2 bits are 6 bits, and (6 + 7) / 8 gives
    // 1 byte.
    const size_t rowBytes = (size_t{image.width} * channels(image.colourType) * image.bitDepth + 7) / 8;
    if (image.rows.size() != rowBytes * image.height) throw std::logic_error("row data does not match the size");
    Bytes scanlines;
    for (uint32_t y = 0; y < image.height; ++y) {
        // Each scanline starts with its filter type; 0 leaves the bytes unfiltered.
        scanlines.push_back(0);
        scanlines.insert(scanlines.end(), image.rows.begin() + y * rowBytes,
                         image.rows.begin() + (y + 1) * rowBytes);
    }
    // The worst-case size goes in and compress replaces it with the real one, to which the buffer
    // is then trimmed.
    uLongf compressedSize = compressBound(static_cast<uLong>(scanlines.size()));
    Bytes compressed(compressedSize);
    compress(compressed.data(), &compressedSize, scanlines.data(), static_cast<uLong>(scanlines.size()));
    compressed.resize(compressedSize);

    std::vector<Bytes> chunks = {pngHeader(image.width, image.height, image.bitDepth, image.colourType)};
    // PNG requires the palette before tRNS, and both before IDAT.
    if (!image.palette.empty()) chunks.push_back(pngChunk("PLTE", image.palette));
    if (!image.transparency.empty()) chunks.push_back(pngChunk("tRNS", image.transparency));
    chunks.push_back(pngChunk("IDAT", compressed));
    chunks.push_back(pngChunk("IEND", {}));
    return pngFile(chunks);
}

Bytes samples16(const std::vector<uint16_t>& values) {
    Bytes out;
    for (uint16_t value : values) out.insert(out.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    return out;
}

bool referenceDecode(const std::string& path, uint32_t& width, uint32_t& height, Bytes& texels) {
    // Everything that must survive a longjmp out of libpng exists before setjmp.
    std::vector<png_bytep> rows;
    texels.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here and ends in false; width, height and texels may already be
    // set by then.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Palette, low-depth grey and tRNS become full 8-bit channels or alpha, and the calls below
    // bring every format to four bytes in B, G, R, A order. The buffer size further down depends
    // on that.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    texels.resize(size_t{width} * height * 4);
    rows.resize(height);
    // The row pointers lead into texels, which must not be resized until reading ends.
    for (uint32_t y = 0; y < height; ++y) rows[y] = &texels[size_t{y} * width * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

}  // namespace velmora::test

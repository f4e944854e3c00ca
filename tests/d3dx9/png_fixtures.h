// Test fixtures for the D3DX loader: PNG files written byte by byte (so that
// tests can also write broken ones) and a second decoder to compare against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace velmora::test {

using Bytes = std::vector<uint8_t>;

// One chunk: length, type, data and CRC.
Bytes pngChunk(const char type[4], const Bytes& data);
Bytes pngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType);
// Signature followed by the chunks.
Bytes pngFile(const std::vector<Bytes>& chunks);

// A whole non-interlaced PNG. `rows` holds the packed samples of every row
// (without filter bytes); palette is RGB triples; transparency is the tRNS
// chunk's data. Empty vectors leave their chunk out.
struct PngImage {
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colourType;
    Bytes rows;
    Bytes palette = {};
    Bytes transparency = {};
};
Bytes encodePng(const PngImage& image);

// Big-endian 16-bit samples, as PNG stores them.
Bytes samples16(const std::vector<uint16_t>& values);

// Decodes with libpng's own transformations: palette, grey and low bit
// depths expanded, tRNS to alpha, 16 bits scaled to 8 with rounding, gamma
// chunks ignored. Output B,G,R,A, rows without padding. False when libpng
// rejects the file.
bool referenceDecode(const std::string& path, uint32_t& width, uint32_t& height, Bytes& texels);

}  // namespace velmora::test

// Test fixtures for the D3DX loader: PNG files written byte by byte (so that
// tests can also write broken ones), a second decoder to compare against, and
// a scratch folder for the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // Writes the bytes to name (relative to the folder) and returns the full path.
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path folder;
};

}  // namespace velmora::test

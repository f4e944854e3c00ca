// A PNG file the program or a test wrote, decoded to 8-bit RGBA for the
// tests that check its pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::test {

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = -1;  // as the file's header says
    int bitDepth = 0;
    std::vector<unsigned char> rgba;  // width x height pixels, tight rows
};

// Decodes a PNG file; false if it cannot be read.
bool readPng(const std::filesystem::path& path, Png& png);

}  // namespace velmora::test

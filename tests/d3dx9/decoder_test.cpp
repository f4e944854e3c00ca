// PNG decoding of files written by the tests: every colour type and depth to
// the right B,G,R,A texels, every kind of broken or special file rejected
// cleanly and named, and the byte budget.
#include "image.h"
#include "fifo_watchdog.h"
#include "png_fixtures.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <unistd.h>
#include <velmora/image_fault.h>
#include <zlib.h>

#include <cstring>

namespace velmora::d3dx {
namespace {

using test::Bytes;
using test::PngImage;

struct DecodeCase {
    const char* name;
    PngImage png;
    uint32_t width;
    uint32_t height;
    Bytes texels;  // B, G, R, A
};

const DecodeCase kDecodeCases[] = {
    {"grey8", {2, 1, 8, 0, {0, 200}}, 2, 1, {0, 0, 0, 255, 200, 200, 200, 255}},
    {"grey1", {4, 1, 1, 0, {0b10100000}}, 4, 1,
     {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
    {"grey2", {4, 1, 2, 0, {0b00011011}}, 4, 1,
     {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
    {"greyAlpha8", {1, 1, 8, 4, {100, 50}}, 1, 1, {100, 100, 100, 50}},
    {"greyTransparentKey", {2, 1, 8, 0, {7, 8}, {}, {0, 7}}, 2, 1, {7, 7, 7, 0, 8, 8, 8, 255}},
    // Indices 0, 1, 2; tRNS covers the first two entries, the third stays opaque.
    {"palette2WithTransparency",
     {3, 1, 2, 3, {0b00011000}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}}, 3, 1,
     {0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255}},
    {"palette8Opaque", {2, 1, 8, 3, {1, 0}, {10, 20, 30, 40, 50, 60}}, 2, 1,
     {60, 50, 40, 255, 30, 20, 10, 255}},
    {"rgb8NoAlpha", {2, 1, 8, 2, {10, 20, 30, 40, 50, 60}}, 2, 1, {30, 20, 10, 255, 60, 50, 40, 255}},
    {"rgba8", {1, 1, 8, 6, {1, 2, 3, 4}}, 1, 1, {3, 2, 1, 4}},
    // 16-bit samples round to value / 257: 0xFF00 -> 254, 0x7FFF -> 127, 0x8000 -> 128.
    {"rgb16", {2, 1, 16, 2, test::samples16({0xFF00, 0x0101, 0xFFFF, 0x7FFF, 0x8000, 0x0000})}, 2, 1,
     {255, 1, 254, 255, 0, 128, 127, 255}},
    {"rgba16", {1, 1, 16, 6, test::samples16({0xFFFF, 0x0000, 0x0000, 0x8000})}, 1, 1, {0, 0, 255, 128}},
    // Either side of the halfway points value / 257 = 0.5 and 254.5.
    {"grey16", {4, 1, 16, 0, test::samples16({0x0080, 0x0081, 0xFF7E, 0xFF7F})}, 4, 1,
     {0, 0, 0, 255, 1, 1, 1, 255, 254, 254, 254, 255, 255, 255, 255, 255}},
    // The key matches on all 16 bits: a red differing only in the low byte stays opaque.
    {"rgb16TransparentKey",
     {2, 1, 16, 2, test::samples16({0x1234, 0x5678, 0x9ABC, 0x1235, 0x5678, 0x9ABC}), {},
      test::samples16({0x1234, 0x5678, 0x9ABC})},
     2, 1, {154, 86, 18, 0, 154, 86, 18, 255}},
    {"nonPowerOfTwoKeepsItsSize", {3, 5, 8, 0, Bytes(15, 9)}, 3, 5, [] {
         Bytes texels;
         for (int i = 0; i < 15; ++i) texels.insert(texels.end(), {9, 9, 9, 255});
         return texels;
     }()},
};

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTheTexels) {
    const DecodeCase& c = GetParam();
    test::ScratchFolder folder;
    const std::string path = folder.write("image.png", test::encodePng(c.png));
    Image image;
    ASSERT_EQ(readImageFile(path.c_str(), image), D3D_OK);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.texels, c.texels);
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecodeTable, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Every 16-bit value, narrowed as libpng narrows it.
TEST(Decoder, NarrowsEvery16BitValueToTheNearest8BitOne) {
    std::vector<uint16_t> values(65536);
    for (uint32_t v = 0; v < values.size(); ++v) values[v] = static_cast<uint16_t>(v);
    test::ScratchFolder folder;
    const std::string path = folder.write("ramp.png", test::encodePng({256, 256, 16, 0, test::samples16(values)}));

    uint32_t width = 0, height = 0;
    Bytes expected;
    ASSERT_TRUE(test::referenceDecode(path, width, height, expected));
    Image image;
    ASSERT_EQ(readImageFile(path.c_str(), image), D3D_OK);
    EXPECT_EQ(image.texels, expected);
}

// A small valid file for the broken variants below: 4 x 4 RGBA.
Bytes validFile() {
    Bytes rows;
    for (int i = 0; i < 64; ++i) rows.push_back(static_cast<uint8_t>(i * 4));
    return test::encodePng({4, 4, 8, 6, rows});
}

Bytes flipped(Bytes bytes, size_t offset) {
    bytes[offset] ^= 0x01;
    return bytes;
}

Bytes cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

// Offsets into validFile(): IHDR is bytes 8..32, IDAT follows, IEND is the last 12.
constexpr size_t kIhdrCrc = 8 + 8 + 13;

// An RGBA 8-bit file with the given header size and IDAT contents.
Bytes fileWithImageData(uint32_t width, uint32_t height, const Bytes& data) {
    return test::pngFile({test::pngHeader(width, height, 8, 6), test::pngChunk("IDAT", data), test::pngChunk("IEND", {})});
}

// The IDAT contents (the zlib stream) of an encoded file: after the signature,
// IHDR and the IDAT length and type; before the IDAT CRC and IEND.
Bytes imageDataOf(const PngImage& png) {
    const Bytes file = test::encodePng(png);
    return Bytes(file.begin() + 33 + 8, file.end() - 12 - 4);
}

struct BrokenCase {
    const char* name;
    Bytes file;
};

std::vector<BrokenCase> brokenCases() {
    const Bytes valid = validFile();
    const size_t idatStart = 33;
    const size_t iendStart = valid.size() - 12;
    const PngImage rgba4x4 = {4, 4, 8, 6, Bytes(64, 0)};
    // The stream ends with its Adler-32 checksum; the IDAT CRC is right.
    Bytes badAdler = imageDataOf(rgba4x4);
    badAdler.back() ^= 0x01;

    return {
        {"empty", {}},
        {"signatureOnly", cut(valid, 8)},
        {"cutInHeader", cut(valid, 20)},
        {"cutAfterHeader", cut(valid, idatStart)},
        {"cutInImageData", cut(valid, idatStart + 12)},
        {"cutBeforeEnd", cut(valid, iendStart)},
        {"cutInEndChecksum", cut(valid, valid.size() - 1)},
        {"badSignature", flipped(valid, 1)},
        {"badHeaderCrc", flipped(valid, kIhdrCrc)},
        {"badImageDataCrc", flipped(valid, iendStart - 1)},
        {"badEndCrc", flipped(valid, valid.size() - 1)},
        {"notZlib", fileWithImageData(4, 4, {1, 2, 3, 4, 5, 6})},
        {"badAdler32", fileWithImageData(4, 4, badAdler)},
        // The rows of a 4 x 1 image where a 4 x 4 one needs four.
        {"tooLittleImageData", fileWithImageData(4, 4, imageDataOf({4, 1, 8, 6, Bytes(16, 0)}))},
        {"zeroWidth", fileWithImageData(0, 4, imageDataOf(rgba4x4))},
        {"claims100000x100000", fileWithImageData(100000, 100000, imageDataOf(rgba4x4))},
        {"oneTooWide", fileWithImageData(D3DX_MAX_IMAGE_SIDE + 1, 1, imageDataOf(rgba4x4))},
        {"oneTooHigh", fileWithImageData(1, D3DX_MAX_IMAGE_SIDE + 1, imageDataOf(rgba4x4))},
    };
}

class BrokenFile : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFile, IsRejectedAndLeavesNoImage) {
    test::ScratchFolder folder;
    const std::string path = folder.write("broken.png", GetParam().file);
    Image image;
    image.width = 7;
    image.texels.assign(4, 1);
    EXPECT_EQ(readImageFile(path.c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_TRUE(image.texels.empty());
}

INSTANTIATE_TEST_SUITE_P(Decoder, BrokenFile, testing::ValuesIn(brokenCases()),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(Decoder, AcceptsTheLargestSide) {
    test::ScratchFolder folder;
    for (auto [width, height] : {std::pair{D3DX_MAX_IMAGE_SIDE, 1}, std::pair{1, D3DX_MAX_IMAGE_SIDE}}) {
        const std::string path =
            folder.write("edge.png", test::encodePng({uint32_t(width), uint32_t(height), 8, 0, Bytes(D3DX_MAX_IMAGE_SIDE, 3)}));
        Image image;
        ASSERT_EQ(readImageFile(path.c_str(), image), D3D_OK);
        EXPECT_EQ(image.width, uint32_t(width));
        EXPECT_EQ(image.height, uint32_t(height));
        EXPECT_EQ(image.texels.size(), size_t{D3DX_MAX_IMAGE_SIDE} * 4);
    }
}

TEST(Decoder, RejectsMissingFilesFoldersAndNullPaths) {
    test::ScratchFolder folder;
    Image image;
    EXPECT_EQ(readImageFile((folder.path() / "missing.png").c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_EQ(readImageFile(folder.path().c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_EQ(readImageFile(nullptr, image), D3DERR_INVALIDCALL);
    EXPECT_TRUE(image.texels.empty());
}

// What lastImageFileFault says for each kind of file the loader refuses, and
// that a file read afterwards clears it.
TEST(Decoder, NamesTheFaultOfEveryRefusedFile) {
    test::ScratchFolder folder;
    const Bytes valid = validFile();
    const struct {
        std::string path;
        std::string fault;
    } cases[] = {
        {(folder.path() / "missing.png").string(), "No such file or directory"},
        {folder.path().string(), "it is a directory, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
        {folder.write("text.png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}), "it is not a PNG file"},
        {folder.write("cut.png", cut(valid, valid.size() - 20)), "the PNG file is damaged: it is cut short"},
        {folder.write("crc.png", flipped(valid, kIhdrCrc)),
         std::string("the PNG file is damaged: ") + spng_strerror(SPNG_ECHUNK_CRC)},
        {folder.write("wide.png", test::pngFile({test::pngHeader(D3DX_MAX_IMAGE_SIDE + 1, 1, 8, 6)})),
         "the image is 8193 x 1 texels, more than 8192 on a side"},
        // 8192 x 8192 decoded and 8192 x 8192 .. 1 x 1 stretched: 156587349
        // texels, 626349396 bytes.
        {folder.write("huge.png", test::pngFile({test::pngHeader(8192, 8192, 16, 6)})),
         "the image is 8192 x 8192 texels: with its mip chain it needs 598 MiB, more than the limit of 64 MiB"},
    };
    for (const auto& c : cases) {
        Image image;
        EXPECT_NE(readImageFile(c.path.c_str(), image), D3D_OK) << c.path;
        EXPECT_EQ(lastImageFileFault(), c.fault) << c.path;
        EXPECT_TRUE(image.texels.empty());
    }
    Image image;
    ASSERT_EQ(readImageFile(folder.write("good.png", valid).c_str(), image), D3D_OK);
    EXPECT_EQ(lastImageFileFault(), "");
}

// validFile() with `chunk` inserted at `offset`.
Bytes withChunk(size_t offset, const Bytes& chunk) {
    Bytes file = validFile();
    file.insert(file.begin() + long(offset), chunk.begin(), chunk.end());
    return file;
}

// A keyword, its terminating NUL, compression method 0 and a zlib stream
// that inflates to `size` zero bytes: a colour profile or compressed text.
Bytes compressedChunkData(const char* keyword, size_t size) {
    Bytes data(keyword, keyword + std::strlen(keyword) + 1);
    data.push_back(0);
    const Bytes zeros(size, 0);
    uLongf packed = compressBound(uLong(size));
    Bytes stream(packed);
    compress2(stream.data(), &packed, zeros.data(), uLong(size), 9);
    data.insert(data.end(), stream.begin(), stream.begin() + long(packed));
    return data;
}

// A valid file whose ancillary chunks would take more memory than the loader
// holds for them is refused for that, with the chunk it had reached; so is
// one with a chunk over the limit after the image data.
TEST(Decoder, RefusesOversizedAncillaryChunksForTheirSize) {
    test::ScratchFolder folder;
    constexpr size_t afterHeader = 33;
    const size_t beforeEnd = validFile().size() - 12;
    const Bytes profile = test::pngChunk("iCCP", compressedChunkData("profile", size_t{50} << 20));
    const Bytes text = test::pngChunk("zTXt", compressedChunkData("Comment", size_t{50} << 20));
    Bytes manyTexts;
    for (int i = 0; i < 20; ++i) {
        Bytes data(size_t{1} << 20, 'a');  // keyword "k", then the text
        data[1] = 0;
        data[0] = 'k';
        const Bytes chunk = test::pngChunk("tEXt", data);
        manyTexts.insert(manyTexts.end(), chunk.begin(), chunk.end());
    }
    const std::string limits =
        " would take more memory than the loader allows for the chunks beside the image (4 MiB a chunk, 16 MiB in "
        "all, decompressed)";
    const struct {
        const char* name;
        Bytes file;
        std::string fault;
    } cases[] = {
        {"profile.png", withChunk(afterHeader, profile), "its iCCP chunk (a colour profile)"},
        {"text.png", withChunk(afterHeader, text), "its zTXt chunk (text)"},
        {"late-text.png", withChunk(beforeEnd, text), "its zTXt chunk (text)"},
        {"texts.png", withChunk(afterHeader, manyTexts), "its tEXt chunk (text)"},
    };
    for (const auto& c : cases) {
        Image image;
        EXPECT_EQ(readImageFile(folder.write(c.name, c.file).c_str(), image), D3DXERR_INVALIDDATA) << c.name;
        EXPECT_EQ(lastImageFileFault(), "the PNG file is refused for its size: " + c.fault + limits) << c.name;
    }
}

// A FIFO has no writer here: opening it for reading the ordinary way would
// wait for one for ever.
TEST(Decoder, RefusesAFifoWithoutWaitingOnIt) {
    test::ScratchFolder folder;
    const std::string path = (folder.path() / "fifo.png").string();
    test::FifoWatchdog watchdog(path, std::chrono::seconds(5));
    Image image;
    EXPECT_EQ(readImageFile(path.c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_FALSE(watchdog.stop()) << "the loader waited on the FIFO";
    EXPECT_EQ(lastImageFileFault(), "it is a FIFO, not a regular file");
}

// The budget is checked from the header: a file that claims a size beyond it
// is refused before its image data is even looked at, while the largest
// square within it decodes.
TEST(Decoder, LoadsWithinTheByteBudgetOnly) {
    test::ScratchFolder folder;
    EXPECT_LE(loadingBytes(2048, 2048), D3DX_MAX_IMAGE_BYTES);
    Image image;
    ASSERT_EQ(readImageFile(folder.write("2048.png", test::encodePng({2048, 2048, 8, 0, Bytes(2048 * 2048, 7)})).c_str(),
                            image),
              D3D_OK);
    EXPECT_EQ(image.texels.size(), size_t{2048} * 2048 * 4);

    EXPECT_GT(loadingBytes(4096, 2048), D3DX_MAX_IMAGE_BYTES);
    const std::string over = folder.write("4096.png", test::pngFile({test::pngHeader(4096, 2048, 8, 0)}));
    EXPECT_EQ(readImageFile(over.c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_NE(lastImageFileFault().find("the image is 4096 x 2048 texels"), std::string::npos) << lastImageFileFault();
}

// The size of the header alone, without the budget: what a caller needs to
// say how large a refused image is.
TEST(Decoder, ReadsTheSizeFromTheHeader) {
    test::ScratchFolder folder;
    uint32_t width = 0, height = 0;
    EXPECT_EQ(readImageSize(folder.write("huge.png", test::pngFile({test::pngHeader(8192, 8192, 16, 6)})).c_str(),
                            width, height),
              D3D_OK);
    EXPECT_EQ(width, 8192u);
    EXPECT_EQ(height, 8192u);
    EXPECT_EQ(readImageSize(folder.write("bad.png", Bytes{1, 2, 3}).c_str(), width, height), D3DXERR_INVALIDDATA);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(lastImageFileFault(), "it is not a PNG file");
}

// Paths resolve against the working directory, with backslashes as separators.
class RelativePath : public testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    test::ScratchFolder folder;
    std::filesystem::path previous;
};

TEST_F(RelativePath, BackslashIsADirectorySeparator) {
    folder.write("tex/sub/0.png", test::encodePng({1, 1, 8, 6, {1, 2, 3, 4}}));
    for (const char* path : {"tex\\sub\\0.png", "tex/sub\\0.png", "tex/sub/0.png"}) {
        Image image;
        EXPECT_EQ(readImageFile(path, image), D3D_OK) << path;
        EXPECT_EQ(image.texels, (Bytes{3, 2, 1, 4})) << path;
    }
}

TEST_F(RelativePath, NameIsTakenLiterally) {
    folder.write("$HOME*~.png", test::encodePng({1, 1, 8, 0, {5}}));
    Image image;
    EXPECT_EQ(readImageFile("$HOME*~.png", image), D3D_OK);
    EXPECT_EQ(readImageFile("*.png", image), D3DXERR_INVALIDDATA);
}

}  // namespace
}  // namespace velmora::d3dx

// The D3DX texture calls on the software device: loaded files give the right
// level sizes and texels, broken files create no object, fills reach every
// level.
#include <d3dx9.h>
#include "device_control.h"

#include "png_fixtures.h"
#include "sizes.h"

#include <gtest/gtest.h>

namespace velmora::d3dx {
namespace {

using test::Bytes;
using test::PngImage;

// One mip level, read back or expected. Texels are B,G,R,A bytes in packed rows, so their size is
// width * height * 4 whatever the pitch of the texture was.
struct Level {
    UINT width;
    UINT height;
    Bytes texels;
};

// The texel may have any length: the load cases pass 2-byte grey-alpha and 3-byte RGB samples for
// PNG rows, while level texels take 4 bytes.
Bytes repeated(UINT count, Bytes texel) {
    Bytes out;
    for (UINT i = 0; i < count; ++i) out.insert(out.end(), texel.begin(), texel.end());
    return out;
}

// Levels from w x h down to 1 x 1, all one colour.
std::vector<Level> flatChain(UINT width, UINT height, const Bytes& texel) {
    std::vector<Level> levels;
    // The level is stored before the size is tested, so the 1 x 1 level is included. The exit
    // needs both sides at 1 together, so the shorter side has to stay at 1 while the longer one
    // shrinks: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    for (;;) {
        levels.push_back({width, height, repeated(width * height, texel)});
        if (width == 1 && height == 1) return levels;
        width = nextLevelSide(width);
        height = nextLevelSide(height);
    }
}

class SoftwareDevice : public testing::Test {
protected:
    void SetUp() override {
        resetDeviceControls();
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3d, nullptr);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = 8;
        parameters.BackBufferHeight = 8;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = TRUE;
        ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
                  D3D_OK);
        // Taken once the device exists, so a later difference from this count comes from the
        // test's own calls.
        objectsBefore = liveDirect3DObjects();
    }

    // Runs even when an assertion in SetUp failed, hence the null checks. The count must reach
    // zero here, not objectsBefore, because the device and the Direct3D object are gone too; a
    // texture that a test forgets to release fails it at this point.
    void TearDown() override {
        if (device) device->Release();
        if (direct3d) direct3d->Release();
        EXPECT_EQ(liveDirect3DObjects(), 0);
    }

    // Copies every level out through read-only locks. The checks are EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns one.
    std::vector<Level> levelsOf(IDirect3DTexture9* texture) {
        std::vector<Level> levels;
        for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
            D3DSURFACE_DESC desc;
            D3DLOCKED_RECT locked;
            EXPECT_EQ(texture->GetLevelDesc(i, &desc), D3D_OK);
            EXPECT_EQ(texture->LockRect(i, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            Level level = {desc.Width, desc.Height, {}};
            for (UINT y = 0; y < desc.Height; ++y) {
                // Pitch is the distance between rows in bytes and may exceed Width * 4, so rows
                // are located by the pitch but only their texels are copied.
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
                level.texels.insert(level.texels.end(), row, row + desc.Width * 4);
            }
            texture->UnlockRect(i);
            levels.push_back(std::move(level));
        }
        return levels;
    }

    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    int objectsBefore = 0;
    test::ScratchFolder folder;
};

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. Levels are listed from the largest down.
struct LoadCase {
    const char* name;
    PngImage png;
    std::vector<Level> levels;
};

// PNG rows are in R,G,B,A order and expected texels in B,G,R,A. In the palette case red and blue
// average to 127.5, which rounds up to 128. In the 16-bit case a sample is divided by 257 and
// rounded: 0x8000 gives 127.502, so 128, and 0x7FFF gives 127.498, so 127.
std::vector<LoadCase> loadCases() {
    return {
        // (0 + 100 + 200 + 50 + 2) / 4 = 88
        {"grey", {2, 2, 8, 0, {0, 100, 200, 50}},
         {{2, 2, {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 50, 50, 50, 255}},
          {1, 1, {88, 88, 88, 255}}}},
        {"palette", {4, 1, 8, 3, {0, 1, 1, 0}, {255, 0, 0, 0, 0, 255}},
         {{4, 1, {0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
          {2, 1, {128, 0, 128, 255, 128, 0, 128, 255}},
          {1, 1, {128, 0, 128, 255}}}},
        {"sixteenBit", {1, 1, 16, 6, test::samples16({0xFFFF, 0x8000, 0x0101, 0x7FFF})}, {{1, 1, {1, 128, 255, 127}}}},
        {"noAlpha", {2, 1, 8, 2, {10, 20, 30, 40, 50, 60}},
         {{2, 1, {30, 20, 10, 255, 60, 50, 40, 255}}, {1, 1, {45, 35, 25, 255}}}},
        // Stretched to 32 x 32 and halved to 1 x 1: 32, 16, 8, 4, 2, 1.
        {"nonPowerOfTwo", {20, 30, 8, 2, repeated(600, {200, 100, 50})}, flatChain(32, 32, {50, 100, 200, 255})},
        {"wideNonPowerOfTwo", {5, 2, 8, 4, repeated(10, {77, 128})}, flatChain(8, 2, {77, 77, 77, 128})},
        {"oneByOne", {1, 1, 8, 6, {1, 2, 3, 4}}, {{1, 1, {3, 2, 1, 4}}}},
    };
}

// Only the parameter interface is added, since SoftwareDevice already derives from testing::Test
// and TestWithParam would bring in a second copy of it.
class LoadFile : public SoftwareDevice, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFile, GivesTheLevelSizesAndTexels) {
    const std::string path = folder.write("image.png", test::encodePng(GetParam().png));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK);
    ASSERT_NE(texture, nullptr);
    const std::vector<Level> levels = levelsOf(texture);
    const std::vector<Level>& expected = GetParam().levels;
    // Must stop the test on a mismatch, as the loop indexes both vectors by the same i.
    ASSERT_EQ(levels.size(), expected.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].width, expected[i].width) << "level " << i;
        EXPECT_EQ(levels[i].height, expected[i].height) << "level " << i;
        EXPECT_EQ(levels[i].texels, expected[i].texels) << "level " << i;
    }
    EXPECT_EQ(texture->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(D3DX, LoadFile, testing::ValuesIn(loadCases()),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(SoftwareDevice, BrokenFilesCreateNoTexture) {
    const Bytes valid = test::encodePng({4, 4, 8, 6, Bytes(64, 9)});
    Bytes badCrc = valid;
    // Byte 29 is the first CRC byte of the header chunk: 8 bytes of signature, 4 of length, 4 of
    // type and 13 of data come before it.
    badCrc[29] ^= 1;
    // The header promises 10^10 texels, about 40 GB at four bytes each, with no image data behind
    // it.
    const Bytes huge = test::pngFile({test::pngHeader(100000, 100000, 8, 6), test::pngChunk("IEND", {})});
    // Cutting 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the chunk before it.
    const std::pair<const char*, Bytes> files[] = {
        {"truncated.png", Bytes(valid.begin(), valid.end() - 20)},
        {"badcrc.png", badCrc},
        {"huge.png", huge},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = folder.write(name, bytes);
        // A non-null marker that is never dereferenced: finding null afterwards proves that the
        // failing call wrote the pointer.
        auto* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t{0x1234});
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3DXERR_INVALIDDATA) << name;
        EXPECT_EQ(texture, nullptr) << name;
        EXPECT_EQ(liveDirect3DObjects(), objectsBefore) << name;
    }
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, (folder.path() / "missing.png").c_str(), &texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(liveDirect3DObjects(), objectsBefore);
}

TEST_F(SoftwareDevice, OpensBackslashPathsRelativeToTheWorkingDirectory) {
    folder.write("tex/0.png", test::encodePng({1, 1, 8, 6, {1, 2, 3, 4}}));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    IDirect3DTexture9* texture = nullptr;
    // The result is kept and checked only after the working directory is restored. That directory
    // belongs to the whole process, and a failed ASSERT returns at once, which would leave later
    // tests running in the scratch folder.
    const HRESULT result = D3DXCreateTextureFromFileA(device, "tex\\0.png", &texture);
    std::filesystem::current_path(previous);
    ASSERT_EQ(result, D3D_OK);
    EXPECT_EQ(levelsOf(texture)[0].texels, (Bytes{3, 2, 1, 4}));
    texture->Release();
}

VOID WINAPI opaqueRed(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID) { *out = {1, 0, 0, 1}; }

// Red and green carry the centre and blue the texel width, so a texel's bytes in memory read
// width, centre y, centre x, 0.
VOID WINAPI byCentre(D3DXVECTOR4* out, const D3DXVECTOR2* centre, const D3DXVECTOR2* size, LPVOID) {
    *out = {centre->x, centre->y, size->x, 0};
}

TEST_F(SoftwareDevice, FillReachesEveryTexelOfEveryLevel) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain, here 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    ASSERT_EQ(device->CreateTexture(8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(D3DXFillTexture(texture, opaqueRed, nullptr), D3D_OK);
    const std::vector<Level> red = levelsOf(texture);
    ASSERT_EQ(red.size(), 4u);
    for (const Level& level : red) EXPECT_EQ(level.texels, repeated(level.width * level.height, {0, 0, 255, 255}));

    // Fills the same texture again, so the expected alpha of 0 also shows that the earlier opaque
    // red was replaced.
    ASSERT_EQ(D3DXFillTexture(texture, byCentre, nullptr), D3D_OK);
    // Components are scaled by 255 and rounded: 0.5 gives 127.5, so 128; 0.25 gives 63.75, so 64;
    // 0.75 gives 191.25, so 191; 0.125 gives 31.875, so 32; 0.9375 gives 239.06, so 239.
    const std::vector<Level> levels = levelsOf(texture);
    // Level 2 is 2 x 1: centres (0.25, 0.5) and (0.75, 0.5), texel width 0.5.
    EXPECT_EQ(levels[2].texels, (Bytes{128, 128, 64, 0, 128, 128, 191, 0}));
    // Level 0 texel (7, 1): centre (0.9375, 0.75), texel width 0.125.
    EXPECT_EQ(Bytes(levels[0].texels.end() - 4, levels[0].texels.end()), (Bytes{32, 191, 239, 0}));
    texture->Release();
}

}  // namespace
}  // namespace velmora::d3dx

// Textures on the software device: creation sizes, loading, the texel copy,
// clear and fill checked against the device's texels, and the quads that
// drawing writes into the batch.
#include <gtest/gtest.h>

#include <png.h>
#include "device_control.h"
#include "scratch_folder.h"
#include "window_control.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main_window.h"
#include "renderer.h"
#include "texture.h"

namespace {

// Gives each test its own window and 64 x 64 renderer. A test draws through its textures and then
// reads the batch through data, which comes from globalRenderer and must not be used once TearDown
// has reset it.
class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window system and device controls are put back to their starting state before the
        // window and renderer are made, so that settings from an earlier test cannot reach them.
        velmora::resetWindowSystem();
        velmora::useHeadlessWindows();
        velmora::resetDeviceControls();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "TextureTest";
        // The result is not checked here: CreateWindowExA fails for a class that is not
        // registered, and the assertion after it reports that.
        RegisterClassA(&windowClass);
        mainWindow = CreateWindowExA(0, "TextureTest", "TextureTest", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_NE(mainWindow, nullptr);
        createRenderer(64, 64, false);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // renderer that did not start.
        ASSERT_FALSE(startupFailed());
        data = globalRenderer->getData();
    }
    void TearDown() override {
        // The renderer must go before the count is taken, as the objects it holds would be counted
        // as leaks. Textures local to the test body are already destroyed by now.
        globalRenderer.reset();
        EXPECT_EQ(velmora::liveDirect3DObjects(), 0) << "a Direct3D object was not released";
        mainWindow = nullptr;
        velmora::resetWindowSystem();
    }

    RendererData* data = nullptr;
    velmora::test::ScratchFolder folder;
};

// Level 0 of a texture as 32-bit words (bytes blue, green, red, alpha), row by row.
std::vector<uint32_t> texels(Texture& texture) {
    D3DSURFACE_DESC desc;
    texture.getD3DTexture()->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(texture.getD3DTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> words(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows in the locked memory start Pitch bytes apart, which may be more than Width * 4.
        // Copying row by row leaves the padding out, so texel (x, y) is always words[y * Width +
        // x].
        std::memcpy(&words[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch,
                    desc.Width * 4);
    }
    texture.getD3DTexture()->UnlockRect(0);
    return words;
}

// Overwrites level 0 with value(x, y) for each texel. A failed lock ends only this helper and
// marks the test as failed; the caller carries on.
void setTexels(Texture& texture, const std::function<uint32_t(int x, int y)>& value) {
    D3DSURFACE_DESC desc;
    texture.getD3DTexture()->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture.getD3DTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
        // Step by Pitch in bytes first and only then view the row as 32-bit texels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) {
            row[x] = value(int(x), int(y));
        }
    }
    texture.getD3DTexture()->UnlockRect(0);
}

// Both patterns encode the position, so a texel that lands in the wrong place shows up. For (3, 2)
// the source gives 0xA0000203 and the destination 0x50002007. The top bytes differ, so a copied
// texel cannot be taken for an untouched one, and the destination's low bit is set, so it is never
// zero. Source coordinates must stay below 256, and destination x below 2048, or the fields
// overlap.
uint32_t sourcePattern(int x, int y) { return 0xA0000000u | uint32_t(y) << 8 | uint32_t(x); }
uint32_t destinationPattern(int x, int y) { return 0x50000000u | uint32_t(y) << 12 | uint32_t(x) << 1 | 1; }

// A rectangle of texels, right and bottom exclusive.
struct Area {
    int left;
    int top;
    int right;
    int bottom;
    // Half open, so an area of {0, 0, 0, 0} contains no texel; the cases below use it where
    // nothing may change.
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// ---- Creation and loading ----

TEST_F(TextureTest, CreatedSidesAreRaisedToPowersOfTwo) {
    struct SizeCase {
        int width, height, wantWidth, wantHeight;
    };
    // A side of 1 or less becomes 1, a power of two stays as it is, and anything else goes up to
    // the next one: 100 to 128, 129 to 256, 3 to 4.
    const SizeCase cases[] = {
        {100, 60, 128, 64}, {0, 1, 1, 1}, {128, 128, 128, 128}, {129, 2, 256, 2}, {-7, 3, 1, 4},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        boost::shared_ptr<Texture> texture = createTexture(c.width, c.height);
        EXPECT_EQ(texture->getWidth(), c.wantWidth);
        EXPECT_EQ(texture->getHeight(), c.wantHeight);
        ASSERT_NE(texture->getD3DTexture(), nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->getD3DTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, UINT(c.wantWidth));
        EXPECT_EQ(desc.Height, UINT(c.wantHeight));
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // A single level, so the helpers that read and write level 0 cover the whole texture.
        EXPECT_EQ(texture->getD3DTexture()->GetLevelCount(), 1u);
    }
}

// Sides without a power of two, and powers of two the device refuses (it
// makes sides up to 8192): no texels, so no size either.
TEST_F(TextureTest, TexturesThatCannotBeMadeHaveNoTexelsAndNoSize) {
    // The power of two above (1 << 30) + 1 or INT_MAX is 2^31, which an int cannot hold. 8193 does
    // have one, but it is 16384, past the device's limit.
    const std::pair<int, int> cases[] = {
        {(1 << 30) + 1, 4}, {4, INT_MAX}, {INT_MAX, INT_MAX}, {16384, 4}, {4, 1 << 30}, {8193, 8193}};
    boost::shared_ptr<Texture> target = createTexture(8, 8);
    // A known, nonzero pattern, so that a stray write by any of the cases below can be seen.
    setTexels(*target, destinationPattern);
    for (auto [width, height] : cases) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        boost::shared_ptr<Texture> texture = createTexture(width, height);
        EXPECT_EQ(texture->getD3DTexture(), nullptr);
        EXPECT_EQ(texture->getWidth(), 0);
        EXPECT_EQ(texture->getHeight(), 0);
        // Nothing to copy, clear or fill, in either direction.
        texture->copyTo(0, 0, target);
        target->copyTo(0, 0, texture);
        texture->clearRect(0, 0, 4, 4);
        texture->fill(Color(1, 2, 3, 4));
    }
    // One check after the loop is enough: the target is never refilled, so a write made by any
    // case would still be there.
    const std::vector<uint32_t> after = texels(*target);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(after[y * 8 + x], destinationPattern(x, y));
        }
    }
}

// A texture of a derived class (as an atlas part is) starts with neither
// texels nor a size.
TEST_F(TextureTest, DerivedTextureStartsWithoutTexelsOrSize) {
    struct Derived : Texture {};
    Derived texture;
    EXPECT_EQ(texture.getD3DTexture(), nullptr);
    // The qualified name calls Texture's own getWidth, without virtual dispatch.
    EXPECT_EQ(texture.Texture::getWidth(), 0);
    EXPECT_EQ(texture.Texture::getHeight(), 0);
}

// An 8-bit RGBA PNG of width x height texels in the folder.
std::string writePng(const std::filesystem::path& folder, const char* name, int width, int height) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Opaque, with y in the green byte and x in the blue one. On a little-endian machine
            // the word lies in memory as blue, green, red, alpha, the order PNG_FORMAT_BGRA names.
            pixels.push_back(0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
        }
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    const std::string path = (folder / name).string();
    // The first 0 keeps the 8-bit samples as they are, the second is the row stride, where 0 means
    // tightly packed rows, and the null is the colour map, which this format does not use.
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
    return path;
}

TEST_F(TextureTest, LoadedTextureReportsItsLevelZeroSize) {
    const std::string path = writePng(folder.path(), "five_by_three.png", 5, 3);
    boost::shared_ptr<Texture> texture = loadTexture(path.c_str());
    ASSERT_TRUE(texture);
    ASSERT_NE(texture->getD3DTexture(), nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->getD3DTexture()->GetLevelDesc(0, &desc), D3D_OK);
    // The loader stretches the picture to power-of-two sides.
    EXPECT_EQ(desc.Width, 8u);
    // The reported size is that of the texture and not of the file: 5 goes up to 8 and 3 to 4.
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(texture->getWidth(), 8);
    EXPECT_EQ(texture->getHeight(), 4);
}

TEST_F(TextureTest, FileThatCannotBeLoadedGivesAnEmptyPointer) {
    const std::string good = writePng(folder.path(), "truncated.png", 4, 4);
    const auto size = std::filesystem::file_size(good);
    // Half of a real PNG still begins with the PNG signature, so this file fails for another
    // reason than the garbage one, which is no picture from its first byte.
    std::filesystem::resize_file(good, size / 2);
    const std::string garbage = folder.write("garbage.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    const std::string missing = (folder.path() / "missing.png").string();

    for (const std::string& path : {missing, good, garbage}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(loadTexture(path.c_str()));
    }
}

// ---- Texel operations ----

TEST_F(TextureTest, CopyToChangesExactlyTheDestinationArea) {
    struct CopyCase {
        const char* name;
        int x, y;
        Area changed;  // in destination texels
    };
    // The changed area is the 32 x 32 source moved to (x, y) and cut to the 128 x 128 destination.
    // At (112, -8) it would span 112 to 144 and -8 to 24, which leaves {112, 0, 128, 24}. In the
    // last case x + 32 does not fit in an int; a sum that wrapped to a negative number must not
    // make the copy look as if it were inside.
    const CopyCase cases[] = {
        {"inside, at (96, 0)", 96, 0, {96, 0, 128, 32}},
        {"past the right and top edges", 112, -8, {112, 0, 128, 24}},
        {"past the left and bottom edges", -16, 100, {0, 100, 16, 128}},
        {"wholly outside", 200, 0, {0, 0, 0, 0}},
        {"where x + width overflows", INT_MAX - 10, 0, {0, 0, 0, 0}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New textures for each case, so no case sees texels written by the one before.
        boost::shared_ptr<Texture> source = createTexture(32, 32);
        boost::shared_ptr<Texture> destination = createTexture(128, 128);
        setTexels(*source, sourcePattern);
        setTexels(*destination, destinationPattern);
        source->copyTo(c.x, c.y, destination);

        const std::vector<uint32_t> after = texels(*destination);
        // Mismatches are counted and reported once, as a misplaced copy could otherwise print
        // thousands of failures.
        int wrong = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // Inside the area the source texel is found by taking the offset away again: for
                // the copy to (112, -8), destination (112, 0) must hold source (0, 8), which is
                // 0xA0000800.
                const uint32_t want =
                    c.changed.contains(x, y) ? sourcePattern(x - c.x, y - c.y) : destinationPattern(x, y);
                wrong += after[y * 128 + x] != want;
            }
        }
        EXPECT_EQ(wrong, 0);
        const std::vector<uint32_t> sourceAfter = texels(*source);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(sourceAfter[y * 32 + x], sourcePattern(x, y)) << "the source changed";
            }
        }
    }
}

TEST_F(TextureTest, ClearRectZeroesExactlyTheAreaInsideTheTexture) {
    struct ClearCase {
        const char* name;
        int x, y, width, height;
        Area cleared;
    };
    // The cleared area is again the rectangle cut to the texture: 16 texels from -8 end at 8, and
    // 100 from 120 end at 128 instead of 220. A negative width clears nothing, and neither does a
    // start at INT_MAX, whose right edge overflows.
    const ClearCase cases[] = {
        {"16 x 16 at the origin", 0, 0, 16, 16, {0, 0, 16, 16}},
        {"past the top-left corner", -8, -8, 16, 16, {0, 0, 8, 8}},
        {"past the bottom-right corner", 120, 120, 100, 100, {120, 120, 128, 128}},
        {"negative width", 0, 0, -5, 10, {0, 0, 0, 0}},
        {"where x + width overflows", INT_MAX, 0, INT_MAX, 1, {0, 0, 0, 0}},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<Texture> texture = createTexture(128, 128);
        setTexels(*texture, destinationPattern);
        texture->clearRect(c.x, c.y, c.width, c.height);
        const std::vector<uint32_t> after = texels(*texture);
        int wrong = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // The destination pattern is never zero, so a texel that should have been cleared
                // but was not cannot pass.
                wrong += after[y * 128 + x] != (c.cleared.contains(x, y) ? 0u : destinationPattern(x, y));
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TextureTest, LockedTexturesAreLeftAlone) {
    boost::shared_ptr<Texture> source = createTexture(32, 32);
    boost::shared_ptr<Texture> destination = createTexture(128, 128);
    setTexels(*source, sourcePattern);
    setTexels(*destination, destinationPattern);

    // Holding the destination's lock makes copyTo's and clearRect's locks fail.
    D3DLOCKED_RECT held;
    ASSERT_EQ(destination->getD3DTexture()->LockRect(0, &held, nullptr, 0), D3D_OK);
    source->copyTo(0, 0, destination);
    destination->clearRect(0, 0, 16, 16);
    // The test's own lock has to end before texels() is called, because a level that is already
    // locked cannot be locked again.
    destination->getD3DTexture()->UnlockRect(0);

    const std::vector<uint32_t> after = texels(*destination);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ(after[y * 128 + x], destinationPattern(x, y));
        }
    }
    // copyTo gave back the source's lock when the destination's failed.
    D3DLOCKED_RECT again;
    // This lock would fail if copyTo had returned with the source still locked.
    EXPECT_EQ(source->getD3DTexture()->LockRect(0, &again, nullptr, 0), D3D_OK);
    source->getD3DTexture()->UnlockRect(0);
}

TEST_F(TextureTest, FillSetsEveryTexelToTheColourBytes) {
    struct FillCase {
        Color color;
        uint8_t bytes[4];  // in memory: blue, green, red, alpha
    };
    // The third colour has four different bytes, so any two swapped channels would show; in the
    // first, red and alpha are equal.
    const FillCase cases[] = {
        {Color(255, 0, 0, 255), {0, 0, 255, 255}},
        {Color(0, 0, 0, 0), {0, 0, 0, 0}},
        {Color(0x11, 0x22, 0x33, 0x44), {0x33, 0x22, 0x11, 0x44}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.color.toD3DColor()));
        boost::shared_ptr<Texture> texture = createTexture(16, 8);
        // Filled with a nonzero pattern first, so the case that fills with zeros proves that fill
        // really wrote them.
        setTexels(*texture, destinationPattern);
        texture->fill(c.color);
        uint32_t want;
        // Copying the bytes builds the expected word in memory order, so the comparison does not
        // depend on how a word is laid out.
        std::memcpy(&want, c.bytes, 4);
        int wrong = 0;
        for (uint32_t texel : texels(*texture)) {
            wrong += texel != want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Calls the fill callback directly, so it needs neither the fixture nor a device.
TEST(FillTexel, GivesTheFillColourAsFourFractions) {
    // The colour reaches fillTexel through this global, not through an argument: the last
    // parameter is null here.
    fillColor = Color(255, 128, 0, 51);
    // Starts at 9, outside the range of a colour fraction, so a component left unwritten is
    // noticed.
    D3DXVECTOR4 out = {9, 9, 9, 9};
    const D3DXVECTOR2 coordinate = {0.5f, 0.5f};
    const D3DXVECTOR2 size = {1.0f, 1.0f};
    fillTexel(&out, &coordinate, &size, nullptr);
    EXPECT_EQ(out.x, 1.0f);
    // Each byte is divided by 255, not 256: 128 / 255 is 0.50196 and 51 / 255 is 0.2.
    EXPECT_EQ(out.y, 0.50196081f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, 0.2f);
}

// ---- Quads ----

struct Corner {
    float x, y, u, v;
};

// Compares four vertices with the wanted corners, which run from the picture's top left to top
// right, bottom right and bottom left. Positions must match exactly, not within a tolerance, so a
// change in the order or precision of the arithmetic can fail here even if it looks the same on
// screen.
void expectQuad(const Vertex* vertices, const Corner (&want)[4]) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(vertices[i].x, want[i].x);
        EXPECT_EQ(vertices[i].y, want[i].y);
        EXPECT_EQ(vertices[i].z, 0.0f);
        EXPECT_EQ(vertices[i].u, want[i].u);
        EXPECT_EQ(vertices[i].v, want[i].v);
    }
}

TEST_F(TextureTest, WorkedExamples) {
    struct Example {
        Vector2 position;
        float rotation, width, height, alpha;
        Corner corners[4];
        uint8_t alphaByte;
    };
    // Without rotation the corners are the position plus half a pixel, plus or minus half the
    // size: 100 + 0.5 - 32 is 68.5 and 50 + 0.5 - 16 is 34.5. The alpha byte drops the fraction:
    // 0.999 * 255 is 254.745, giving 254, and 0.25 * 255 is 63.75, giving 63.
    const Example examples[] = {
        {Vector2(100, 50), 0.0f, 64, 32, 1.0f,
         {{68.5f, 34.5f, 0, 0}, {132.5f, 34.5f, 1, 0}, {132.5f, 66.5f, 1, 1}, {68.5f, 66.5f, 0, 1}}, 255},
        {Vector2(100, 50), 0.5f, 64, 32, 0.999f,
         {{80.0881653f, 21.1170616f, 0, 0},
          {136.253448f, 51.8002968f, 1, 0},
          {120.911835f, 79.8829346f, 1, 1},
          {64.7465515f, 49.1997032f, 0, 1}},
         254},
        {Vector2(400, 300), 3.0f, 10, 20, 0.25f,
         {{406.861176f, 309.694336f, 0, 0},
          {396.961243f, 311.10553f, 1, 0},
          {394.138824f, 291.305664f, 1, 1},
          {404.038757f, 289.89447f, 0, 1}},
         63},
    };
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    for (const Example& e : examples) {
        SCOPED_TRACE("rotation " + std::to_string(e.rotation));
        texture->drawSized(e.position, e.rotation, e.alpha, e.width, e.height, Color(10, 20, 30, 40));
        // The examples share a texture and so pile up in one batch; counting back from its end
        // finds the newest quad.
        const Vertex* vertices = &data->batchVertices[data->batchVertexCount - 4];
        expectQuad(vertices, e.corners);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(vertices[i].diffuse.toD3DColor(), Color(10, 20, 30, e.alphaByte).toD3DColor());
        }
    }
}

// A position of -0.5 cancels the half pixel that drawSized adds. Vertex 0 is then the corner (-32,
// -16) turned by 0.5: x is -32 cos + 16 sin, or -28.08 + 7.67 = -20.41, and y is -32 sin - 16 cos,
// or -15.34 - 14.04 = -29.38. Opposite corners differ only in sign.
TEST_F(TextureTest, SecondWorkedExampleCornerOffsets) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    // With the centre at (0, 0) the vertices are the corner offsets themselves.
    texture->drawSized(Vector2(-0.5f, -0.5f), 0.5f, 1.0f, 64, 32, Color(0, 0, 0, 0));
    expectQuad(data->batchVertices, {{-20.4118328f, -29.3829384f, 0, 0},
                                     {35.7534485f, 1.30029678f, 1, 0},
                                     {20.4118328f, 29.3829384f, 1, 1},
                                     {-35.7534485f, -1.30029678f, 0, 1}});
    // A 2 x 0 quad puts (-cos, -sin) in vertex 0.
    texture->drawSized(Vector2(-0.5f, -0.5f), 0.5f, 1.0f, 2, 0, Color(0, 0, 0, 0));
    // Index 4 because the first quad still holds vertices 0 to 3. Half the width is 1 and half the
    // height 0, so the corner is the bare cosine and sine.
    EXPECT_EQ(data->batchVertices[4].x, -0.87758255f);
    EXPECT_EQ(data->batchVertices[4].y, -0.47942555f);
}

TEST_F(TextureTest, PositiveRotationTurnsClockwiseOnTheScreen) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    // A quarter turn: the top-left corner goes to the top-right.
    texture->drawSized(Vector2(-0.5f, -0.5f), float(M_PI / 2), 1.0f, 4, 2, Color(0, 0, 0, 0));
    // Screen y grows downwards. The corner (-2, -1) turns to (1, -2), up and to the right. A
    // tolerance is needed because the float nearest to pi / 2 is not an exact quarter turn, so its
    // cosine is not quite zero.
    EXPECT_NEAR(data->batchVertices[0].x, 1.0f, 1e-6);
    EXPECT_NEAR(data->batchVertices[0].y, -2.0f, 1e-6);
}

TEST_F(TextureTest, DrawAtScaleTwoIsDrawSizedAtTwiceTheSize) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    const Vector2 position(123.25f, 45.75f);
    texture->draw(position, 0.7f, 0.5f, 2.0f, Color(1, 2, 3, 4));
    texture->drawSized(position, 0.7f, 0.5f, 128.0f, 64.0f, Color(1, 2, 3, 4));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        // Both draws use the same texture, so nothing is flushed between them: the scaled quad is
        // in vertices 0 to 3 and the sized one in 4 to 7. Twice 64 x 32 is 128 x 64.
        const Vertex& a = data->batchVertices[i];
        const Vertex& b = data->batchVertices[4 + i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.u, b.u);
        EXPECT_EQ(a.v, b.v);
        EXPECT_EQ(a.diffuse.toD3DColor(), b.diffuse.toD3DColor());
    }
}

TEST_F(TextureTest, ZeroSizedQuadIsStillAdded) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    texture->drawSized(Vector2(10, 20), 1.0f, 1.0f, 0, 0, Color(0, 0, 0, 0));
    // A quad without area is not dropped: it takes its four vertices and the six indices of two
    // triangles, with all corners at the centre, 10 + 0.5 and 20 + 0.5.
    EXPECT_EQ(data->batchVertexCount, 4);
    EXPECT_EQ(data->batchIndexCount, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data->batchVertices[i].x, 10.5f);
        EXPECT_EQ(data->batchVertices[i].y, 20.5f);
    }
}

TEST_F(TextureTest, AlphaByteIsTheTruncatedLowByteOfAlphaTimes255) {
    // The product is cut towards zero and its low byte kept, with no clamping. 0.5 gives 127.5 and
    // so 127; 2.0 gives 510, which is 0x1FE, so 254; -1.0 gives -255, whose low byte is 1.
    const std::pair<float, uint8_t> cases[] = {
        {1.0f, 255}, {0.5f, 127}, {0.999f, 254}, {0.0f, 0}, {2.0f, 254}, {-1.0f, 1},
        // Beyond 32 bits, and not a number: no undefined conversion.
        {1e10f, 0}, {-1e10f, 0}, {NAN, 0},
    };
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    for (auto [alpha, want] : cases) {
        SCOPED_TRACE(alpha);
        // The colour's own alpha never reaches the vertices.
        texture->drawSized(Vector2(0, 0), 0.0f, alpha, 8, 8, Color(7, 8, 9, 0));
        const Vertex* vertices = &data->batchVertices[data->batchVertexCount - 4];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(vertices[i].diffuse.a, want);
            EXPECT_EQ(vertices[i].diffuse.r, 7);
            EXPECT_EQ(vertices[i].diffuse.g, 8);
            EXPECT_EQ(vertices[i].diffuse.b, 9);
        }
    }
}

TEST_F(TextureTest, TwoDrawsOfOneTextureShareTheBatch) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    texture->draw(Vector2(10, 10), 0.0f, 1.0f, 1.0f, Color(0, 0, 0, 0));
    texture->draw(Vector2(50, 10), 0.0f, 1.0f, 1.0f, Color(0, 0, 0, 0));
    // A flush in between would have emptied the batch.
    EXPECT_EQ(data->batchVertexCount, 8);
    EXPECT_EQ(data->batchIndexCount, 12);
    // Each quad is two triangles that share the diagonal from its first to its third vertex. The
    // second quad repeats the pattern with 4 added, because its vertices follow the first quad's
    // in the batch.
    const uint16_t want[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(data->batchIndices[i], want[i]) << "index " << i;
    }
    EXPECT_EQ(data->currentTexture.get(), texture.get());
}

// A Texture that no factory made: its self pointer stays empty.
struct UnownedTexture : Texture {};

TEST_F(TextureTest, TextureWithoutSelfSelectsNoTexture) {
    boost::shared_ptr<Texture> texture = createTexture(64, 32);
    texture->draw(Vector2(10, 10), 0.0f, 1.0f, 1.0f, Color(0, 0, 0, 0));
    UnownedTexture unowned;
    // This object lives on the stack with no shared_ptr owning it, so drawSized has only an empty
    // self pointer to hand to the renderer.
    unowned.drawSized(Vector2(10, 10), 0.0f, 1.0f, 8, 8, Color(0, 0, 0, 0));
    EXPECT_FALSE(data->currentTexture);
    // The change of texture flushed the first quad.
    EXPECT_EQ(data->batchVertexCount, 4);
    // Indices begin at 0 again, so the second quad sits at the front of the emptied batch; it was
    // added after the flush, not before.
    EXPECT_EQ(data->batchIndices[0], 0);
}

// Even while it is the current texture (selected directly, not by a draw),
// its draw selects no texture: what setTexture gets is its empty self pointer.
TEST_F(TextureTest, CurrentTextureWithoutSelfStillSelectsNoTexture) {
    // Owning the object through a shared_ptr is not enough: constructing one from a plain new does
    // not fill the texture's self pointer.
    boost::shared_ptr<Texture> unowned(new UnownedTexture);
    globalRenderer->setTexture(unowned);
    ASSERT_EQ(data->currentTexture.get(), unowned.get());
    unowned->drawSized(Vector2(10, 10), 0.0f, 1.0f, 8, 8, Color(0, 0, 0, 0));
    EXPECT_FALSE(data->currentTexture);
    // The quad is still batched although no texture is selected; it is added after the switch, so
    // the switch does not flush it.
    EXPECT_EQ(data->batchVertexCount, 4);
}

}  // namespace

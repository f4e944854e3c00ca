// D3DXCreateTextureFromFileA and D3DXFillTexture against a device whose rows
// are padded and which fails on demand: the right calls, every level filled
// through the reported pitch, and nothing left behind on failure.
#include <d3dx9.h>

#include "fake_device.h"
#include "image.h"
#include "png_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::d3dx {
namespace {

using test::Bytes;
using test::FakeDevice;
using test::FakeTexture;

// A 20 x 30 grey ramp: stretched to 32 x 32, six levels.
Bytes rampRows() {
    Bytes rows;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) rows.push_back(static_cast<uint8_t>(x * 12 + y));
    return rows;
}

class FakeDeviceLoad : public testing::Test {
protected:
    void SetUp() override { path = folder.write("ramp.png", test::encodePng({20, 30, 8, 0, rampRows()})); }
    void TearDown() override { EXPECT_EQ(FakeTexture::live, 0); }

    test::ScratchFolder folder;
    std::string path;
    FakeDevice device;
};

TEST_F(FakeDeviceLoad, CreatesAFullChainAndFillsEveryLevelThroughThePitch) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), D3D_OK);
    ASSERT_EQ(texture, device.lastTexture);
    ASSERT_EQ(device.createCalls.size(), 1u);
    const FakeDevice::CreateCall& call = device.createCalls[0];
    // How the chain is asked for (0 or its length) does not matter: the
    // level count below is what the caller relies on.
    EXPECT_EQ(call.width, 32u);
    EXPECT_EQ(call.height, 32u);
    EXPECT_EQ(call.usage, 0u);
    EXPECT_EQ(call.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(call.pool, D3DPOOL_MANAGED);
    EXPECT_FALSE(call.sharedHandle);

    // Each level holds the stretched image halved that many times.
    Image expected;
    ASSERT_EQ(readImageFile(path.c_str(), expected), D3D_OK);
    expected = resampleToPowerOfTwo(std::move(expected));
    FakeTexture* fake = device.lastTexture;
    ASSERT_EQ(fake->GetLevelCount(), 6u);
    for (UINT level = 0; level < 6; ++level) {
        if (level > 0) expected = halveImage(expected);
        EXPECT_EQ(fake->texels(level), expected.texels) << "level " << level;
    }
    EXPECT_TRUE(fake->paddingUntouched());
    EXPECT_EQ(fake->openLocks, 0);
    texture->Release();
}

struct DeviceFailure {
    const char* name;
    HRESULT createResult;
    int failLockAtLevel;
    int dropLevels;
    HRESULT expected;
};

const DeviceFailure kDeviceFailures[] = {
    {"createFails", D3DERR_OUTOFVIDEOMEMORY, -1, 0, D3DERR_OUTOFVIDEOMEMORY},
    {"firstLockFails", D3D_OK, 0, 0, D3DERR_INVALIDCALL},
    {"laterLockFails", D3D_OK, 3, 0, D3DERR_INVALIDCALL},
    {"shortChain", D3D_OK, -1, 1, E_FAIL},
};

class FakeDeviceFailure : public FakeDeviceLoad, public testing::WithParamInterface<DeviceFailure> {};

TEST_P(FakeDeviceFailure, ReturnsTheFailureAndReleasesTheTexture) {
    device.createResult = GetParam().createResult;
    device.failLockAtLevel = GetParam().failLockAtLevel;
    device.dropLevels = GetParam().dropLevels;
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t{0x1234});
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), GetParam().expected);
    EXPECT_EQ(texture, nullptr);
    // TearDown checks that no texture is alive.
}

INSTANTIATE_TEST_SUITE_P(D3DX, FakeDeviceFailure, testing::ValuesIn(kDeviceFailures),
                         [](const testing::TestParamInfo<DeviceFailure>& info) { return std::string(info.param.name); });

TEST_F(FakeDeviceLoad, BadFileOrArgumentsCreateNothing) {
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t{0x1234});
    const std::string missing = (folder.path() / "missing.png").string();
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, missing.c_str(), &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);

    texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t{0x1234});
    EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, path.c_str(), &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, nullptr, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), nullptr), D3DERR_INVALIDCALL);
    EXPECT_TRUE(device.createCalls.empty());
}

// What the fill callback was given, and what it answers.
struct FillRecord {
    std::vector<D3DXVECTOR2> centres;
    std::vector<D3DXVECTOR2> sizes;
};

VOID WINAPI recordAndAnswerCentre(D3DXVECTOR4* out, const D3DXVECTOR2* centre, const D3DXVECTOR2* size, LPVOID data) {
    auto* record = static_cast<FillRecord*>(data);
    record->centres.push_back(*centre);
    record->sizes.push_back(*size);
    *out = {centre->x, centre->y, 0.25f, 1.0f};
}

TEST(FillTexture, CallsBackForEveryTexelCentreOfEveryLevel) {
    FakeTexture* texture = new FakeTexture(4, 2, 3);  // 4 x 2, 2 x 1, 1 x 1
    FillRecord record;
    EXPECT_EQ(D3DXFillTexture(texture, recordAndAnswerCentre, &record), D3D_OK);

    // Row by row within a level, level after level.
    std::vector<D3DXVECTOR2> centres, sizes;
    for (auto [w, h] : {std::pair{4, 2}, std::pair{2, 1}, std::pair{1, 1}})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                centres.push_back({(x + 0.5f) / w, (y + 0.5f) / h});
                sizes.push_back({1.0f / w, 1.0f / h});
            }
    ASSERT_EQ(record.centres.size(), centres.size());
    for (size_t i = 0; i < centres.size(); ++i) {
        EXPECT_EQ(record.centres[i].x, centres[i].x) << i;
        EXPECT_EQ(record.centres[i].y, centres[i].y) << i;
        EXPECT_EQ(record.sizes[i].x, sizes[i].x) << i;
        EXPECT_EQ(record.sizes[i].y, sizes[i].y) << i;
    }

    // x is red, y green, z blue, w alpha; bytes in memory B, G, R, A.
    // Centres 0.125, 0.375, 0.625, 0.875 -> 32, 96, 159, 223; 0.25 -> 64; 0.75 -> 191.
    EXPECT_EQ(texture->texels(0), (Bytes{64, 64, 32, 255, 64, 64, 96, 255, 64, 64, 159, 255, 64, 64, 223, 255,
                                         64, 191, 32, 255, 64, 191, 96, 255, 64, 191, 159, 255, 64, 191, 223, 255}));
    EXPECT_EQ(texture->texels(1), (Bytes{64, 128, 64, 255, 64, 128, 191, 255}));
    EXPECT_EQ(texture->texels(2), (Bytes{64, 128, 128, 255}));
    EXPECT_TRUE(texture->paddingUntouched());
    EXPECT_EQ(texture->openLocks, 0);
    texture->Release();
    EXPECT_EQ(FakeTexture::live, 0);
}

// The callback answers the value at index x of the table in every channel.
VOID WINAPI answerFromTable(D3DXVECTOR4* out, const D3DXVECTOR2* centre, const D3DXVECTOR2* size, LPVOID data) {
    const float value = static_cast<const float*>(data)[int(centre->x / size->x)];
    *out = {value, value, value, value};
}

TEST(FillTexture, ClampsAndRoundsEachComponent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, nan, 0.998f, 0.999f, inf, -inf, 1.0f / 510, 0.9f / 255};
    const uint8_t expected[] = {0, 0, 128, 255, 255, 0, 254, 255, 255, 0, 1, 1};
    constexpr UINT count = std::size(values);
    FakeTexture* texture = new FakeTexture(count, 1, 1);
    EXPECT_EQ(D3DXFillTexture(texture, answerFromTable, const_cast<float*>(values)), D3D_OK);
    const Bytes texels = texture->texels(0);
    for (UINT i = 0; i < count; ++i)
        EXPECT_EQ(texels[i * 4], expected[i]) << "value " << values[i];
    texture->Release();
}

// Every byte survives the trip byte / 255 -> fill -> byte, as a colour fill relies on.
TEST(FillTexture, EveryByteOver255ComesBackExactly) {
    float values[256];
    for (int i = 0; i < 256; ++i) values[i] = float(i) / 255.0f;
    FakeTexture* texture = new FakeTexture(256, 1, 1);
    EXPECT_EQ(D3DXFillTexture(texture, answerFromTable, values), D3D_OK);
    const Bytes texels = texture->texels(0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(texels[i * 4 + 2], i);
    texture->Release();
}

TEST(FillTexture, ReportsBadArgumentsAndLockFailures) {
    FakeTexture* texture = new FakeTexture(2, 2, 2);
    FillRecord record;
    EXPECT_EQ(D3DXFillTexture(nullptr, recordAndAnswerCentre, &record), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFillTexture(texture, nullptr, &record), D3DERR_INVALIDCALL);
    texture->failLockAtLevel = 1;
    EXPECT_EQ(D3DXFillTexture(texture, recordAndAnswerCentre, &record), D3DERR_INVALIDCALL);
    EXPECT_EQ(record.centres.size(), 4u);  // level 0 only
    EXPECT_EQ(texture->openLocks, 0);
    texture->Release();
}

}  // namespace
}  // namespace velmora::d3dx

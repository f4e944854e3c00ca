// The software device through its public interface: adapters, device
// creation and its failure hooks, reference counting, resources and locks,
// clears and draws up to the frame handed to the window system.
#include "device.h"
#include "frames_in_order.h"
#include "present_parameters.h"

#include <d3d9.h>
#include "device_control.h"
#include "options.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using velmora::presentParameters;
using velmora::d3d9::Device;

// This is 32 with the top bit set. The version test below shows that Direct3DCreate9 takes plain
// 32 as well, but refuses 31 and 0x80000021.
constexpr UINT sdkVersion = 0x80000020;
// The flags for SpriteVertex: 0x004 transformed position with rhw, 0x040 diffuse, 0x080 specular
// and 0x100 one texture coordinate pair. They must change together with that struct.
constexpr DWORD spriteFvf = 0x1C4;

// Fixture that owns at most one Direct3D object and one device at a time. A test that releases
// either of them early must null or refill the pointer, because TearDown releases whatever is
// still there. Resources and additional devices belong to the test that made them.
class DeviceTest : public testing::Test {
protected:
    // Window system, hooks and options are global to the process, so each test puts them back to
    // their defaults before it starts. A test may then change an option, but has to do so before
    // its Direct3D object is made.
    void SetUp() override {
        velmora::useHeadlessWindows();
        velmora::resetWindowSystem();
        velmora::resetDeviceControls();
        velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
        // Taken as a starting count rather than assumed to be zero, so the tests compare
        // differences.
        baseline = velmora::liveDirect3DObjects();
    }

    // Drops the fixture's references first and counts afterwards. A test that stops at a failed
    // ASSERT skips its own Release calls, so the leak message may then only follow from the first
    // failure.
    void TearDown() override {
        if (device) device->Release();
        if (direct3d) direct3d->Release();
        EXPECT_EQ(velmora::liveDirect3DObjects(), baseline) << "objects leaked";
        velmora::resetDeviceControls();
        velmora::mutablePlatformOptions() = velmora::PlatformOptions{};
    }

    // Makes the Direct3D object on first use and keeps it for later calls, so a second device in
    // the same test has the backing chosen at that first call. The result is written over the
    // device member without releasing what was there; callers release and null it before calling
    // again.
    HRESULT createDevice(UINT width, UINT height, D3DDEVTYPE type = D3DDEVTYPE_HAL,
                         DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        if (!direct3d) direct3d = Direct3DCreate9(sdkVersion);
        D3DPRESENT_PARAMETERS p = presentParameters(width, height);
        return direct3d->CreateDevice(D3DADAPTER_DEFAULT, type, nullptr, flags, &p, &device);
    }

    // Reads a colour straight from the software device's back buffer, past the public interface.
    // The cast holds because the device came from this library's CreateDevice; x and y must lie
    // inside the back buffer, as nothing here checks them.
    uint32_t pixel(int x, int y) {
        const velmora::d3d9::RenderTarget& t = static_cast<Device*>(device)->backBuffer();
        return t.row(y)[x];
    }

    // Live objects counted before the test made its own.
    int baseline = 0;
    // The test's own reference; null until createDevice or the test itself makes the object.
    IDirect3D9* direct3d = nullptr;
    // Null when no device was made or when creation failed, which TearDown relies on.
    IDirect3DDevice9* device = nullptr;
};

// ---- Adapters and creation --------------------------------------------------------

std::vector<std::string> adapterList(IDirect3D9* d3d) {
    // Collects the descriptions in adapter order, so a position in the result is also the adapter
    // number to pass to CreateDevice.
    std::vector<std::string> out;
    for (UINT i = 0; i < d3d->GetAdapterCount(); ++i) {
        D3DADAPTER_IDENTIFIER9 id;
        // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_EQ(d3d->GetAdapterIdentifier(i, 0, &id), D3D_OK);
        out.push_back(id.Description);
    }
    return out;
}

// Goes through three Direct3D objects: default options, PerfHUD switched on, and a custom list of
// descriptions. Each is made after its options are set, because the object takes its settings at
// creation.
TEST_F(DeviceTest, AdapterLists) {
    direct3d = Direct3DCreate9(sdkVersion);
    ASSERT_NE(direct3d, nullptr);
    const std::vector<std::string> standard = adapterList(direct3d);
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_NE(standard[0].find("software rasterizer"), std::string::npos);
    EXPECT_EQ(standard[0].find("PerfHUD"), std::string::npos);
    D3DADAPTER_IDENTIFIER9 id;
    // With one adapter the valid numbers end at 0, so 1 is the first one past the list.
    EXPECT_EQ(direct3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
    direct3d->Release();

    velmora::mutablePlatformOptions().perfHud = true;
    // A backing other than the reference one is needed here: otherwise the two REF devices created
    // below would both report "ref" and the adapters could not be told apart.
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::null;
    direct3d = Direct3DCreate9(sdkVersion);
    const std::vector<std::string> withHud = adapterList(direct3d);
    ASSERT_EQ(withHud.size(), 2u);
    EXPECT_EQ(withHud[0], standard[0]);
    EXPECT_EQ(withHud[1], "Velmora PerfHUD: the null device, instrumented");
    // The REF device type on the PerfHUD adapter runs on the device chosen,
    // as on a real one it runs on the hardware; on any other adapter it is
    // the reference rasterizer.
    D3DPRESENT_PARAMETERS p = presentParameters(16, 16);
    // Adapter 1 is the PerfHUD entry just checked in the list.
    ASSERT_EQ(direct3d->CreateDevice(1, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    EXPECT_EQ(velmora::meterDevice(), "null");
    // The pointer is not nulled because the next CreateDevice overwrites it.
    device->Release();
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    EXPECT_EQ(velmora::meterDevice(), "ref");
    // Gives up only the test's reference. The REF device on adapter 0 is still alive and keeps
    // this Direct3D object until TearDown releases the device.
    direct3d->Release();

    // The PerfHUD option is still on, so the built-in entry comes fourth, after the three given
    // here. Descriptions that already contain the word, in either case, do not take its place.
    velmora::setAdapterDescriptions({"first", "a perfhud", "NVIDIA PerfHUD x"});
    direct3d = Direct3DCreate9(sdkVersion);
    EXPECT_EQ(adapterList(direct3d), (std::vector<std::string>{"first", "a perfhud", "NVIDIA PerfHUD x",
                                                               withHud[1]}));
}

TEST_F(DeviceTest, Direct3DCreateChecksVersionAndFailureHook) {
    // Versions and whether they are accepted: 0x80000020 and 32 differ only in the top bit, while
    // 31 and 0x80000021 have the wrong number below it.
    struct Case {
        UINT version;
        bool created;
    } cases[] = {{0x80000020, true}, {32, true}, {31, false}, {0x80000021, false}};
    for (const Case& c : cases) {
        IDirect3D9* d3d = Direct3DCreate9(c.version);
        EXPECT_EQ(d3d != nullptr, c.created) << std::hex << c.version;
        // Refused versions give null, so only the accepted cases have something to release.
        // Without the release, TearDown would report a leak.
        if (d3d) d3d->Release();
    }
    // Arms the hook after the loop, since the loop's first creation would have used it up.
    velmora::failNextDirect3DCreate();
    EXPECT_EQ(Direct3DCreate9(sdkVersion), nullptr);
    IDirect3D9* again = Direct3DCreate9(sdkVersion);
    EXPECT_NE(again, nullptr);  // only the next one fails
    again->Release();
}

// Plays through what a program does when hardware vertex processing is missing: try it, see the
// failure, and ask again on the same Direct3D object for software processing.
TEST_F(DeviceTest, HardwareVertexProcessingFailureLeavesSoftwareFallback) {
    velmora::failNextHardwareVertexProcessing();
    EXPECT_EQ(createDevice(32, 32), D3DERR_NOTAVAILABLE);
    // A failed creation must leave null behind, or TearDown would release a device that does not
    // exist.
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(createDevice(32, 32, D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    ASSERT_NE(device, nullptr);
    // Released and nulled before the third creation, because createDevice writes over the member.
    device->Release();
    device = nullptr;
    EXPECT_EQ(createDevice(32, 32), D3D_OK);  // the hook fired once
}

// Each case breaks one argument and leaves the others valid, so a refusal can be put down to that
// argument.
TEST_F(DeviceTest, CreateDeviceRejectsBadArguments) {
    // The Direct3D object is made by hand because the cases vary the adapter and the parameter
    // pointer, which createDevice fixes.
    direct3d = Direct3DCreate9(sdkVersion);
    D3DPRESENT_PARAMETERS good = presentParameters(8, 8);
    D3DPRESENT_PARAMETERS zero = presentParameters(0, 8);
    // A width of 9000 is more than the device accepts, even when the reference type is asked for.
    D3DPRESENT_PARAMETERS huge = presentParameters(9000, 8);
    struct Case {
        // Adapter 1 is the bad one in the first case: without PerfHUD the list holds only adapter
        // 0.
        UINT adapter;
        // The value 3 used in the second case is neither D3DDEVTYPE_HAL (1) nor D3DDEVTYPE_REF
        // (2).
        D3DDEVTYPE type;
        // A pointer, so that one case can pass no parameters at all.
        D3DPRESENT_PARAMETERS* params;
    } cases[] = {
        {1, D3DDEVTYPE_HAL, &good}, {0, D3DDEVTYPE(3), &good}, {0, D3DDEVTYPE_HAL, nullptr},
        {0, D3DDEVTYPE_HAL, &zero}, {0, D3DDEVTYPE_REF, &huge},
    };
    for (const Case& c : cases) {
        IDirect3DDevice9* d = reinterpret_cast<IDirect3DDevice9*>(this);  // must be overwritten
        EXPECT_EQ(direct3d->CreateDevice(c.adapter, c.type, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, c.params, &d),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(d, nullptr);
    }
}

// Every object holds what it needs: releasing the Direct3D object and the
// device before the resources (as the renderer and the program's exit do)
// leaves the resources usable, and the last release frees everything.
TEST_F(DeviceTest, ResourcesOutliveTheApplicationsDeviceReference) {
    // Creates the whole set of objects, drops the application's references from the top down, and
    // follows the live count until the last resource takes everything with it.
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(128, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, spriteFvf, D3DPOOL_DEFAULT, &vb,
                                         nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                        &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // The five are the Direct3D object, the device, the vertex buffer, the index buffer and the
    // texture.
    EXPECT_EQ(velmora::liveDirect3DObjects(), baseline + 5);
    // All three resources are bound before anything is released, so the counts below also show
    // whether a binding keeps its resource alive.
    device->SetStreamSource(0, vb, 0, 32);
    device->SetIndices(ib);
    device->SetTexture(0, tex);

    IDirect3DDevice9* fromTexture = nullptr;
    // GetDevice adds a reference for the caller. If it were not given back, the device would
    // survive the last resource and the final count would be too high.
    ASSERT_EQ(tex->GetDevice(&fromTexture), D3D_OK);
    EXPECT_EQ(fromTexture, device);
    fromTexture->Release();  // the reference GetDevice handed out

    // What each Release returns is for diagnostics; what a program relies on
    // is which objects are still there.
    direct3d->Release();
    // Nulled so that TearDown does not release it a second time; the same goes for the device
    // below.
    direct3d = nullptr;
    device->Release();
    device = nullptr;
    EXPECT_EQ(velmora::liveDirect3DObjects(), baseline + 5) << "the resources keep the device, and it its Direct3D";

    void* data = nullptr;
    // From here on the device lives only through its resources. Locking and writing must still
    // work, as both reach memory and state that the device may have a part in.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    std::memset(data, 0, 128);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);

    tex->Release();
    EXPECT_EQ(velmora::liveDirect3DObjects(), baseline + 4) << "still bound to stage 0: the binding holds no reference";
    // The vertex buffer is still the stream source at this point. The count falls from 4 to 3 all
    // the same, leaving the index buffer, the device and the Direct3D object.
    vb->Release();
    EXPECT_EQ(velmora::liveDirect3DObjects(), baseline + 3);
    ib->Release();  // frees the device and then the Direct3D object
    EXPECT_EQ(velmora::liveDirect3DObjects(), baseline);
}

// The hook's argument is the number of buffer creations that still succeed. Vertex and index
// buffers share the count: with 1, the vertex buffer is made and the index buffer after it fails.
TEST_F(DeviceTest, BufferCreationFailureHook) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    velmora::failBufferCreationAfter(1);
    IDirect3DVertexBuffer9* vb = nullptr;
    // Starts as a non-null value that is never used as a buffer, so the check for null below
    // proves that the failing call wrote to it.
    IDirect3DIndexBuffer9* ib = reinterpret_cast<IDirect3DIndexBuffer9*>(this);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, spriteFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    EXPECT_NE(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    EXPECT_EQ(ib, nullptr);
    vb->Release();
}

// ---- Textures and locks --------------------------------------------------------------

TEST_F(DeviceTest, TextureLevelsAndLimits) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    // A level count of 0 asks for the whole chain. Each level halves both sides, rounding down but
    // not below 1: 5x3 gives 2x1 and then 1x1, and 8x2 gives 4x1, 2x1 and 1x1.
    struct Case {
        UINT width, height, levels;
        HRESULT result;
        // The expected size of each level in order; its length is also the expected level count.
        // It is empty for refused cases, which stop before it is read.
        std::vector<std::pair<UINT, UINT>> sizes;
    } cases[] = {
        {8, 2, 0, D3D_OK, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {8, 2, 1, D3D_OK, {{8, 2}}},
        {5, 3, 0, D3D_OK, {{5, 3}, {2, 1}, {1, 1}}},
        {1, 1, 0, D3D_OK, {{1, 1}}},
        {8, 2, 5, D3DERR_INVALIDCALL, {}},  // more levels than the chain has
        {8193, 4, 1, D3DERR_INVALIDCALL, {}},
        {0, 4, 1, D3DERR_INVALIDCALL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " levels " << c.levels);
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                        nullptr),
                  c.result);
        if (c.result != D3D_OK) {
            // The refused cases end here: there is no texture to ask about levels or to release.
            EXPECT_EQ(tex, nullptr);
            continue;
        }
        // Must hold before the loop below, which takes its level numbers from the expected list.
        ASSERT_EQ(tex->GetLevelCount(), c.sizes.size());
        for (UINT l = 0; l < c.sizes.size(); ++l) {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(tex->GetLevelDesc(l, &desc), D3D_OK);
            EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(desc.Width, c.sizes[l].first);
            EXPECT_EQ(desc.Height, c.sizes[l].second);
        }
        D3DSURFACE_DESC desc;
        // The level count itself is the first number past the chain.
        EXPECT_EQ(tex->GetLevelDesc(UINT(c.sizes.size()), &desc), D3DERR_INVALIDCALL);
        tex->Release();
    }
    IDirect3DTexture9* tex = nullptr;
    // The size is fine here; the format is refused, since an index format cannot hold texels.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
}

// Locks parts and whole levels of an 8x4 texture, whose chain is 8x4, 4x2, 2x1 and 1x1, so levels
// 0 to 3 exist. All cases share the one texture, so every accepted lock has to be undone before
// the next case.
TEST_F(DeviceTest, LockRectBoundsLevelsAndPitch) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);

    struct Case {
        UINT level;
        // Left and top are included, right and bottom are not: {3, 1, 5, 4} covers columns 3 and 4
        // of rows 1 to 3.
        RECT rect;
        // Set when the lock is to pass a null rectangle, meaning the whole level; the rect member
        // is then not passed on.
        bool whole;
        HRESULT result;
    } cases[] = {
        {0, {0, 0, 8, 4}, false, D3D_OK},     {0, {3, 1, 5, 4}, false, D3D_OK},
        {1, {0, 0, 4, 2}, false, D3D_OK},     {3, {}, true, D3D_OK},
        {0, {0, 0, 9, 4}, false, D3DERR_INVALIDCALL},  // right beyond the level (exclusive 8 is the edge)
        {0, {0, 0, 8, 5}, false, D3DERR_INVALIDCALL},  {0, {-1, 0, 2, 2}, false, D3DERR_INVALIDCALL},
        {0, {4, 0, 4, 2}, false, D3DERR_INVALIDCALL},  // empty
        {0, {5, 0, 3, 2}, false, D3DERR_INVALIDCALL},  {1, {0, 0, 5, 2}, false, D3DERR_INVALIDCALL},
        {4, {}, true, D3DERR_INVALIDCALL},             // no such level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " rect " << c.rect.left << "," << c.rect.top
                                        << "," << c.rect.right << "," << c.rect.bottom);
        // Filled with values that are not null, so a refused lock has to clear the pointer to
        // pass.
        D3DLOCKED_RECT locked{123, reinterpret_cast<void*>(this)};
        EXPECT_EQ(tex->LockRect(c.level, &locked, c.whole ? nullptr : &c.rect, 0), c.result);
        if (c.result != D3D_OK) {
            EXPECT_EQ(locked.pBits, nullptr);
            continue;
        }
        // The shift binds before the conditional, so this is the level's width with a floor of 1:
        // level 1 gives 4 and level 3 gives 1.
        const int width = 8 >> c.level ? 8 >> c.level : 1;
        // The pitch counts bytes, not texels, and is allowed to be larger than the four bytes per
        // texel need. Code that walks rows must therefore step by the pitch.
        EXPECT_GE(locked.Pitch, width * 4);
        // Write through the rectangle's pointer, then find it in the whole level.
        static_cast<uint32_t*>(locked.pBits)[0] = 0xA1B2C3D4;
        // Needed before the second lock, since a level that is already locked refuses another one.
        ASSERT_EQ(tex->UnlockRect(c.level), D3D_OK);
        D3DLOCKED_RECT whole;
        ASSERT_EQ(tex->LockRect(c.level, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
        // For the rectangle {3, 1, 5, 4} the first texel written must turn up in row 1, column 3
        // of the level. That shows the pointer was moved to the rectangle's corner.
        const LONG left = c.whole ? 0 : c.rect.left, top = c.whole ? 0 : c.rect.top;
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(whole.pBits) +
                                                            size_t(top) * size_t(whole.Pitch));
        EXPECT_EQ(row[left], 0xA1B2C3D4u);
        ASSERT_EQ(tex->UnlockRect(c.level), D3D_OK);
    }

    // While level 0 stays locked, a second lock on it fails even when read-only, yet level 1 can
    // be locked and unlocked. The lock state is therefore kept per level.
    D3DLOCKED_RECT first, second;
    ASSERT_EQ(tex->LockRect(0, &first, nullptr, 0), D3D_OK);
    EXPECT_EQ(tex->LockRect(0, &second, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(second.pBits, nullptr);
    D3DLOCKED_RECT otherLevel;
    EXPECT_EQ(tex->LockRect(1, &otherLevel, nullptr, 0), D3D_OK);  // levels lock separately
    EXPECT_EQ(tex->UnlockRect(1), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);  // not locked
    // A level past the chain is refused by UnlockRect too.
    EXPECT_EQ(tex->UnlockRect(9), D3DERR_INVALIDCALL);
    tex->Release();
}

// The texels' version stamps what a rasterizer derives from them (the fast
// one's footprints): a lock that may write gives them a new one, a read-only
// lock must not, or every read of a texture would rebuild its footprints.
// The change it records is the rectangle locked, of the level locked: what
// the OpenGL rasterizer uploads again.
TEST_F(DeviceTest, OnlyLocksThatMayWriteChangeTheTexels) {
    // Checks two records kept by the texel storage after every kind of lock: the version number
    // and the changed rectangle of each level.
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // Goes behind the interface to the storage itself, as neither the version nor the change can
    // be seen through Direct3D. The reference is good only while the texture lives, so the texture
    // is released last.
    const velmora::d3d9::TexelStorage& texels = *static_cast<velmora::d3d9::Texture*>(tex)->core->storage;
    // Fits level 1, which is 4x2, as well as level 0, since both use it.
    const RECT part{1, 1, 3, 2};
    struct Case {
        const char* name;
        UINT level;
        const RECT* rect;
        DWORD flags;
        // Whether the version must differ after the lock. Only the read-only flag prevents that:
        // discard and no-overwrite count as writing.
        bool changes;
        // The part expected to be recorded for the locked level. A null rectangle stands for the
        // full level, for example 2x1 at level 2; an empty one means no change.
        velmora::d3d9::TexelRect changed;
    } cases[] = {
        {"read-only", 0, nullptr, D3DLOCK_READONLY, false, {}},
        {"read-only, part of a level", 1, &part, D3DLOCK_READONLY, false, {}},
        {"read-only, last level", 3, nullptr, D3DLOCK_READONLY, false, {}},
        {"plain", 0, nullptr, 0, true, {0, 0, 8, 4}},
        {"plain, part of a level", 1, &part, 0, true, {1, 1, 3, 2}},
        {"plain, last level", 3, nullptr, 0, true, {0, 0, 1, 1}},
        {"discard", 0, nullptr, D3DLOCK_DISCARD, true, {0, 0, 8, 4}},
        {"no overwrite", 2, nullptr, D3DLOCK_NOOVERWRITE, true, {0, 0, 2, 1}},
    };
    // Takes the pending change of one level and compares it. Taking also clears it, which the
    // table relies on: a case would otherwise find what an earlier case left on the same level.
    const auto expectChange = [&](int level, const velmora::d3d9::TexelRect& expected, const char* name) {
        const velmora::d3d9::TexelRect r = texels.takeChange(level);
        // Emptiness is compared first and the coordinates only when a change is expected, so the
        // numbers inside an empty rectangle do not matter.
        EXPECT_EQ(r.empty(), expected.empty()) << name << ", level " << level;
        if (!expected.empty()) {
            EXPECT_TRUE(r.left == expected.left && r.top == expected.top && r.right == expected.right &&
                        r.bottom == expected.bottom)
                << name << ": " << r.left << "," << r.top << " to " << r.right << "," << r.bottom;
        }
    };
    for (const Case& c : cases) {
        // Versions are compared only for being different, so the test does not depend on how new
        // numbers are chosen.
        const uint64_t before = texels.version();
        D3DLOCKED_RECT locked;
        // The test writes no texels. Asking for a lock that may write is enough to count as a
        // change, since the storage cannot see what is done through the pointer.
        ASSERT_EQ(tex->LockRect(c.level, &locked, c.rect, c.flags), D3D_OK) << c.name;
        ASSERT_EQ(tex->UnlockRect(c.level), D3D_OK) << c.name;
        EXPECT_EQ(texels.version() != before, c.changes) << c.name;
        // Looks at every level, not just the locked one, so a change recorded under the wrong
        // level shows up as well.
        for (int level = 0; level < texels.levelCount(); ++level)
            expectChange(level, level == int(c.level) ? c.changed : velmora::d3d9::TexelRect{}, c.name);
    }
    // Two locks of one level before the change is taken: both rectangles.
    const RECT other{5, 2, 7, 4};
    // The levels were emptied by the last case, so only these two locks can contribute.
    D3DLOCKED_RECT part1, part2;
    ASSERT_EQ(tex->LockRect(0, &part1, &part, 0), D3D_OK);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    ASSERT_EQ(tex->LockRect(0, &part2, &other, 0), D3D_OK);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    // The two are merged into one box around both: {1, 1, 3, 2} and {5, 2, 7, 4} give {1, 1, 7,
    // 4}. It also covers texels that neither lock touched.
    expectChange(0, {1, 1, 7, 4}, "two locks");
    // A read-only lock gives way to a writing one on the same level.
    const uint64_t before = texels.version();
    D3DLOCKED_RECT locked;
    // A read-only lock that is finished must not leave the level marked as read-only, or the
    // writing lock after it would go unnoticed.
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_NE(texels.version(), before);
    tex->Release();
}

// Covers the ranges a buffer lock accepts, the address it returns, and the rule that one buffer
// has one lock at a time whatever the ranges.
TEST_F(DeviceTest, BufferLocks) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, spriteFvf, D3DPOOL_DEFAULT, &vb,
                                         nullptr),
              D3D_OK);
    struct Case {
        // Offset and size in bytes of a 64-byte buffer, with a size of 0 meaning up to the end:
        // {60, 0} locks the last 4 bytes. {33, 32} would end at byte 65 and is refused.
        UINT offset, size;
        HRESULT result;
    } cases[] = {
        {0, 64, D3D_OK}, {0, 0, D3D_OK}, {32, 32, D3D_OK}, {60, 0, D3D_OK},
        {0, 65, D3DERR_INVALIDCALL}, {33, 32, D3DERR_INVALIDCALL}, {65, 0, D3DERR_INVALIDCALL},
    };
    void* base = nullptr;
    // Fetches the start of the buffer once, so the loop can check each later lock against it.
    ASSERT_EQ(vb->Lock(0, 0, &base, 0), D3D_OK);
    vb->Unlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        // Not null on purpose, so that the refused cases show the pointer being cleared.
        void* data = this;
        EXPECT_EQ(vb->Lock(c.offset, c.size, &data, D3DLOCK_DISCARD), c.result);
        if (c.result != D3D_OK) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        EXPECT_EQ(data, static_cast<uint8_t*>(base) + c.offset);  // nothing pending: the same memory
        // The case's own lock is still held here, so even a lock of the whole buffer without flags
        // has to fail and clear its pointer.
        void* twice = this;
        EXPECT_EQ(vb->Lock(0, 0, &twice, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(twice, nullptr);
        EXPECT_EQ(vb->Unlock(), D3D_OK);
    }
    // Each accepted case undid its lock, so nothing is locked any more.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    vb->Release();
}

// Draws read their buffers before they return, so a buffer keeps one piece
// of memory: no lock, discarding or not, waits or hands out other bytes while
// the fast rasterizer still has the draw queued.
TEST_F(DeviceTest, BuffersKeepTheirMemoryWhileDrawsFromThemAreQueued) {
    // Draws a quad over the whole target, overwrites its vertices before the frame is presented,
    // and expects the frame to show the quad as it was when drawn.
    ASSERT_EQ(createDevice(256, 256), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // The usage 0x208 is D3DUSAGE_DYNAMIC (0x200) with D3DUSAGE_WRITEONLY (0x008), which allows
    // the discarding locks below.
    ASSERT_EQ(device->CreateVertexBuffer(4 * 32, 0x208, spriteFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0x208, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    void* vertices = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &vertices, D3DLOCK_DISCARD), D3D_OK);
    // One row per vertex of eight 4-byte slots. Only position and rhw are given; the rest start as
    // zero.
    const float quad[4][8] = {{0, 0, 0, 0.5f}, {256, 0, 0, 0.5f}, {256, 256, 0, 0.5f}, {0, 256, 0, 0.5f}};
    std::memcpy(vertices, quad, sizeof quad);
    // Slot 4 of each vertex, at byte 16, is the diffuse colour. It is written as an integer,
    // because storing the number as a float would change its bits.
    for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(vertices)[i * 8 + 4] = 0xFF00FF00u;
    vb->Unlock();
    void* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &indices, D3DLOCK_DISCARD), D3D_OK);
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    std::memcpy(indices, quadIndices, sizeof quadIndices);
    ib->Unlock();

    device->SetStreamSource(0, vb, 0, 32);
    device->SetIndices(ib);
    device->SetFVF(spriteFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (DWORD flags : {DWORD(D3DLOCK_DISCARD), DWORD(D3DLOCK_NOOVERWRITE), DWORD(0)}) {
        SCOPED_TRACE(flags);
        void* again = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &again, flags), D3D_OK);
        // The same address as the very first lock, even for a discarding one, which a driver would
        // be free to answer with new memory.
        EXPECT_EQ(again, vertices);
        std::memset(again, 0, 4 * 32);  // the queued draw has its triangles already
        vb->Unlock();
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // Had the draw read the buffer late, it would have found all vertices at zero, and triangles
    // without area paint no pixel.
    EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(255, 255), 0xFF00FF00u);
    vb->Release();
    ib->Release();
}

// ---- Drawing ---------------------------------------------------------------------------

TEST_F(DeviceTest, ClearAndPresentHandTheFrameOver) {
    // Follows one cleared frame without any draws from the device to the window system, and checks
    // it at both ends.
    ASSERT_EQ(createDevice(800, 600), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Present may return before the window system has the frame, so pending frames are delivered
    // before they are counted.
    velmora::deliverPendingFrames();
    EXPECT_EQ(velmora::presentedFrameCount(), 1);
    const velmora::PresentedFrame& presented = velmora::lastPresentedFrame();
    ASSERT_EQ(presented.width, 800);
    ASSERT_EQ(presented.height, 600);
    // The presented frame is compared as 32-bit colours, and the back buffer below as bytes, which
    // also fixes the order in memory.
    EXPECT_EQ(presented.pixels, std::vector<uint32_t>(800 * 600, 0xFF4080FFu));
    const velmora::d3d9::RenderTarget& t = static_cast<Device*>(device)->backBuffer();
    ASSERT_EQ(t.width, 800);
    ASSERT_EQ(t.height, 600);
    // No padding at the end of rows. The loop below depends on it, as it steps through all pixels
    // as one run of 4 bytes each.
    ASSERT_EQ(t.pitch, 800 * 4);
    // The colour 0xFF4080FF from its lowest byte up: blue FF, green 80, red 40, alpha FF.
    const uint8_t bgra[4] = {0xFF, 0x80, 0x40, 0xFF};
    for (size_t i = 0; i < size_t(800 * 600); ++i)
        ASSERT_EQ(std::memcmp(t.pixels + 4 * i, bgra, 4), 0) << "pixel " << i;
    // This device only clears the whole target: even a valid rectangle inside it is refused.
    D3DRECT r{0, 0, 1, 1};
    EXPECT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

// Present hands the frame over without waiting for it: up to the back-buffer
// count of frames may still be drawn, the next frame's clear goes on meanwhile,
// and each frame arrives in order with the title and statistics of its own
// Present (frame k changes texture k times), though the title has changed
// since. The reference device draws at once, so its frames arrive at once.
TEST_F(DeviceTest, PresentedFramesArriveInOrderWithTheTitleOfTheirPresent) {
    // One run with its device kind, the number of back buffers that limits the frames in flight,
    // and the number of drawing threads.
    struct Case {
        velmora::DeviceKind device;
        UINT backBuffers;
        int threads;
    };
    using velmora::DeviceKind;
    for (const Case c : {Case{DeviceKind::fast, 1, 2}, Case{DeviceKind::fast, 3, 1}, Case{DeviceKind::fast, 3, 2},
                         Case{DeviceKind::fast, 3, 7}, Case{DeviceKind::ref, 3, 1}}) {
        SCOPED_TRACE(std::string(velmora::deviceKindName(c.device)) + ", " + std::to_string(c.backBuffers) + " back buffers, " +
                     std::to_string(c.threads) + " threads");
        // SetUp runs once for the whole test, so each case has to empty the window system itself,
        // or frames of the case before would be counted again.
        velmora::resetWindowSystem();
        // Both options are set before the helper is called, so that whatever it creates can take
        // them up. The fixture's own device is not used in this test.
        velmora::mutablePlatformOptions().device = c.device;
        velmora::mutablePlatformOptions().threads = c.threads;
        // The second argument tells the helper to expect frames at once, which is true only for
        // the reference device.
        velmora::testing::expectFramesInOrder(c.backBuffers, c.device == DeviceKind::ref);
    }
}

// --device is read when the Direct3D object is made: a device created after
// the option changed still has the backing its Direct3D object was told.
TEST_F(DeviceTest, DevicesKeepTheBackingOfTheirDirect3DObject) {
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::null;
    // Made by hand between the two option changes: this is the moment the null backing is fixed.
    // createDevice then finds the object and does not make another.
    direct3d = Direct3DCreate9(sdkVersion);
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::ref;
    ASSERT_EQ(createDevice(8, 8), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    const velmora::d3d9::RenderTarget& target = static_cast<Device*>(device)->backBuffer();
    // The clear reported success, yet the pixel is still 0, which shows the null backing is in use
    // although the option now says reference.
    EXPECT_EQ(target.row(0)[0], 0u) << "the null rasterizer draws nothing";

    // A second Direct3D object made after the change gets the reference backing while the first
    // one still exists, so the choice belongs to the object and not to the process.
    IDirect3D9* second = Direct3DCreate9(sdkVersion);
    IDirect3DDevice9* referenceDevice = nullptr;
    D3DPRESENT_PARAMETERS p = presentParameters(8, 8);
    ASSERT_EQ(second->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                   &p, &referenceDevice),
              D3D_OK);
    ASSERT_EQ(referenceDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(static_cast<Device*>(referenceDevice)->backBuffer().row(0)[0], 0xFFFF0000u);
    // These two are not fixture members, so the test has to release them itself.
    referenceDevice->Release();
    second->Release();
}

TEST_F(DeviceTest, MoreBackBuffersThanTheMaximumAreRefused) {
    if (!direct3d) direct3d = Direct3DCreate9(sdkVersion);
    D3DPRESENT_PARAMETERS p = presentParameters(32, 32);
    // The maximum is 3 in d3d9.h, so this asks for 4. Three back buffers are accepted, as the test
    // of the frame order uses them.
    p.BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX + 1;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
}

// One vertex in the layout spriteFvf describes: position and rhw in bytes 0 to 15, diffuse at 16,
// specular at 20, texture coordinates at 24. Members cannot be moved without changing the format.
struct SpriteVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// The tests write the vertex size as a plain 32 in buffer sizes, strides and offsets, so a change
// in the struct has to stop the build.
static_assert(sizeof(SpriteVertex) == 32);

// The renderer's path: buffers locked with DISCARD, its states, a texture
// filled through LockRect, one indexed draw of a quad with the vertices at a
// stream offset and a base vertex. The sprite lands texel for texel, and the
// frame's statistics reach the meter.
TEST_F(DeviceTest, DrawsTheRenderersQuad) {
    ASSERT_EQ(createDevice(64, 32), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    // Room for ten vertices though the quad needs four, so that offset and base vertex have
    // somewhere wrong to point.
    ASSERT_EQ(device->CreateVertexBuffer(10 * 32, 0x208, spriteFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0x208, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Green grows by 16 per column and blue by 32 per row, up to 240 and 224. All 128 texels
    // differ, so a sprite that is shifted, flipped or blurred cannot pass.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | uint32_t(x * 16) << 8 | uint32_t(y * 32);
    tex->UnlockRect(0);

    // Stream offset 32 bytes (one slot), base vertex 2: the quad sits in slots 3..6.
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* v = static_cast<SpriteVertex*>(data);
    // The slots around the quad are zero: a draw that left out the offset or the base vertex would
    // pick some of them up and miss the expected picture.
    std::memset(data, 0, 10 * 32);
    const float x0 = 10.5f, y0 = 4.5f;  // centre (26, 8) + 0.5 - (8, 4)
    // Slot 3 is reached as 1 from the stream offset, 2 from the base vertex and 0 from the index.
    // White, opaque diffuse leaves the texture's colour as it is.
    v[3] = {x0, y0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 0};
    v[4] = {x0 + 16, y0, 0, 0.5f, 0xFFFFFFFF, 0, 1, 0};
    v[5] = {x0 + 16, y0 + 8, 0, 0.5f, 0xFFFFFFFF, 0, 1, 1};
    v[6] = {x0, y0 + 8, 0, 0.5f, 0xFFFFFFFF, 0, 0, 1};
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FF, 1.0f, 0);
    // The offset and the stride are both 32 bytes, in that order, so vertex 0 of the stream is
    // slot 1 of the buffer.
    device->SetStreamSource(0, vb, 32, 32);
    device->SetIndices(ib);
    // Of these three calls only the middle one changes the binding, which is why the statistics
    // below must show one texture change.
    device->SetTexture(0, nullptr);  // unchanged: not counted
    device->SetTexture(0, tex);
    device->SetTexture(0, tex);  // unchanged again
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With opaque texels and opaque diffuse, blending replaces the background, so the expected
    // picture has no mixed colours.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // At stage 0 the current colour is the diffuse one, so the modulate below multiplies the white
    // vertices with the texture.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The texture has a single level, so there is no second one for the mip filter to mix in.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetFVF(spriteFvf);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no scene
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3D_OK);
    // Starting at index 1, two triangles need indices 1 to 6, but the buffer ends at index 5.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 1, 2), D3DERR_INVALIDCALL);  // past the indices
    // This lacks the 0x080 for the specular colour, so it does not match the format the buffer was
    // created with. The draw is otherwise the one accepted above.
    device->SetFVF(0x144);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // other format
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);

    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Pixel centres lie at whole coordinates, so the quad from 10.5 to 26.5 covers columns
            // 11 to 26, and rows 5 to 12 likewise. Column 11 samples at half a texel, the middle
            // of texel 0, so linear filtering returns texels unmixed.
            const bool inside = x >= 11 && x < 27 && y >= 5 && y < 13;
            const uint32_t expected =
                inside ? 0xFF000000u | uint32_t((x - 11) * 16) << 8 | uint32_t((y - 5) * 32) : 0xFF4080FFu;
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    const velmora::FrameStats stats = velmora::lastFrameStats();
    // Only the accepted draw is counted; the three refused ones leave no trace in the statistics.
    EXPECT_EQ(stats.drawCalls, 1u);
    EXPECT_EQ(stats.triangles, 2u);
    EXPECT_EQ(stats.textureChanges, 1u);

    // The next frame starts its counts afresh.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(velmora::lastFrameStats().drawCalls, 0u);
    EXPECT_EQ(velmora::lastFrameStats().textureChanges, 0u);

    tex->Release();
    vb->Release();
    ib->Release();
}

// The render and sampler states a draw takes: each case sets states before a
// quad covering the target and compares the frame with the one the device
// draws without them (or with a clear only), byte for byte. The quad's
// texture is black on the left and white on the right, so magnification
// filtering shows; its diffuse alpha is 0, so blending shows.
TEST_F(DeviceTest, DrawsWithTheStatesSetBeforeIt) {
    // The reference device is asked for by type. The target is just 8x4, so the whole frame can be
    // compared for every case.
    ASSERT_EQ(createDevice(8, 4, D3DDEVTYPE_REF), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * 32, 0x208, spriteFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0x208, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // With point filtering, the left four columns come out black and the right four white. Linear
    // filtering makes greys between them.
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFF000000u;
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFFFFFFFFu;
    tex->UnlockRect(0);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* v = static_cast<SpriteVertex*>(data);
    // White with alpha 0: without blending the texture shows as it is, with blending the quad
    // disappears.
    v[0] = {0, 0, 0, 0.5f, 0x00FFFFFF, 0, 0, 0};
    v[1] = {8, 0, 0, 0.5f, 0x00FFFFFF, 0, 1, 0};
    v[2] = {8, 4, 0, 0.5f, 0x00FFFFFF, 0, 1, 1};
    v[3] = {0, 4, 0, 0.5f, 0x00FFFFFF, 0, 0, 1};
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    // The order fits the D3DCULL_CCW set at the start of each frame, so the quad is drawn unless a
    // case culls clockwise triangles.
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};  // clockwise on the screen
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();

    // Each frame first sets the states the cases change back, so nothing carries over.
    const auto frame = [&](bool draw, const std::function<void()>& states) {
        // The resets come before the case's own states and the draw after them. States last on the
        // device from one frame to the next, so a case that sets a new kind of state with an
        // effect needs a reset here too.
        IDirect3DDevice9* d = device;
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FF, 1.0f, 0);
        d->SetStreamSource(0, vb, 0, 32);
        d->SetIndices(ib);
        d->SetTexture(0, tex);
        d->SetFVF(spriteFvf);
        states();
        d->BeginScene();
        // Without the draw, the same steps give the picture of a clear alone.
        if (draw) {
            EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        }
        d->EndScene();
        const velmora::d3d9::RenderTarget& t = static_cast<Device*>(d)->backBuffer();
        // A copy, because the next frame overwrites the back buffer. Whole rows are taken, pitch
        // times height.
        return std::vector<uint8_t>(t.pixels, t.pixels + size_t(t.pitch) * size_t(t.height));
    };
    const auto none = [] {};
    const std::vector<uint8_t> plain = frame(true, none);
    const std::vector<uint8_t> cleared = frame(false, none);
    // The cases mean something only if the three reference pictures differ. If the quad drew
    // nothing, for instance, a culled and an unculled one would look alike.
    ASSERT_NE(plain, cleared);
    const std::vector<uint8_t> filtered =
        frame(true, [&] { device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); });
    ASSERT_NE(filtered, plain);

    struct Case {
        // Printed when the case fails, as the loop has no other trace.
        const char* name;
        std::function<void()> states;
        // Refers to one of the three pictures above, which must outlive the table.
        const std::vector<uint8_t>& expected;
    };
    const Case cases[] = {
        {"clockwise culled", [&] { device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); }, cleared},
        {"culling off again",
         [&] {
             // Sets a state and takes it back before the draw, so it is the value at the time of
             // the draw that has to count.
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         },
         plain},
        {"blended at alpha 0", [&] { device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE); }, cleared},
        {"blending off again",
         [&] {
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
         },
         plain},
        {"other render states change nothing",
         [&] {
             // Blending is off in this case, so the source factor has nothing to act on.
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
         },
         plain},
        {"sampler 1 is not sampled", [&] { device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); }, plain},
        {"the last value counts",
         [&] {
             // The reverse order of the culling and blending pairs: here the effective value comes
             // last and must win.
             device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
             device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
         },
         filtered},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(true, c.states), c.expected) << c.name;

    tex->Release();
    vb->Release();
    ib->Release();
}

// A vertex or index buffer of some other implementation.
template <class Interface, D3DRESOURCETYPE type>
struct ForeignBuffer : Interface {
    // The count is fixed because the objects live on the test's stack, and a release must not try
    // to delete them.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
    // Answers with the right type, so a device that went by GetType alone would accept the object.
    D3DRESOURCETYPE GetType() override { return type; }
    HRESULT Lock(UINT, UINT, void**, DWORD) override { return E_FAIL; }
    HRESULT Unlock() override { return E_FAIL; }
};

// Interfaces the device did not make are refused where it needs its own
// objects behind them.
TEST_F(DeviceTest, RefusesObjectsOfOtherDevices) {
    // First tries objects that are not this library's at all, then genuine ones that belong to a
    // second device.
    ASSERT_EQ(createDevice(4, 4), D3D_OK);
    // Overrides the whole interface so that it can be instantiated; it has no texels behind it and
    // every real request fails.
    struct ForeignTexture : IDirect3DTexture9 {
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
        D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
        DWORD GetLevelCount() override { return 1; }
        HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return E_FAIL; }
        HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_FAIL; }
        HRESULT UnlockRect(UINT) override { return E_FAIL; }
    } foreignTexture;
    ForeignBuffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> foreignVertices;
    ForeignBuffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> foreignIndices;
    // The refusal has to come before the device looks behind the interface for its own data, as
    // there is none.
    EXPECT_EQ(device->SetTexture(0, &foreignTexture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, &foreignVertices, 0, 32), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetIndices(&foreignIndices), D3DERR_INVALIDCALL);

    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    EXPECT_EQ(device->SetTexture(0, tex), D3D_OK);
    // The texture was just accepted at stage 0, so it is the stage that is refused: stages run
    // from 0 to 7.
    EXPECT_EQ(device->SetTexture(8, tex), D3DERR_INVALIDCALL);
    device->SetTexture(0, nullptr);

    // Resources of another device of the same kind: that device's workers
    // may read them, so this one must not bind them (and its locks would not
    // wait for that device's work).
    IDirect3DDevice9* other = nullptr;
    D3DPRESENT_PARAMETERS p = presentParameters(4, 4);
    // Made from the same Direct3D object with the same settings, so the devices differ in nothing
    // but identity.
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &other),
              D3D_OK);
    IDirect3DTexture9* otherTexture = nullptr;
    IDirect3DVertexBuffer9* otherVertices = nullptr;
    IDirect3DIndexBuffer9* otherIndices = nullptr;
    ASSERT_EQ(other->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &otherTexture, nullptr), D3D_OK);
    ASSERT_EQ(other->CreateVertexBuffer(64, 0, spriteFvf, D3DPOOL_DEFAULT, &otherVertices, nullptr), D3D_OK);
    ASSERT_EQ(other->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &otherIndices, nullptr), D3D_OK);
    EXPECT_EQ(device->SetTexture(0, otherTexture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, otherVertices, 0, 32), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetIndices(otherIndices), D3DERR_INVALIDCALL);
    // The same three objects are accepted by the device that made them, which shows that nothing
    // else was wrong with them.
    EXPECT_EQ(other->SetTexture(0, otherTexture), D3D_OK);
    EXPECT_EQ(other->SetStreamSource(0, otherVertices, 0, 32), D3D_OK);
    EXPECT_EQ(other->SetIndices(otherIndices), D3D_OK);
    // Resources keep their device alive, so all three have to go as well as the reference to the
    // device itself, or TearDown counts a leak.
    otherTexture->Release();
    otherVertices->Release();
    otherIndices->Release();
    other->Release();
    tex->Release();
}

// --device null backs HAL with a device that accepts everything and draws
// nothing; REF still renders.
TEST_F(DeviceTest, NullDeviceDrawsNothing) {
    // Set before the first createDevice, which makes the Direct3D object that both rounds share.
    // Only the device type differs between them.
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::null;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(createDevice(4, 4, type), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FF, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The same calls succeed on both devices; only the pixel tells them apart, 0 for the null
        // backing and the clear colour for the reference one.
        EXPECT_EQ(pixel(2, 2), type == D3DDEVTYPE_HAL ? 0u : 0xFF4080FFu);
        device->Release();
        // Nulled for the next round, and after the last one for TearDown.
        device = nullptr;
    }
}

}  // namespace

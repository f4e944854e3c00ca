// A stand-in device for the D3DX texture calls: textures whose rows are padded
// beyond width x 4 (the padding must stay untouched), with failures on demand
// and a count of the textures alive. Every other device call fails.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace velmora::test {

constexpr int kRowPadding = 12;
constexpr uint8_t kPaddingByte = 0xCD;

class FakeTexture : public IDirect3DTexture9 {
public:
    struct Level {
        UINT width;
        UINT height;
        std::vector<uint8_t> bytes;  // Pitch x height, padding filled with kPaddingByte
    };

    FakeTexture(UINT width, UINT height, UINT levels);
    ~FakeTexture() override { --live; }

    ULONG AddRef() override { return ++references; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    // The texels of a level without the padding, and whether the padding kept its bytes.
    std::vector<uint8_t> texels(UINT level) const;
    bool paddingUntouched() const;

    static int live;
    std::vector<Level> levels;
    int failLockAtLevel = -1;
    int openLocks = 0;

private:
    ULONG references = 1;
};

class FakeDevice : public IDirect3DDevice9 {
public:
    struct CreateCall {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        bool sharedHandle;
    };

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override { return E_FAIL; }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override { return E_FAIL; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_FAIL; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return E_FAIL; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return E_FAIL; }
    HRESULT SetFVF(DWORD) override { return E_FAIL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return E_FAIL; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return E_FAIL; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return E_FAIL; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return E_FAIL; }
    HRESULT BeginScene() override { return E_FAIL; }
    HRESULT EndScene() override { return E_FAIL; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return E_FAIL; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return E_FAIL; }

    std::vector<CreateCall> createCalls;
    HRESULT createResult = D3D_OK;  // a failure here makes CreateTexture fail with it
    int failLockAtLevel = -1;       // handed to the next texture
    int dropLevels = 0;             // the next texture has this many fewer levels than asked
    FakeTexture* lastTexture = nullptr;
};

}  // namespace velmora::test

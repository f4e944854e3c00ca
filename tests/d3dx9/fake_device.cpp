/*
 * Records each texture request, then builds a texture whose mip levels live in plain vectors, so a
 * test can inspect what was written through LockRect. The failure settings on the device take
 * effect at creation, and the lock failure is copied into the new texture there. lastTexture holds
 * no reference of its own, so it may be used only until the last Release deletes the texture.
 */
#include "fake_device.h"

#include "sizes.h"

namespace velmora::test {

int FakeTexture::live = 0;

FakeTexture::FakeTexture(UINT width, UINT height, UINT levelCount) {
    ++live;
    for (UINT i = 0; i < levelCount; ++i) {
        // The whole level starts as kPaddingByte, texels included. A width of 3 gives a pitch of 3
        // * 4 + 12 = 24 bytes.
        levels.push_back({width, height, std::vector<uint8_t>((width * 4 + kRowPadding) * height, kPaddingByte)});
        width = nextLevelSide(width);
        height = nextLevelSide(height);
    }
}

ULONG FakeTexture::Release() {
    // The count is copied out first because the member is gone after the delete.
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
}

HRESULT FakeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= levels.size() || !pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {};
    pDesc->Format = D3DFMT_A8R8G8B8;
    pDesc->Type = D3DRTYPE_TEXTURE;
    pDesc->Pool = D3DPOOL_MANAGED;
    pDesc->Width = levels[Level].width;
    pDesc->Height = levels[Level].height;
    return D3D_OK;
}

HRESULT FakeTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) {
    // Only whole-level locks succeed. The default failLockAtLevel of -1 matches no level.
    if (Level >= levels.size() || pRect || int(Level) == failLockAtLevel) return D3DERR_INVALIDCALL;
    pLockedRect->pBits = levels[Level].bytes.data();
    pLockedRect->Pitch = INT(levels[Level].width * 4 + kRowPadding);
    ++openLocks;
    return D3D_OK;
}

HRESULT FakeTexture::UnlockRect(UINT Level) {
    if (Level >= levels.size()) return D3DERR_INVALIDCALL;
    --openLocks;
    return D3D_OK;
}

std::vector<uint8_t> FakeTexture::texels(UINT level) const {
    const Level& l = levels.at(level);
    std::vector<uint8_t> out;
    for (UINT y = 0; y < l.height; ++y) {
        const auto row = l.bytes.begin() + y * (l.width * 4 + kRowPadding);
        out.insert(out.end(), row, row + l.width * 4);
    }
    return out;
}

bool FakeTexture::paddingUntouched() const {
    for (const Level& l : levels)
        for (UINT y = 0; y < l.height; ++y)
            for (int i = 0; i < kRowPadding; ++i)
                if (l.bytes[y * (l.width * 4 + kRowPadding) + l.width * 4 + i] != kPaddingByte) return false;
    return true;
}

HRESULT FakeDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    // Recorded before the failure check, so refused requests are listed too.
    createCalls.push_back({Width, Height, Levels, Usage, Format, Pool, pSharedHandle != nullptr});
    *ppTexture = nullptr;
    if (FAILED(createResult)) return createResult;
    // Zero levels asks for the full mip chain. dropLevels must stay below the resulting count,
    // since the subtraction is unsigned.
    const UINT levels = Levels != 0 ? Levels : UINT(fullChainLevels(Width, Height));
    lastTexture = new FakeTexture(Width, Height, levels - UINT(dropLevels));
    lastTexture->failLockAtLevel = failLockAtLevel;
    *ppTexture = lastTexture;
    return D3D_OK;
}

}  // namespace velmora::test

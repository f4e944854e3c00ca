// Buffers and textures. Each holds a reference to its device, so it may
// outlive the application's last reference to the device; the device's
// bindings hold only the resource's core (its memory), never the COM object,
// so no reference cycle keeps a device alive.
#include "device.h"

namespace velmora::d3d9 {
namespace {

HRESULT handOutDevice(Device* device, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

}  // namespace

uint8_t* BufferCore::lock(UINT offset, UINT size) {
    if (locked || offset > length) return nullptr;
    if (size == 0) size = length - offset;  // 0 locks the rest of the buffer
    if (size > length - offset) return nullptr;
    locked = true;
    return storage.data() + offset;
}

template <typename Interface, D3DRESOURCETYPE resourceType>
Buffer<Interface, resourceType>::Buffer(Device* device, std::shared_ptr<BufferCore> core)
    : core(std::move(core)), device(device) {
    device->AddRef();
}

template <typename Interface, D3DRESOURCETYPE resourceType>
Buffer<Interface, resourceType>::~Buffer() {
    device->Release();
}

template <typename Interface, D3DRESOURCETYPE resourceType>
HRESULT Buffer<Interface, resourceType>::GetDevice(IDirect3DDevice9** ppDevice) {
    return handOutDevice(device, ppDevice);
}

template <typename Interface, D3DRESOURCETYPE resourceType>
HRESULT Buffer<Interface, resourceType>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    if (!ppbData) return D3DERR_INVALIDCALL;
    *ppbData = core->lock(OffsetToLock, SizeToLock);
    return *ppbData ? D3D_OK : D3DERR_INVALIDCALL;
}

template <typename Interface, D3DRESOURCETYPE resourceType>
HRESULT Buffer<Interface, resourceType>::Unlock() {
    if (!core->locked) return D3DERR_INVALIDCALL;
    core->locked = false;
    return D3D_OK;
}

template class Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
template class Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

Texture::Texture(Device* device, std::shared_ptr<TextureCore> core) : core(std::move(core)), device(device) {
    device->AddRef();
}

Texture::~Texture() { device->Release(); }

HRESULT Texture::GetDevice(IDirect3DDevice9** ppDevice) { return handOutDevice(device, ppDevice); }

DWORD Texture::GetLevelCount() { return DWORD(core->storage->levelCount()); }

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc || Level >= GetLevelCount()) return D3DERR_INVALIDCALL;
    const TexelLevel& level = core->storage->level(int(Level));
    *pDesc = D3DSURFACE_DESC{};
    pDesc->Format = D3DFMT_A8R8G8B8;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = core->usage;
    pDesc->Pool = core->pool;
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = UINT(level.width);
    pDesc->Height = UINT(level.height);
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    *pLockedRect = D3DLOCKED_RECT{0, nullptr};
    if (Level >= GetLevelCount() || core->locks[Level] != TextureCore::Lock::none) return D3DERR_INVALIDCALL;
    const TexelLevel& level = core->storage->level(int(Level));
    RECT r{0, 0, level.width, level.height};
    if (pRect) {
        r = *pRect;
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > level.width ||
            r.bottom > level.height)
            return D3DERR_INVALIDCALL;
    }
    const bool readOnly = Flags & D3DLOCK_READONLY;
    // Queued draws sample this memory; let them finish before it can change.
    if (!readOnly && core->storage.use_count() > 1) device->finishPendingWork();
    core->locks[Level] = readOnly ? TextureCore::Lock::reading : TextureCore::Lock::writing;
    const TexelRect locked{int(r.left), int(r.top), int(r.right), int(r.bottom)};
    core->locked[Level] = locked;
    pLockedRect->Pitch = level.width * 4;
    // A read-only lock reads through the const access, which leaves the
    // version alone; the interface hands out a writable pointer either way.
    const TexelStorage& texels = *core->storage;
    uint32_t* bits = readOnly ? const_cast<uint32_t*>(texels.levelTexels(int(Level)))
                              : core->storage->levelTexels(int(Level), locked);
    pLockedRect->pBits = bits + size_t(r.top) * size_t(level.width) + size_t(r.left);
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= GetLevelCount() || core->locks[Level] == TextureCore::Lock::none) return D3DERR_INVALIDCALL;
    // Written through the pointer: the locked rectangle, of this level only.
    if (core->locks[Level] == TextureCore::Lock::writing) core->storage->markChanged(int(Level), core->locked[Level]);
    core->locks[Level] = TextureCore::Lock::none;
    return D3D_OK;
}

}  // namespace velmora::d3d9

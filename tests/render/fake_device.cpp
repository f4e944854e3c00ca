// The state-keeping Direct3D 9 stand-in of the renderer test: the device
// holds its bindings and states as a real one does, and each draw records a
// copy of them together with the bytes it would read.
#include "fake_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace fake {

// Creation, state and draw calls count themselves in record.deviceCalls, change the fake's state
// and answer as config asks. make() builds the objects and leaves their memory with made(), while
// Counted keeps the callers' references apart from that ownership. A resource holds a reference to
// its device, so the device outlives the resources made from it. DrawIndexedPrimitive joins
// bindings, states and buffer bytes into a Draw, and Present closes the Frame that gathers the
// draws. Change config after reset() and before the calls it is to steer, and drop every reference
// before the next reset(), which frees the objects.
Config config;
// Buffers keep references to the lock lists in here, so the object is emptied by assignment and
// stays at one address.
Record record;

namespace {

// Objects whose reference count is above zero, not objects in memory: a fully released one stays
// allocated but no longer counts.
int live = 0;
int lockedCount = 0;

// Counts references. The last Release ends the object's life (live drops and
// released() runs) but leaves its memory to reset(), so that one Release too
// many is a reported failure, not a use after free.
template <typename Interface>
class Counted : public Interface {
public:
    // A new object starts with one reference, which belongs to whoever asked for it.
    Counted() { ++live; }
    ~Counted() override = default;
    ULONG AddRef() override {
        EXPECT_GT(references, 0u) << "an object was used after its last Release";
        return ++references;
    }
    ULONG Release() override {
        // Stopping at zero keeps the unsigned count from wrapping to a huge value, which would
        // make the dead object look alive again.
        if (references == 0) {
            ADD_FAILURE() << "an object was released more often than it was referenced";
            return 0;
        }
        if (--references == 0) {
            --live;
            // The object's own count is already zero here, so whatever released() sets off, such
            // as the end of the device, sees this object as gone.
            released();
        }
        return references;
    }
    // May be asked of an object after its last Release, because the memory remains until reset().
    bool alive() const { return references > 0; }

protected:
    virtual void released() {}

private:
    ULONG references = 1;
};

// Every object the fake hands out, freed by reset().
std::vector<std::unique_ptr<IUnknown, void (*)(IUnknown*)>>& made() {
    // The deleter is a plain function pointer, so one list can own objects of unrelated concrete
    // types.
    static std::vector<std::unique_ptr<IUnknown, void (*)(IUnknown*)>> objects;
    return objects;
}

template <typename T, typename... Args>
T* make(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    // The lambda captures nothing and so converts to the function pointer, yet it knows T and
    // deletes through the concrete type.
    made().emplace_back(object, [](IUnknown* o) { delete static_cast<T*>(o); });
    return object;
}

class Device;

// The base of buffers and textures. Its members are defined below Device, because they call AddRef
// and Release on it and need the complete class.
template <typename Interface>
class Resource : public Counted<Interface> {
public:
    Resource(Device* owner, D3DRESOURCETYPE type);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return type; }

protected:
    // A resource holds its device until its own last reference goes.
    void released() override;

private:
    Device* owner;
    D3DRESOURCETYPE type;
};

// One class serves vertex and index buffers. The log of its locks is passed in, so that each kind
// writes to its own list, and failLock is fixed at creation: a later change of config does not
// reach an existing buffer.
template <typename Interface>
class Buffer : public Resource<Interface> {
public:
    Buffer(Device* owner, D3DRESOURCETYPE type, UINT length, bool failLock, std::vector<BufferLock>& locks)
        : Resource<Interface>(owner, type), memory(length), failLock(failLock), locks(locks) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        ++record.deviceCalls;
        // Logged before the outcome is known, so a refused lock appears in the record too.
        locks.push_back({offset, size, flags});
        EXPECT_FALSE(locked) << "a buffer was locked twice";
        // A refused lock leaves the buffer unlocked and *data untouched, so the caller owes no
        // Unlock for it.
        if (failLock) {
            return D3DERR_INVALIDCALL;
        }
        // The sum is taken in 64 bits, since offset + size could wrap in 32 bits and pass the
        // check.
        EXPECT_LE(uint64_t(offset) + size, memory.size()) << "a lock past the end of a buffer";
        locked = true;
        ++lockedCount;
        *data = memory.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        ++record.deviceCalls;
        EXPECT_TRUE(locked) << "a buffer was unlocked without a lock";
        // An Unlock without a lock is reported above but not counted, which keeps lockedCount from
        // going below zero.
        if (locked) {
            --lockedCount;
        }
        locked = false;
        return D3D_OK;
    }
    const std::vector<uint8_t>& bytes() const { return memory; }
    bool isLocked() const { return locked; }

private:
    std::vector<uint8_t> memory;
    bool failLock;
    std::vector<BufferLock>& locks;
    bool locked = false;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer9>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9>;

class Texture : public Resource<IDirect3DTexture9> {
public:
    Texture(Device* owner, UINT width, UINT height) : Resource(owner, D3DRTYPE_TEXTURE), width(width), height(height) {}
    DWORD GetLevelCount() override { return 1; }
    // The description is filled in for any level, but only level 0 succeeds, in line with
    // GetLevelCount().
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        std::memset(desc, 0, sizeof *desc);
        desc->Format = D3DFMT_A8R8G8B8;
        desc->Width = width;
        desc->Height = height;
        return level == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    // No texels: the renderer only binds textures.
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }

private:
    UINT width;
    UINT height;
};

// The texture made last, tracked even while sharing is off. It is a plain pointer without a
// reference of its own.
Texture* sharedTexture = nullptr;
// The device made last, or null after a failed CreateDevice. It holds no reference, so it does not
// show in liveObjects().
Device* currentDevice = nullptr;

class Device : public Counted<IDirect3DDevice9> {
public:
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override {
        ++record.deviceCalls;
        // With sharing on, a texture is reused only while somebody still holds it. One that was
        // fully released is replaced, because AddRef on it would be reported as a failure.
        if (!config.shareTextures || sharedTexture == nullptr || !sharedTexture->alive()) {
            sharedTexture = make<Texture>(this, width, height);
        } else {
            // Each caller gets a reference of its own and releases it once, even though all of
            // them have the same object.
            sharedTexture->AddRef();
        }
        *texture = sharedTexture;
        record.textures.push_back({width, height, levels, usage, format, pool, shared != nullptr, *texture});
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override {
        ++record.deviceCalls;
        // Recorded before the configured failure, so a test can tell a refused request from one
        // that was never made.
        record.vertexBuffers.push_back({length, usage, fvf, D3DFMT_UNKNOWN, pool, shared != nullptr});
        if (config.failVertexBuffer) {
            *buffer = nullptr;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *buffer = make<VertexBuffer>(this, D3DRTYPE_VERTEXBUFFER, length, config.failVertexLock, record.vertexLocks);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* shared) override {
        ++record.deviceCalls;
        record.indexBuffers.push_back({length, usage, 0, format, pool, shared != nullptr});
        if (config.failIndexBuffer) {
            *buffer = nullptr;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *buffer = make<IndexBuffer>(this, D3DRTYPE_INDEXBUFFER, length, config.failIndexLock, record.indexLocks);
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) override {
        ++record.deviceCalls;
        Frame& frame = record.current;
        frame.clears.push_back({count, rects == nullptr, flags, color});
        // Stays false if the first clear of the frame comes after a draw.
        if (frame.draws.empty()) {
            frame.clearedBeforeFirstDraw = true;
        }
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
        ++record.deviceCalls;
        EXPECT_EQ(stream, 0u) << "the renderer has one stream";
        // Bindings are stored as bare pointers without AddRef, here and in SetIndices and
        // SetTexture. liveObjects() therefore tells what the callers hold, not what is bound.
        streamSource = buffer;
        streamOffset = offset;
        streamStride = stride;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        ++record.deviceCalls;
        indices = buffer;
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD value) override {
        ++record.deviceCalls;
        fvf = value;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        ++record.deviceCalls;
        // A state that was never set has no entry, which is how Draw::renderState() can tell it
        // from one set to 0.
        renderStates[DWORD(state)] = value;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        ++record.deviceCalls;
        stageStates[stage][DWORD(type)] = value;
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        ++record.deviceCalls;
        samplerStates[sampler][DWORD(type)] = value;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        ++record.deviceCalls;
        textures[stage] = texture;
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        ++record.deviceCalls;
        EXPECT_FALSE(inScene) << "BeginScene inside a scene";
        inScene = true;
        ++record.current.beginScenes;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        ++record.deviceCalls;
        EXPECT_TRUE(inScene) << "EndScene outside a scene";
        inScene = false;
        ++record.current.endScenes;
        // A later draw sets this back to false, so at Present it tells whether the scene was
        // closed after the last draw.
        record.current.endedAfterLastDraw = true;
        return D3D_OK;
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override {
        ++record.deviceCalls;
        record.current.presentedWholeBackBuffer =
            source == nullptr && dest == nullptr && window == nullptr && dirty == nullptr;
        // Only the frame's record starts afresh. States and bindings are members of the device and
        // carry over into the next frame, as they do on a real one.
        record.presented.push_back(record.current);
        record.current = Frame();
        return D3D_OK;
    }
    // The draw is recorded even if a buffer is missing or a check fails, so a test can still look
    // at the states it was made with.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minVertex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override {
        ++record.deviceCalls;
        Draw draw{};
        draw.texture = textures.count(0) ? textures[0] : nullptr;
        draw.streamSource = streamSource;
        draw.streamOffset = streamOffset;
        draw.streamStride = streamStride;
        draw.indices = indices;
        draw.fvf = fvf;
        // The maps are copied, so states set after this draw do not alter its record.
        draw.renderStates = renderStates;
        draw.stageStates = stageStates[0];
        draw.samplerStates = samplerStates[0];
        draw.inScene = inScene;
        draw.type = type;
        draw.vertexCount = numVertices;
        draw.primitiveCount = primitiveCount;
        // A null or unbound buffer casts to null. The draw then counts as not ready, with
        // buffersUnlocked false and no bytes read.
        auto* vertexBuffer = dynamic_cast<VertexBuffer*>(streamSource);
        auto* indexBuffer = dynamic_cast<IndexBuffer*>(indices);
        draw.buffersUnlocked = vertexBuffer && indexBuffer && !vertexBuffer->isLocked() && !indexBuffer->isLocked();
        // Three indices per primitive holds only for triangle lists, so other types are recorded
        // without their bytes.
        if (vertexBuffer && indexBuffer && type == D3DPT_TRIANGLELIST) {
            readDrawnBytes(draw, *vertexBuffer, *indexBuffer, baseVertex, minVertex, startIndex);
        }
        record.current.draws.push_back(draw);
        record.current.endedAfterLastDraw = false;
        return D3D_OK;
    }

private:
    // Copies what the draw reads, and checks that every index it uses names a
    // vertex inside its range, as a device that reads only that range needs.
    void readDrawnBytes(Draw& draw, const VertexBuffer& vertexBuffer, const IndexBuffer& indexBuffer, INT baseVertex,
                        UINT minVertex, UINT startIndex) {
        const std::vector<uint8_t>& vertexMemory = vertexBuffer.bytes();
        const std::vector<uint8_t>& indexMemory = indexBuffer.bytes();
        // Worked in 64 bits to avoid wrapping. Eight vertices from the start of the buffer with a
        // stride of 32 give bytes 0 to 255, and their 4 triangles read 12 indices, or 24 bytes.
        const uint64_t firstVertexByte = streamOffset + (uint64_t(baseVertex) + minVertex) * streamStride;
        const uint64_t vertexBytes = uint64_t(draw.vertexCount) * streamStride;
        const uint64_t indexCount = uint64_t(draw.primitiveCount) * 3;
        // A failed ASSERT leaves only this helper. Both range checks come before the copies, so
        // nothing outside the buffers is read.
        ASSERT_LE(firstVertexByte + vertexBytes, vertexMemory.size()) << "a draw past the end of the vertex buffer";
        ASSERT_LE((startIndex + indexCount) * 2, indexMemory.size()) << "a draw past the end of the index buffer";
        draw.vertexBytes.assign(vertexMemory.begin() + ptrdiff_t(firstVertexByte),
                                vertexMemory.begin() + ptrdiff_t(firstVertexByte + vertexBytes));
        const uint8_t* firstIndex = indexMemory.data() + startIndex * 2;
        for (uint64_t i = 0; i < indexCount; ++i) {
            uint16_t index;
            // Copied bytewise, because the memory is an array of bytes and not of uint16_t.
            std::memcpy(&index, firstIndex + 2 * i, sizeof index);
            draw.indexValues.push_back(index);
        }
        for (uint16_t index : draw.indexValues) {
            // Indices are compared before baseVertex is added, as minVertex is counted from there
            // too. With minVertex 0 and 4 vertices, 0 to 3 pass.
            ASSERT_GE(index, minVertex);
            ASSERT_LT(index, minVertex + draw.vertexCount) << "an index outside the vertices the draw names";
        }
    }

    IDirect3DVertexBuffer9* streamSource = nullptr;
    UINT streamOffset = 0;
    UINT streamStride = 0;
    IDirect3DIndexBuffer9* indices = nullptr;
    DWORD fvf = 0;
    std::map<DWORD, DWORD> renderStates;
    std::map<DWORD, std::map<DWORD, DWORD>> stageStates;
    std::map<DWORD, std::map<DWORD, DWORD>> samplerStates;
    std::map<DWORD, IDirect3DBaseTexture9*> textures;
    bool inScene = false;

    // Lets the free function look at the private bindings without counting a device call.
    friend IDirect3DBaseTexture9* fake::textureOnStage(DWORD stage);
};

template <typename Interface>
Resource<Interface>::Resource(Device* owner, D3DRESOURCETYPE type) : owner(owner), type(type) {
    owner->AddRef();
}

template <typename Interface>
void Resource<Interface>::released() {
    owner->Release();
}

template <typename Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9** device) {
    // The caller receives a reference of its own and has to release it, as COM requires of
    // returned interfaces.
    owner->AddRef();
    *device = owner;
    return D3D_OK;
}

class Direct3D : public Counted<IDirect3D9> {
public:
    UINT GetAdapterCount() override { return UINT(config.adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        ++record.adapterIdentifiersRead;
        if (adapter >= config.adapters.size()) {
            return D3DERR_INVALIDCALL;
        }
        std::memset(identifier, 0, sizeof *identifier);
        // The memory was zeroed and the last byte is left out of the copy, so a name that is too
        // long is cut but still terminated.
        std::strncpy(identifier->Description, config.adapters[adapter].c_str(), sizeof identifier->Description - 1);
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // The first request takes result 0 and any later one result 1. This must be read before
        // the push_back below makes the list non-empty.
        const HRESULT result = config.createDeviceResults[record.devices.empty() ? 0 : 1];
        record.devices.push_back({adapter, type, window, flags, *parameters, result == D3D_OK});
        currentDevice = result == D3D_OK ? make<Device>() : nullptr;
        *device = currentDevice;
        return result;
    }
};

}  // namespace

// Uses find() because operator[] would insert a 0 for a missing state and could not be called in a
// const method.
DWORD Draw::renderState(DWORD state) const {
    auto found = renderStates.find(state);
    return found == renderStates.end() ? kUnset : found->second;
}

DWORD Draw::stageState(DWORD type) const {
    auto found = stageStates.find(type);
    return found == stageStates.end() ? kUnset : found->second;
}

DWORD Draw::samplerState(DWORD type) const {
    auto found = samplerStates.find(type);
    return found == samplerStates.end() ? kUnset : found->second;
}

// The bare pointers are cleared before their objects are freed. Destructors release nothing and
// leave live alone, so the objects may go in any order and both counters are set to zero by hand.
void reset() {
    config = Config();
    record = Record();
    sharedTexture = nullptr;
    currentDevice = nullptr;
    made().clear();
    live = 0;
    lockedCount = 0;
}

int liveObjects() { return live; }

int lockedBuffers() { return lockedCount; }

IDirect3DBaseTexture9* textureOnStage(DWORD stage) {
    if (currentDevice == nullptr) {
        ADD_FAILURE() << "no device";
        return nullptr;
    }
    auto found = currentDevice->textures.find(stage);
    return found == currentDevice->textures.end() ? nullptr : found->second;
}

// Goes through the device's own SetRenderState, so it adds one to deviceCalls.
void setRenderStateDirectly(D3DRENDERSTATETYPE state, DWORD value) {
    ASSERT_NE(currentDevice, nullptr);
    currentDevice->SetRenderState(state, value);
}

}  // namespace fake

// The version is recorded even when no object is handed out. The object returned counts as live
// until the renderer releases it.
IDirect3D9* WINAPI Direct3DCreate9(UINT version) {
    fake::record.sdkVersion = version;
    return fake::config.noDirect3D ? nullptr : fake::make<fake::Direct3D>();
}

#include "fake_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace fake {

Config config;
std::vector<std::string> calls;
D3DPRESENT_PARAMETERS presentParameters;
std::vector<uint8_t> vertexBytes;
std::vector<uint8_t> indexBytes;

namespace {

int live = 0;
int textureNumber = 0;

void put(std::ostringstream& out, const char* s) { out << (s ? s : "null"); }
void put(std::ostringstream& out, const std::string& s) { out << s; }
template <typename T>
void put(std::ostringstream& out, const T& value) {
    out << value;
}

template <typename... Args>
void record(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << '(';
    [[maybe_unused]] const char* separator = "";
    ((out << separator, put(out, args), separator = ", "), ...);
    out << ')';
    calls.push_back(out.str());
}

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Counts references; the last Release deletes. Every object counts in live.
template <typename Interface>
class Counted : public Interface {
public:
    Counted() { ++live; }
    ~Counted() override { --live; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        record((name() + ".Release").c_str());
        return drop();
    }
    // Releases taken inside the fake are not logged.
    ULONG drop() {
        EXPECT_GT(references, 0u) << name() << " released too often";
        ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    virtual std::string name() const = 0;

private:
    ULONG references = 1;
};

class Device;

template <typename Interface>
class Resource : public Counted<Interface> {
public:
    Resource(Device* owner, D3DRESOURCETYPE type);
    ~Resource() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return type; }

private:
    Device* owner;
    D3DRESOURCETYPE type;
};

template <typename Interface>
class Buffer : public Resource<Interface> {
public:
    Buffer(Device* owner, D3DRESOURCETYPE type, UINT length, const char* label, bool failLock,
           std::vector<uint8_t>& written)
        : Resource<Interface>(owner, type), memory(length), label(label), failLock(failLock), written(written) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        record((name() + ".Lock").c_str(), offset, size, hex(flags));
        if (failLock) {
            return D3DERR_INVALIDCALL;
        }
        EXPECT_LE(uint64_t(offset) + size, memory.size());
        lockedSize = size;
        *data = memory.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        record((name() + ".Unlock").c_str());
        written.assign(memory.begin(), memory.begin() + lockedSize);
        return D3D_OK;
    }
    std::string name() const override { return label; }

private:
    std::vector<uint8_t> memory;
    std::string label;
    bool failLock;
    std::vector<uint8_t>& written;
    UINT lockedSize = 0;
};

class Texture : public Resource<IDirect3DTexture9> {
public:
    Texture(Device* owner, UINT width, UINT height)
        : Resource(owner, D3DRTYPE_TEXTURE), width(width), height(height), label("tex" + std::to_string(++textureNumber)) {}
    ~Texture() override;
    DWORD GetLevelCount() override { return 1; }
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
    std::string name() const override { return label; }

private:
    UINT width;
    UINT height;
    std::string label;
};

Texture* sharedTexture = nullptr;

Texture::~Texture() {
    if (sharedTexture == this) {
        sharedTexture = nullptr;
    }
}

}  // namespace

std::string nameOf(IUnknown* object) {
    if (object == nullptr) {
        return "null";
    }
    // Every object the fake hands out has a name.
    if (auto* texture = dynamic_cast<Texture*>(object)) {
        return texture->name();
    }
    if (auto* buffer = dynamic_cast<Buffer<IDirect3DVertexBuffer9>*>(object)) {
        return buffer->name();
    }
    if (auto* buffer = dynamic_cast<Buffer<IDirect3DIndexBuffer9>*>(object)) {
        return buffer->name();
    }
    return "unknown";
}

namespace {

class Device : public Counted<IDirect3DDevice9> {
public:
    std::string name() const override { return "device"; }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override {
        record("CreateTexture", width, height, levels, usage, int(format), int(pool), shared == nullptr ? "null" : "set");
        if (config.shareTextures && sharedTexture != nullptr) {
            sharedTexture->AddRef();
            *texture = sharedTexture;
            return D3D_OK;
        }
        auto* made = new Texture(this, width, height);
        if (config.shareTextures) {
            sharedTexture = made;
        }
        *texture = made;
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override {
        record("CreateVertexBuffer", length, hex(usage), hex(fvf), int(pool), shared == nullptr ? "null" : "set");
        if (config.failVertexBuffer) {
            *buffer = nullptr;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *buffer = new Buffer<IDirect3DVertexBuffer9>(this, D3DRTYPE_VERTEXBUFFER, length, "vb", config.failVertexLock,
                                                     vertexBytes);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* shared) override {
        record("CreateIndexBuffer", length, hex(usage), int(format), int(pool), shared == nullptr ? "null" : "set");
        if (config.failIndexBuffer) {
            *buffer = nullptr;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *buffer = new Buffer<IDirect3DIndexBuffer9>(this, D3DRTYPE_INDEXBUFFER, length, "ib", config.failIndexLock,
                                                    indexBytes);
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        record("Clear", count, rects == nullptr ? "null" : "set", flags, hex(color), z, stencil);
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
        record("SetStreamSource", stream, nameOf(buffer), offset, stride);
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        record("SetIndices", nameOf(buffer));
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override {
        record("SetFVF", hex(fvf));
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        record("SetRenderState", int(state), value);
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        record("SetTextureStageState", stage, int(type), value);
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        record("SetSamplerState", sampler, int(type), value);
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        record("SetTexture", stage, nameOf(texture));
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        record("BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override {
        record("EndScene");
        return D3D_OK;
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override {
        auto null = [](const void* p) { return p == nullptr ? "null" : "set"; };
        record("Present", null(source), null(dest), null(window), null(dirty));
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minVertex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override {
        record("DrawIndexedPrimitive", int(type), baseVertex, minVertex, numVertices, startIndex, primitiveCount);
        return D3D_OK;
    }
};

template <typename Interface>
Resource<Interface>::Resource(Device* owner, D3DRESOURCETYPE type) : owner(owner), type(type) {
    owner->AddRef();
}

template <typename Interface>
Resource<Interface>::~Resource() {
    owner->drop();
}

template <typename Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9** device) {
    owner->AddRef();
    *device = owner;
    return D3D_OK;
}

class Direct3D : public Counted<IDirect3D9> {
public:
    std::string name() const override { return "direct3d"; }
    UINT GetAdapterCount() override {
        record("GetAdapterCount");
        return UINT(config.adapters.size());
    }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override {
        record("GetAdapterIdentifier", adapter, flags);
        if (adapter >= config.adapters.size()) {
            return D3DERR_INVALIDCALL;
        }
        std::memset(identifier, 0, sizeof *identifier);
        std::strncpy(identifier->Description, config.adapters[adapter].c_str(), sizeof identifier->Description - 1);
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        record("CreateDevice", adapter, int(type), window == nullptr ? "null" : "window", hex(flags));
        presentParameters = *parameters;
        HRESULT result = config.createDeviceResults[attempts++ == 0 ? 0 : 1];
        *device = result == D3D_OK ? new Device : nullptr;
        return result;
    }

private:
    int attempts = 0;
};

}  // namespace

void reset() {
    config = Config();
    calls.clear();
    std::memset(&presentParameters, 0, sizeof presentParameters);
    vertexBytes.clear();
    indexBytes.clear();
    textureNumber = 0;
}

int liveObjects() { return live; }

}  // namespace fake

IDirect3D9* WINAPI Direct3DCreate9(UINT version) {
    fake::record("Direct3DCreate9", fake::hex(version));
    return fake::config.noDirect3D ? nullptr : new fake::Direct3D;
}

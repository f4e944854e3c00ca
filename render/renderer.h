// The renderer: the one Direct3D 9 device of the program, its frame cycle, the
// frame-rate meter and the vertex batch that every quad goes through.
//
// A frame: renderFrame -> beginFrame (clear, stream source, indices, states,
// BeginScene) -> the scene -> endFrame (flush, EndScene, Present). Frames nest;
// only the outermost pair touches the device. The scene is the program's
// drawing function, handed over with setScene once the renderer is made (the
// benchmark hands it drawScene); the renderer knows nothing of what it draws.
//
// Drawing a quad: setTexture with the quad's texture (a change of texture
// object flushes what is pending), then reserve 4 vertices and 6 indices and
// write them straight into the returned slots. The batch holds 65535 vertices
// and 65535 indices; a reservation that does not fit flushes first. A flush is
// one DrawIndexedPrimitive of the whole batch.
//
// Start-up failures (no Direct3D object, no device, no buffer) are reported
// through failStartup; the renderer is then only safe to destroy.
#pragma once

#include <d3d9.h>

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>

#include "color.h"
#include "timer.h"

class Texture;

// A pre-transformed vertex of format 0x1C4 (XYZRHW | DIFFUSE | SPECULAR | TEX1).
// Constructing one writes nothing.
struct Vertex {
    float x;
    float y;
    float z;
    float rhw;
    Color diffuse;
    Color specular;
    float u;
    float v;
};

static_assert(sizeof(Vertex) == 32);
static_assert(offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 && offsetof(Vertex, z) == 8 &&
              offsetof(Vertex, rhw) == 12 && offsetof(Vertex, diffuse) == 16 &&
              offsetof(Vertex, specular) == 20 && offsetof(Vertex, u) == 24 && offsetof(Vertex, v) == 28);

constexpr DWORD vertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
static_assert(vertexFormat == 0x1C4);

// Room handed out by Renderer::reserve. Indices written into it are batch
// vertex numbers: baseVertex plus the drawer's own vertex number.
struct VertexReservation {
    Vertex* vertices;
    uint16_t* indices;
    uint16_t baseVertex;
};

constexpr int batchCapacity = 0xFFFF;

struct RendererData {
    RendererData();

    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Color clearColor{64, 128, 255, 255};
    int32_t frameDepth = 0;
    Timer timer{false};
    float fps = 0.0f;
    int32_t frameCount = 0;
    boost::shared_ptr<Texture> currentTexture;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    // Left uninitialised: beginFrame writes rhw, the drawers the other fields.
    Vertex batchVertices[batchCapacity];
    int32_t batchVertexCount = 0;
    uint16_t batchIndices[batchCapacity];
    int32_t batchIndexCount = 0;
    // What renderFrame draws; null draws nothing.
    void (*scene)() = nullptr;
};

class Renderer {
public:
    Renderer(int width, int height, bool usePerfHud);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void setClearColor(const Color& color);
    void beginFrame();
    void endFrame();
    // The drawing function that renderFrame calls between beginFrame and endFrame.
    void setScene(void (*drawScene)());
    // One frame plus the frame-rate update; always true.
    bool renderFrame();
    // Frames per second of the last window of more than two seconds; 0 before the first.
    float getFps();
    RendererData* getData() { return data; }

    void setTexture(boost::shared_ptr<Texture> texture);
    // Defined here, so that the quad writers' call of it is inlined.
    void reserve(uint16_t vertexCount, uint16_t indexCount, VertexReservation& reservation);
    void flush();

private:
    RendererData* data;
};

extern boost::shared_ptr<Renderer> globalRenderer;

void createRenderer(int width, int height, bool usePerfHud);
boost::shared_ptr<Renderer> getRenderer();
// The global renderer's device; no reference is taken.
IDirect3DDevice9* getDevice();

inline void Renderer::reserve(uint16_t vertexCount, uint16_t indexCount, VertexReservation& reservation) {
    if (batchCapacity - data->batchVertexCount < vertexCount || batchCapacity - data->batchIndexCount < indexCount) {
        flush();
    }
    reservation.baseVertex = uint16_t(data->batchVertexCount);
    reservation.vertices = &data->batchVertices[data->batchVertexCount];
    reservation.indices = &data->batchIndices[data->batchIndexCount];
    data->batchVertexCount += vertexCount;
    data->batchIndexCount += indexCount;
}

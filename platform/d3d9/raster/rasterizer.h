// The interface between the device and a rasterizer. The device validates
// every call, snapshots the state and hands over self-contained work; a
// rasterizer may run it at once (reference) or queue it (fast), but must
// produce the bytes of pixel_rules.h and keep the order of the work.
//
// Ownership: a DrawCommand points at the vertex, index and texel storage it
// reads, for the length of draw(). The buffers are read before draw()
// returns, so no buffer lock ever waits; a rasterizer that samples a texture
// later holds a shared reference to its texels. Before anything outside the
// rasterizer can observe the back buffer or texels that queued work reads (a
// back-buffer read, a texture lock that writes, the device going away), the
// device calls finish(). Present does not finish: it queues a capture of the
// target, so that the frame is drawn while the application builds the next,
// and hands the frame to the window system once it is captured.
#pragma once

#include "pixel_rules.h"
#include "texels.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {
class FrameSource;
}

namespace velmora::d3d9 {

// The back buffer: A8R8G8B8, bytes blue, green, red, alpha; owned by the
// device, alive as long as the rasterizer.
struct RenderTarget {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes per row

    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(pitch)); }
};

// Size of the one vertex layout the device draws (FVF 0x1C4).
inline constexpr unsigned vertexSize = 32;

// One DrawIndexedPrimitive of a triangle list. Triangle t uses the 16-bit
// indices startIndex + 3t .. + 2; vertex n of the stream starts at byte
// streamOffset + (baseVertex + index) x stride. The device has checked that
// the indices exist; fetchTriangle checks each vertex. The buffers are read
// during draw() only: a rasterizer that defers its work fetches the
// triangles before it returns, so a buffer may be rewritten at once.
struct DrawCommand {
    DrawState state;
    // Null: opaque white. Owned by a shared pointer; a rasterizer that keeps
    // the texture past draw() takes a reference through shared_from_this.
    const TexelStorage* texture = nullptr;
    const BufferStorage* vertices = nullptr;
    const BufferStorage* indices = nullptr;
    uint32_t streamOffset = 0;
    uint32_t stride = vertexSize;
    int32_t baseVertex = 0;
    uint32_t startIndex = 0;
    uint32_t triangleCount = 0;
};

// Reads the three vertices of triangle t. False when one of them lies outside
// the vertex buffer; such a triangle draws nothing.
bool fetchTriangle(const DrawCommand& command, uint32_t t, ScreenVertex out[3]);

class Rasterizer {
public:
    virtual ~Rasterizer() = default;

    // Every pixel of the target becomes `colour` (0xAARRGGBB). D3D_OK, or
    // the Direct3D error of a failure (see failure()), and nothing is done.
    virtual HRESULT clear(uint32_t colour) = 0;
    // The command's triangles, in order, over everything cleared and drawn
    // before. D3D_OK, or the Direct3D error of a failure, and nothing is drawn.
    virtual HRESULT draw(const DrawCommand& command) = 0;
    // The target as the work handed over so far leaves it goes into `frame`
    // (width x height pixels, tight rows), before any later work touches the
    // target. Returns a ticket for captured(); the copy may not be made yet.
    virtual uint64_t capture(uint32_t* frame) = 0;
    // Whether the capture with this ticket is in its frame; with `wait`,
    // returns true once it is.
    virtual bool captured(uint64_t ticket, bool wait) = 0;
    // Returns when all work handed over so far is in the target (and every
    // capture in its frame) and every storage reference of finished commands
    // has been dropped.
    virtual void finish() = 0;
    // Names the rasterizer for the frame meter, e.g. "ref".
    virtual std::string description() const = 0;
    // Whether its frames are the bytes of pixel_rules.h (the software
    // rasterizers), only close to them (a graphics driver's), or nothing at
    // all (null): what --validate holds them to.
    enum class Fidelity { exact, close, drawsNothing };
    virtual Fidelity fidelity() const { return Fidelity::exact; }
    // A rasterizer that keeps its frames where it drew them (OpenGL, in
    // framebuffers) and shows them itself gives their source: its captures
    // leave `frame` alone, and the window system reads and shows a frame
    // through the source by its ticket. Null for the others, whose captures
    // are the frame's pixels.
    virtual FrameSource* frameSource() { return nullptr; }
    // D3D_OK while the rasterizer draws. A rasterizer on a driver (OpenGL)
    // stops for good at the first failure the driver reports (a context
    // lost, memory not had, an error): from then on every call returns the
    // Direct3D error this gives, nothing more is drawn or shown, and the
    // window system has been told what failed (reportDeviceFailure).
    virtual HRESULT failure() const { return D3D_OK; }
};

}  // namespace velmora::d3d9

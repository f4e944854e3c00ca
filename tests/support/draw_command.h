// Rasterizer tests: a triangle-list DrawCommand over vertex and index storage
// laid out as the device lays out a 0x1C4 stream (32-byte vertices, 16-bit
// indices), so the rasterizers under test read it through fetchTriangle.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel_rules.h"
#include "rasterizer.h"
#include "texels.h"

namespace velmora::d3d9 {

// A draw with the buffers it reads. It converts to the DrawCommand that
// points into them, valid while this lives: long enough for draw(), which
// reads the buffers before it returns.
struct TestDraw {
    BufferStorage vertices;
    BufferStorage indices;
    std::shared_ptr<const TexelStorage> texture;
    DrawCommand command;

    operator DrawCommand() const {
        DrawCommand c = command;
        c.texture = texture.get();
        c.vertices = &vertices;
        c.indices = &indices;
        return c;
    }
};

inline TestDraw makeDraw(const std::vector<ScreenVertex>& vertices, const std::vector<uint16_t>& indices,
                         const DrawState& state, std::shared_ptr<const TexelStorage> texture = nullptr) {
    TestDraw d;
    // The specular bytes stay 0xEE: no rasterizer may read them.
    d.vertices.assign(vertices.size() * vertexSize, uint8_t(0xEE));
    for (size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* p = d.vertices.data() + i * vertexSize;
        const ScreenVertex& v = vertices[i];
        std::memcpy(p + 0, &v.x, 4);
        std::memcpy(p + 4, &v.y, 4);
        std::memcpy(p + 8, &v.z, 4);
        std::memcpy(p + 12, &v.rhw, 4);
        std::memcpy(p + 16, &v.diffuse, 4);
        std::memcpy(p + 24, &v.u, 4);
        std::memcpy(p + 28, &v.v, 4);
    }
    d.indices.resize(indices.size() * 2);
    std::memcpy(d.indices.data(), indices.data(), indices.size() * 2);
    d.command.state = state;
    d.texture = std::move(texture);
    d.command.triangleCount = uint32_t(indices.size() / 3);
    return d;
}

// Three vertices a triangle, in order.
inline TestDraw makeTriangleList(const std::vector<ScreenVertex>& vertices, const DrawState& state,
                                 std::shared_ptr<const TexelStorage> texture) {
    std::vector<uint16_t> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i);
    return makeDraw(vertices, indices, state, std::move(texture));
}

}  // namespace velmora::d3d9

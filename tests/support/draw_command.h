// Rasterizer tests: a triangle-list DrawCommand over vertex and index storage
// laid out as the device lays out a 0x1C4 stream (32-byte vertices, 16-bit
// indices), so the rasterizers under test read it through fetchTriangle.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9/pixel_rules.h"
#include "platform/d3d9/rasterizer.h"
#include "platform/d3d9/texels.h"

namespace velmora::d3d9 {

inline DrawCommand makeDraw(const std::vector<ScreenVertex>& vertices, const std::vector<uint16_t>& indices,
                            const DrawState& state, std::shared_ptr<const TexelStorage> texture = nullptr) {
    // The specular bytes stay 0xEE: no rasterizer may read them.
    auto vb = std::make_shared<BufferStorage>(vertices.size() * vertexSize, uint8_t(0xEE));
    for (size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* p = vb->data() + i * vertexSize;
        const ScreenVertex& v = vertices[i];
        std::memcpy(p + 0, &v.x, 4);
        std::memcpy(p + 4, &v.y, 4);
        std::memcpy(p + 8, &v.z, 4);
        std::memcpy(p + 12, &v.rhw, 4);
        std::memcpy(p + 16, &v.diffuse, 4);
        std::memcpy(p + 24, &v.u, 4);
        std::memcpy(p + 28, &v.v, 4);
    }
    auto ib = std::make_shared<BufferStorage>(indices.size() * 2);
    std::memcpy(ib->data(), indices.data(), indices.size() * 2);
    DrawCommand c;
    c.state = state;
    c.texture = std::move(texture);
    c.vertices = std::move(vb);
    c.indices = std::move(ib);
    c.triangleCount = uint32_t(indices.size() / 3);
    return c;
}

// Three vertices a triangle, in order.
inline DrawCommand makeTriangleList(const std::vector<ScreenVertex>& vertices, const DrawState& state,
                                    std::shared_ptr<const TexelStorage> texture) {
    std::vector<uint16_t> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i);
    return makeDraw(vertices, indices, state, std::move(texture));
}

}  // namespace velmora::d3d9

// Copies only what a draw reads: its indices, and the vertices from the
// lowest to the highest index they name, so that recording a frame of 51215
// draws from one large dynamic buffer costs the frame's own vertices once.
#include "frame_recording.h"

#include <algorithm>
#include <cstring>

namespace velmora::validation {

void FrameRecording::clear(uint32_t colour) {
    if (steps_.empty()) startsWithClear_ = true;
    steps_.push_back({true, colour, 0});
}

std::shared_ptr<const d3d9::TexelStorage> FrameRecording::textureCopy(const d3d9::TexelStorage& texture) {
    auto& copy = textures_[{&texture, texture.version()}];
    if (copy) return copy;
    const d3d9::TexelLevel& top = texture.level(0);
    auto made = std::make_shared<d3d9::TexelStorage>(top.width, top.height, texture.levelCount());
    for (int i = 0; i < texture.levelCount(); ++i) {
        const d3d9::TexelLevel& level = texture.level(i);
        std::memcpy(made->levelTexels(i), texture.levelTexels(i),
                    size_t(level.width) * size_t(level.height) * sizeof(uint32_t));
    }
    copy = made;
    return copy;
}

void FrameRecording::draw(const d3d9::DrawCommand& command) {
    Draw d;
    d.command = command;
    // The indices the triangles read, as far as the buffer holds them.
    const d3d9::BufferStorage& indices = *command.indices;
    const size_t firstByte = std::min(indices.size(), size_t(command.startIndex) * 2);
    const size_t lastByte = std::min(indices.size(), firstByte + size_t(command.triangleCount) * 6);
    d.indices.assign(indices.begin() + std::ptrdiff_t(firstByte), indices.begin() + std::ptrdiff_t(lastByte));
    d.command.startIndex = 0;

    // The vertices from the lowest index to the highest: vertex i moves from
    // streamOffset + (baseVertex + i) * stride to (i - lowest) * stride of the
    // copy, and a vertex past the buffer's end stays past the copy's end.
    uint16_t lowest = 0xFFFF, highest = 0;
    for (size_t at = 0; at + 2 <= d.indices.size(); at += 2) {
        uint16_t index;
        std::memcpy(&index, d.indices.data() + at, 2);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    const d3d9::BufferStorage& vertices = *command.vertices;
    const int64_t start = int64_t(command.streamOffset) + (int64_t(command.baseVertex) + lowest) * command.stride;
    if (lowest > highest) {
        // No index: no triangle, and no vertex to keep.
    } else if (start >= 0 && uint64_t(start) <= vertices.size()) {
        const uint64_t end = std::min<uint64_t>(
            vertices.size(), uint64_t(start) + uint64_t(highest - lowest) * command.stride + d3d9::vertexSize);
        d.vertices.assign(vertices.begin() + std::ptrdiff_t(start), vertices.begin() + std::ptrdiff_t(end));
        d.command.streamOffset = 0;
        d.command.baseVertex = -int32_t(lowest);
    } else {
        d.vertices = vertices;  // no cut keeps every vertex where it was: the whole buffer
    }
    if (command.texture) d.texture = textureCopy(*command.texture);
    steps_.push_back({false, 0, draws_.size()});
    draws_.push_back(std::move(d));
}

void FrameRecording::replay(d3d9::Rasterizer& rasterizer) const {
    for (const Step& step : steps_) {
        if (step.isClear) {
            rasterizer.clear(step.colour);
            continue;
        }
        const Draw& d = draws_[step.draw];
        d3d9::DrawCommand command = d.command;
        command.vertices = &d.vertices;
        command.indices = &d.indices;
        command.texture = d.texture.get();
        rasterizer.draw(command);
    }
    rasterizer.finish();
}

}  // namespace velmora::validation

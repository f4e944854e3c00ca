// One frame's work as the device front handed it to its rasterizer, kept in
// copies of its own (the vertices and indices each draw reads, the texels of
// each texture it samples) so that the frame can be drawn again later, by
// another rasterizer, after the application has rewritten its buffers.
#pragma once

#include "rasterizer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora::validation {

class FrameRecording {
public:
    void clear(uint32_t colour);
    void draw(const d3d9::DrawCommand& command);

    // A frame that opened with a clear of the whole target can be drawn
    // again on any target; one that drew over the frame before cannot.
    bool replayable() const { return startsWithClear_; }
    // Clears and draws the frame onto `rasterizer`'s target, in order.
    void replay(d3d9::Rasterizer& rasterizer) const;

private:
    struct Draw {
        d3d9::DrawCommand command;  // points into this record's copies
        d3d9::BufferStorage vertices;
        d3d9::BufferStorage indices;
        std::shared_ptr<const d3d9::TexelStorage> texture;
    };
    struct Step {
        bool isClear = false;
        uint32_t colour = 0;
        size_t draw = 0;  // index into draws_
    };
    std::shared_ptr<const d3d9::TexelStorage> textureCopy(const d3d9::TexelStorage& texture);

    bool startsWithClear_ = false;
    std::vector<Step> steps_;
    std::vector<Draw> draws_;
    // One copy per texture and version seen in the frame.
    std::map<std::pair<const d3d9::TexelStorage*, uint64_t>, std::shared_ptr<const d3d9::TexelStorage>> textures_;
};

}  // namespace velmora::validation

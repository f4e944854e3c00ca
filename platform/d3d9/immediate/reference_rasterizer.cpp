// The reference rasterizer: pixel_rules.h applied one pixel at a time, at
// once, on the calling thread. It is the definition the other rasterizers are
// compared with, so it stays as plain as the rules themselves.
#include "immediate.h"

#include <algorithm>

namespace velmora::d3d9 {
namespace {

// Writes straight into the target's pixels, so each triangle blends over what earlier ones left
// and submission order decides the result. Nothing is pending when a call returns, which is why
// capture can copy immediately, captured can ignore its ticket and finish has nothing to wait for.
class ReferenceRasterizer final : public Rasterizer {
public:
    explicit ReferenceRasterizer(const RenderTarget& target) : target(target) {}

    HRESULT clear(uint32_t colour) override {
        for (int y = 0; y < target.height; ++y) {
            uint32_t* row = target.row(y);
            for (int x = 0; x < target.width; ++x) row[x] = colour;
        }
        return D3D_OK;
    }

    HRESULT draw(const DrawCommand& command) override {
        const TexelStorage* texture = command.texture;
        for (uint32_t t = 0; t < command.triangleCount; ++t) {
            ScreenVertex vertices[3];
            TriangleSetup setup;
            // A triangle that fails either step is skipped alone; the rest are still drawn.
            if (!fetchTriangle(command, t, vertices) ||
                !setupTriangle(vertices, command.state, texture, target.width, target.height, setup))
                continue;
            for (int y = setup.minY; y <= setup.maxY; ++y) {
                uint32_t* row = target.row(y);
                // Bounds are inclusive and clipped to the target, so row[x] stays inside it. A
                // centre exactly on an edge gives E = 0 if the edge is top or left, otherwise -1,
                // so neighbours of equal winding never both draw it.
                for (int x = setup.minX; x <= setup.maxX; ++x)
                    if (covers(setup, x, y)) row[x] = shadePixel(setup, command.state, texture, x, y, row[x]);
            }
        }
        return D3D_OK;
    }

    uint64_t capture(uint32_t* frame) override {
        copyTarget(target, frame);
        return 0;
    }
    bool captured(uint64_t, bool) override { return true; }
    void finish() override {}

    std::string description() const override { return "ref"; }

private:
    RenderTarget target;
};

}  // namespace

void copyTarget(const RenderTarget& target, uint32_t* frame) {
    // Packs rows without gaps: at width 640, row 2 starts at frame + 1280. The frame must hold
    // width * height pixels.
    for (int y = 0; y < target.height; ++y)
        std::copy(target.row(y), target.row(y) + target.width, frame + size_t(y) * size_t(target.width));
}

std::unique_ptr<Rasterizer> createReferenceRasterizer(const RenderTarget& target) {
    return std::make_unique<ReferenceRasterizer>(target);
}

}  // namespace velmora::d3d9

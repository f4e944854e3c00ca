// The null rasterizer behind --device null: every call is accepted and nothing
// is drawn, so a run measures the program and the device without pixels.
#include "platform/d3d9/rasterizer.h"

namespace velmora::d3d9 {
namespace {

class NullRasterizer final : public Rasterizer {
public:
    void clear(uint32_t) override {}
    void draw(DrawCommand) override {}
    void finish() override {}
    std::string description() const override { return "null"; }
};

}  // namespace

std::unique_ptr<Rasterizer> createNullRasterizer() { return std::make_unique<NullRasterizer>(); }

}  // namespace velmora::d3d9

// The null rasterizer behind --device null: every call is accepted and nothing
// is drawn, so a run measures the program and the device without pixels.
#include "immediate.h"

namespace velmora::d3d9 {
namespace {

class NullRasterizer final : public Rasterizer {
public:
    explicit NullRasterizer(const RenderTarget& target) : target(target) {}

    HRESULT clear(uint32_t) override { return D3D_OK; }
    HRESULT draw(const DrawCommand&) override { return D3D_OK; }
    uint64_t capture(uint32_t* frame) override {
        copyTarget(target, frame);
        return 0;
    }
    bool captured(uint64_t, bool) override { return true; }
    void finish() override {}
    std::string description() const override { return "null"; }
    Fidelity fidelity() const override { return Fidelity::drawsNothing; }

private:
    RenderTarget target;
};

}  // namespace

std::unique_ptr<Rasterizer> createNullRasterizer(const RenderTarget& target) {
    return std::make_unique<NullRasterizer>(target);
}

}  // namespace velmora::d3d9

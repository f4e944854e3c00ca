// The headless backend: windows are the records themselves. The frame has
// fixed, non-zero sizes, like a typical decorated window, so that client and
// window rectangles differ as they do on a desktop.
#include "window_system.h"

namespace velmora::win32 {
namespace {

constexpr FrameSize headlessFrame{8, 31, 8, 8};

class HeadlessBackend final : public Backend {
public:
    bool headless() const override { return true; }
    bool createWindow(Window&, std::string&) override { return true; }
    void destroyWindow(Window&) override {}
    void showWindow(Window&) override {}
    void setTitle(Window&) override {}
    void setGeometry(Window&) override {}
    FrameSize frameSize(const Window&) override { return headlessFrame; }
    void pumpEvents() override {}
    void present(Window&, const void*, int, int, int, const FrameStats&, double) override {}
    void showFrame(Window&, FrameSource&, uint64_t, const FrameStats&, double) override {}
    std::unique_ptr<GlContext> createGlContext(Window&, std::string& error) override {
        return createSurfacelessGlContext(error);
    }
};

}  // namespace

std::unique_ptr<Backend> createHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace velmora::win32

// The choice of the device behind D3DDEVTYPE_HAL; see device_choice.h.
#include "device_choice.h"

#include "gl_context.h"

#include <array>
#include <string_view>

namespace velmora::win32 {
namespace {

// The renderers of drivers that draw on the processor, as their GL_RENDERER
// begins ("zink (llvmpipe ...)" is zink on lavapipe, Mesa's Vulkan on the
// processor, and names the processor driver inside the brackets).
constexpr std::array<std::string_view, 6> processorRenderers{
    "llvmpipe", "softpipe", "swrast", "lavapipe", "SwiftShader", "D3D12 (Microsoft Basic Render Driver"};

bool namesProcessorRenderer(std::string_view renderer) {
    for (std::string_view name : processorRenderers)
        if (renderer.substr(0, name.size()) == name) return true;
    return false;
}

// What a renderer is called in a sentence: "llvmpipe" for "llvmpipe (LLVM
// 15.0.6, 256 bits)", "zink on llvmpipe" for zink's.
std::string shortName(std::string_view renderer) {
    const size_t bracket = renderer.find(" (");
    if (bracket == std::string_view::npos) return std::string(renderer);
    const std::string_view head = renderer.substr(0, bracket);
    if (head == "zink") {
        std::string_view inner = renderer.substr(bracket + 2);
        if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
        return "zink on " + shortName(inner);
    }
    return std::string(head);
}

std::optional<GlDriverFacts>& injectedFacts() {
    static std::optional<GlDriverFacts> facts;
    return facts;
}

}  // namespace

DeviceChoice chooseHardwareDevice(const GlDriverFacts& facts) {
    if (!facts.context) return {DeviceKind::fast, "no OpenGL driver could be used here (" + facts.error + ")"};
    std::string_view inner = facts.renderer;
    if (inner.substr(0, 6) == "zink (") inner.remove_prefix(6);
    const std::string name = shortName(facts.renderer);
    if (facts.softwareDevice || namesProcessorRenderer(inner))
        return {DeviceKind::fast, "the OpenGL driver here is " + name + ", which renders on the processor"};
    return {DeviceKind::gl, "the OpenGL driver here is " + name +
                                (facts.renderNode.empty() ? "" : " on " + facts.renderNode) +
                                ", which renders on a GPU"};
}

DeviceChoice halDeviceChoice() {
    if (platformOptions().device) return {*platformOptions().device, ""};
    if (injectedFacts()) return chooseHardwareDevice(*injectedFacts());
    static const GlDriverFacts probed = [] {
        prepareGlDriver();
        return probeGlDriver();
    }();
    return chooseHardwareDevice(probed);
}

void useGlDriverFacts(std::optional<GlDriverFacts> facts) { injectedFacts() = std::move(facts); }

}  // namespace velmora::win32

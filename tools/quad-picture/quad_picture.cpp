// quad-picture IMAGE OUTPUT.png: draws a few rotated, tinted and translucent
// quads of one image through the reference rasterizer, headless, and writes
// the frame as a PNG, so that a person can check how quads come out.
//
// Top row, left to right: upright; turned by +0.5 rad (clockwise); turned by
// +pi/2 (the top edge now on the right). Bottom row: tinted red, half
// transparent over an upright copy, and a large copy turned by pi/4 whose
// diagonal is where the quad's two triangles meet.
#include "options.h"
#include "window_control.h"

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstdio>

#include "main_window.h"
#include "renderer.h"
#include "texture.h"

namespace {

boost::shared_ptr<Texture> image;

void drawQuads() {
    const Color white(255, 255, 255, 255);
    const float scale = 3.0f;
    image->draw(Vector2(70, 70), 0.0f, 1.0f, scale, white);
    image->draw(Vector2(200, 70), 0.5f, 1.0f, scale, white);
    image->draw(Vector2(330, 70), float(M_PI / 2), 1.0f, scale, white);
    image->draw(Vector2(70, 220), 0.0f, 1.0f, scale, Color(255, 64, 64, 255));
    image->draw(Vector2(180, 220), 0.0f, 1.0f, scale, white);
    image->draw(Vector2(210, 235), 0.0f, 0.5f, scale, Color(64, 255, 64, 255));
    image->drawSized(Vector2(330, 220), float(M_PI / 4), 1.0f, 120.0f, 120.0f, white);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE OUTPUT.png\n", argv[0]);
        return 2;
    }
    velmora::useHeadlessWindows();
    // Device type HAL is backed by the reference rasterizer too.
    velmora::mutablePlatformOptions().device = velmora::DeviceKind::ref;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "quad-picture";
    if (RegisterClassA(&windowClass) == 0 ||
        (mainWindow = CreateWindowExA(0, "quad-picture", "quad-picture", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                      nullptr, nullptr, nullptr, nullptr)) == nullptr) {
        std::fprintf(stderr, "quad-picture: could not open a headless window\n");
        return 1;
    }
    createRenderer(400, 300, false);
    if (startupFailed()) {
        return 1;
    }
    image = loadTexture(argv[1]);
    if (!image) {
        std::fprintf(stderr, "quad-picture: could not load the image %s\n", argv[1]);
        return 1;
    }
    // One frame with this tool's quads as its scene.
    globalRenderer->beginFrame();
    drawQuads();
    globalRenderer->endFrame();
    image.reset();
    const bool written = velmora::writeLastFrame(argv[2]);
    globalRenderer.reset();
    return written ? 0 : 1;
}

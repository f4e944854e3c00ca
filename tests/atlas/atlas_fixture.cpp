/*
 * Sets up the Direct3D renderer for the tests and moves texels between their buffers and level 0
 * of a texture, so whole atlases can be compared word by word. ensureRenderer has to succeed
 * before textures are created or locked. patternTexture, readTexels and fillTexels each hand a
 * lambda to withLockedLevel0, which runs it between LockRect and UnlockRect. frameOf and setsOf
 * read the atlas's own records and touch no pixels.
 */
#include "atlas_fixture.h"

#include <cstring>

#include <gtest/gtest.h>
#include "window_control.h"

#include "main_window.h"
#include "texture_atlas_part.h"
#include "renderer.h"

void ensureRenderer() {
    // Fixtures call this before each test, so later calls end here; registering the same window
    // class twice would fail.
    if (globalRenderer) {
        return;
    }
    velmora::useHeadlessWindows();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "VelmoraAtlasTest";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    mainWindow = CreateWindowExA(0, "VelmoraAtlasTest", "VelmoraAtlasTest", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mainWindow, nullptr);
    createRenderer(800, 600, false);
    ASSERT_FALSE(startupFailed());
}

namespace {

// A failed assertion returns from this helper alone: f does not run, and the caller carries on
// with its texture or buffer unchanged.
template <class F>
void withLockedLevel0(const boost::shared_ptr<Texture>& texture, DWORD flags, F f) {
    IDirect3DTexture9* d3dTexture = texture->getD3DTexture();
    ASSERT_NE(d3dTexture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(d3dTexture->LockRect(0, &locked, nullptr, flags), D3D_OK);
    f(static_cast<uint8_t*>(locked.pBits), locked.Pitch);
    d3dTexture->UnlockRect(0);
}

}  // namespace

boost::shared_ptr<Texture> patternTexture(int w, int h, uint32_t id) {
    boost::shared_ptr<Texture> texture = createTexture(w, h);
    withLockedLevel0(texture, 0, [&](uint8_t* bits, int pitch) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t texel = patternTexel(id, x, y);
                // Rows lie pitch bytes apart, which may be more than w * 4, so the row offset
                // cannot come from the width.
                std::memcpy(bits + y * pitch + x * 4, &texel, 4);
            }
        }
    });
    return texture;
}

std::vector<uint32_t> readTexels(const boost::shared_ptr<Texture>& texture) {
    const int w = texture->getWidth();
    const int h = texture->getHeight();
    std::vector<uint32_t> texels(size_t(w) * h);
    withLockedLevel0(texture, D3DLOCK_READONLY, [&](uint8_t* bits, int pitch) {
        for (int y = 0; y < h; ++y) {
            // Copying row by row drops any padding, so texel (x, y) lands at index y * w + x.
            std::memcpy(&texels[size_t(y) * w], bits + y * pitch, size_t(w) * 4);
        }
    });
    return texels;
}

void fillTexels(const boost::shared_ptr<Texture>& texture, uint32_t value) {
    const int w = texture->getWidth();
    const int h = texture->getHeight();
    withLockedLevel0(texture, 0, [&](uint8_t* bits, int pitch) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::memcpy(bits + y * pitch + x * 4, &value, 4);
            }
        }
    });
}

boost::shared_ptr<TextureAtlasFrame> frameOf(const boost::shared_ptr<Texture>& part) {
    auto* atlasPart = dynamic_cast<TextureAtlasPart*>(part.get());
    // An empty part gives an empty frame too, since dynamic_cast of a null pointer is null.
    return atlasPart ? atlasPart->frame : boost::shared_ptr<TextureAtlasFrame>();
}

std::vector<std::vector<int>> setsOf(const TextureAtlas& atlas) {
    std::vector<std::vector<int>> sets;
    for (int level = 0; level <= atlas.rootLevel; ++level) {
        // Level n fills entries 2n (free) and 2n + 1 (used).
        sets.push_back(keysOf(atlas.freeFrames[level]));
        sets.push_back(keysOf(atlas.usedFrames[level]));
    }
    return sets;
}

// The pixel that the program's test build velmora_wrong_pixel draws wrong:
// one channel of one pixel, in every frame of one setting, as a device with
// a fault would. Its runs with --validate must find that setting WRONG and
// every other one identical.
#pragma once

#include <cstdint>

namespace velmora::test::wrong_pixel {

// The part of the window title that names the setting: the atlas at 1000
// sprites, with or without the single texture.
inline constexpr const char* title = "useTextureAtlas=true ([a]), spritesCount=1000 (";
inline constexpr int x = 411, y = 297;
// Green's bit of 64 turned over: the pixel is off by 64 levels in that
// channel whatever it was.
inline constexpr uint32_t flippedBits = 0x00004000u;

}  // namespace velmora::test::wrong_pixel

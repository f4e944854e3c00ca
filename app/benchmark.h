// The sprite benchmark: a fixed table of 64000 sprites from the seeded
// generator, five textures loaded from "tex\0.png" .. "tex\4.png" and one
// 128 x 128 atlas holding a copy of each. Every frame draws the first
// spritesCount sprites; single key presses change what is measured, and the
// window title always names the current settings.
//
// runBenchmark: set-up, the message loop, teardown. A set-up that fails (no
// renderer, an image that cannot be loaded, a texture that does not fit into
// the atlas) reports through failStartup, releases what it made and returns
// without entering the loop, so no frame is ever drawn from an empty entry.
#pragma once

#include <boost/shared_ptr.hpp>

#include "color.h"
#include "random.h"
#include "vector2.h"

class Texture;
class TextureAtlas;

struct Sprite {
    Vector2 position;  // back-buffer pixels
    float scale;       // 0.5 to 2.5
    float rotation;    // radians, 0 to 6.28
    float alpha;       // 0 to 1
    Color color;       // tint; alpha byte 255
    int textureIndex;  // 0 to 4
};

constexpr int maxSprites = 64000;
constexpr int textureCount = 5;
constexpr int atlasSize = 128;

// The benchmark's state. It lives in a namespace of its own because the C
// library already declares a global function named random.
namespace scene {

extern Sprite* sprites;
extern int spritesCount;
extern bool singleTexture;
extern bool useTextureAtlas;
extern Random random;
// [texture number][0: as loaded, 1: its part of the atlas]
extern boost::shared_ptr<Texture> textures[textureCount][2];
extern boost::shared_ptr<TextureAtlas> atlas;
extern char fileNameBuffer[1000];
extern char titleBuffer[1000];

}  // namespace scene

void runBenchmark();
void drawScene();
void updateTitle();
void onKey(unsigned char c);

// The steps of runBenchmark, apart for tests.
// Allocates the sprite table and fills it from `random`.
void createSprites();
// Sets the client size, creates the renderer, loads the textures and fills the
// atlas. False after failStartup, with everything it made released again.
bool setUpBenchmark();
// Releases the atlas pointer, then every texture and part, then the sprites.
void tearDownBenchmark();

// The sprite benchmark scene: the sprite table, the settings, their keys and
// the title that shows them.
#include "benchmark.h"

#include <cstdio>

#include "shell.h"
#include "texture_atlas.h"
#include "renderer.h"
#include "texture.h"

namespace scene {

Sprite* sprites = nullptr;
int spritesCount = 1000;
bool singleTexture = false;
bool useTextureAtlas = false;
Random random;
boost::shared_ptr<Texture> textures[textureCount][2];
boost::shared_ptr<TextureAtlas> atlas;
char fileNameBuffer[1000];
char titleBuffer[1000];

}  // namespace scene

using namespace scene;

void createSprites() {
    // Sprite is trivially constructible, so this leaves the records unset.
    sprites = new Sprite[maxSprites];
    // Each formula in double on the single-precision draw, rounded once when
    // stored. The order of the draws fixes the whole scene.
    const double fullTurn = 6.28f;
    for (int i = 0; i < maxSprites; ++i) {
        Sprite& s = sprites[i];
        s.position.y = float(double(scene::random.nextFloat()) * 600.0);
        s.position.x = float(double(scene::random.nextFloat()) * 800.0);
        s.scale = float(2.0 * double(scene::random.nextFloat()) + 0.5);
        s.alpha = scene::random.nextFloat();
        s.rotation = float(double(scene::random.nextFloat()) * fullTurn);
        int blue = scene::random.nextInt() % 256;
        int green = scene::random.nextInt() % 256;
        int red = scene::random.nextInt() % 256;
        s.color = Color(uint8_t(red), uint8_t(green), uint8_t(blue), 255);
        s.textureIndex = scene::random.nextInt() % textureCount;
    }
}

bool setUpBenchmark() {
    createSprites();
    setClientSize(800, 600);
    createRenderer(800, 600, true);
    // The renderer has said what failed.
    if (startupFailed()) {
        tearDownBenchmark();
        return false;
    }
    char message[1200];
    for (int i = 0; i < textureCount; ++i) {
        // "tex\0.png" to "tex\4.png": the loader reads the backslash as a
        // directory separator, as on Windows, so these are tex/0.png to tex/4.png.
        std::snprintf(fileNameBuffer, sizeof fileNameBuffer, "tex\\%i.png", i);
        textures[i][0] = loadTexture(fileNameBuffer);
        if (!textures[i][0]) {
            std::snprintf(message, sizeof message,
                          "Could not load the sprite image \"%s\" (the file tex/%i.png in the working directory).",
                          fileNameBuffer, i);
            failStartup(message);
            tearDownBenchmark();
            return false;
        }
    }
    atlas = createTextureAtlas(atlasSize);
    for (int i = 0; i < textureCount; ++i) {
        textures[i][1] = atlas->insert(textures[i][0]);
        if (!textures[i][1]) {
            std::snprintf(fileNameBuffer, sizeof fileNameBuffer, "tex\\%i.png", i);
            std::snprintf(message, sizeof message,
                          "The sprite image \"%s\" (%i x %i texels) does not fit into the %i x %i "
                          "texture atlas.",
                          fileNameBuffer, textures[i][0]->getWidth(), textures[i][0]->getHeight(),
                          atlas->size, atlas->size);
            failStartup(message);
            tearDownBenchmark();
            return false;
        }
    }
    return true;
}

void tearDownBenchmark() {
    // The atlas pointer goes first: the atlas then lives on in its parts and
    // goes with the last of them, once its tree has merged back.
    atlas.reset();
    for (int i = 0; i < textureCount; ++i) {
        textures[i][0].reset();
        textures[i][1].reset();
    }
    delete[] sprites;
    sprites = nullptr;
}

void runBenchmark() {
    if (!setUpBenchmark()) return;
    updateTitle();
    runMessageLoop();
    tearDownBenchmark();
}

void drawScene() {
    const int column = useTextureAtlas ? 1 : 0;
    const Sprite* end = sprites + spritesCount;
    for (const Sprite* s = sprites; s != end; ++s) {
        // The entry is used in place: no owner is taken per sprite.
        Texture& texture = *textures[singleTexture ? 0 : s->textureIndex][column];
        texture.draw(s->position, s->rotation, s->alpha, s->scale, s->color);
    }
}

void updateTitle() {
    std::snprintf(titleBuffer, sizeof titleBuffer,
                  "Velmora: singleTexture=%s ([s]), useTextureAtlas=%s ([a]), spritesCount=%i ([1]-[7])",
                  singleTexture ? "true" : "false", useTextureAtlas ? "true" : "false", spritesCount);
    setWindowTitle(titleBuffer);
}

void onKey(unsigned char c) {
    switch (c) {
    case '1': spritesCount = 1000; break;
    case '2': spritesCount = 2000; break;
    case '3': spritesCount = 4000; break;
    case '4': spritesCount = 8000; break;
    case '5': spritesCount = 16000; break;
    case '6': spritesCount = 32000; break;
    case '7': spritesCount = 64000; break;
    case 'a': useTextureAtlas = !useTextureAtlas; break;
    case 's': singleTexture = !singleTexture; break;
    default: break;
    }
    updateTitle();
}

// The sprite benchmark scene: the sprite table, the settings, their keys and
// the title that shows them.
#include "benchmark.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <d3dx9.h>
#include <velmora/image_fault.h>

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

namespace {

// Sprite image i as the user finds it in the working directory.
std::string imageName(int i) { return "\"tex/" + std::to_string(i) + ".png\""; }

// Where the images were looked for, when the first is missing: the program
// was most likely started from another folder. Windows' own D3DX gives no
// reason, so there an unloadable first image is taken for a missing one.
std::string whereImagesAre(int i, const std::string& fault) {
    if (i != 0 || !(fault.empty() || fault == std::strerror(ENOENT))) return {};
    char folder[4096];
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    std::string text = "; the program reads its images from tex/ in the folder it starts in, here ";
    if (length > 0 && length < sizeof folder)
        text.append("\"").append(folder).append("\"");
    else
        text.append("unknown");
    return text;
}

// What the atlas has to hold of sprite image i: the image's own size, from
// its file, and the side of the square frame its loaded texture (stretched to
// power-of-two sides) takes.
struct AtlasNeed {
    int width;
    int height;
    int64_t frameSide;
};

AtlasNeed atlasNeed(int i) {
    Texture& texture = *textures[i][0];
    AtlasNeed need = {texture.getWidth(), texture.getHeight(),
                      int64_t(1) << TextureAtlas::frameLevel(texture.getWidth(), texture.getHeight())};
    char name[32];
    std::snprintf(name, sizeof name, "tex\\%i.png", i);
    D3DXIMAGE_INFO info;
    if (SUCCEEDED(D3DXGetImageInfoFromFileA(name, &info))) {
        need.width = int(info.Width);
        need.height = int(info.Height);
    }
    return need;
}

std::string describe(int i) {
    const AtlasNeed need = atlasNeed(i);
    const std::string side = std::to_string(need.frameSide);
    return imageName(i) + " (" + std::to_string(need.width) + " x " + std::to_string(need.height) +
           " texels, padded to " + side + " x " + side + ")";
}

// Why sprite image i found no room in the atlas, after images 0 to i - 1
// did. The image that takes the largest frame is named first: when a large
// image came earlier, it is the one to shrink, not the one that came last.
std::string atlasFailure(int i) {
    const std::string atlasText = std::to_string(atlas->size) + " x " + std::to_string(atlas->size);
    if (atlasNeed(i).frameSide > atlas->size)
        return "the sprite image " + describe(i) + " is larger than the " + atlasText + " texture atlas";
    int largest = i;
    for (int j = 0; j < i; ++j)
        if (atlasNeed(j).frameSide > atlasNeed(largest).frameSide) largest = j;
    if (largest == i)
        return "the sprite image " + describe(i) + " does not fit into the " + atlasText +
               " texture atlas beside the images before it";
    return "the sprite image " + describe(largest) + " leaves no room in the " + atlasText +
           " texture atlas for " + describe(i);
}

}  // namespace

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
    globalRenderer->setScene(drawScene);
    // The renderer has said what failed.
    if (startupFailed()) {
        tearDownBenchmark();
        return false;
    }
    for (int i = 0; i < textureCount; ++i) {
        // "tex\0.png" to "tex\4.png": the loader reads the backslash as a
        // directory separator, as on Windows, so these are tex/0.png to tex/4.png.
        std::snprintf(fileNameBuffer, sizeof fileNameBuffer, "tex\\%i.png", i);
        textures[i][0] = loadTexture(fileNameBuffer);
        if (!textures[i][0]) {
            const std::string& fault = velmora::lastImageFileFault();
            failStartup(("cannot load the sprite image " + imageName(i) + ": " +
                         (fault.empty() ? "D3DXCreateTextureFromFileA failed" : fault) + whereImagesAre(i, fault))
                            .c_str());
            tearDownBenchmark();
            return false;
        }
    }
    atlas = createTextureAtlas(atlasSize);
    for (int i = 0; i < textureCount; ++i) {
        textures[i][1] = atlas->insert(textures[i][0]);
        if (!textures[i][1]) {
            failStartup(atlasFailure(i).c_str());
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

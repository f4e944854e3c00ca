// What the atlas tests share: a renderer on a headless window (textures need a
// device), source textures with a recognisable texel pattern, and direct reads
// and writes of a texture's level 0.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "texture_atlas.h"
#include "texture.h"

// Creates the headless window and the global renderer once per process.
void ensureRenderer();

// The texel that patternTexture puts at (x, y) of texture id: distinct for every
// id below 256 and x, y below 256, and never 0.
inline uint32_t patternTexel(uint32_t id, int x, int y) {
    return 0xFF000000u | ((id & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) | uint32_t(x & 0xFF);
}

// A w x h texture (power-of-two sides) filled with patternTexel(id, x, y).
boost::shared_ptr<Texture> patternTexture(int w, int h, uint32_t id);

// All of level 0, row after row, as 0xAARRGGBB words.
std::vector<uint32_t> readTexels(const boost::shared_ptr<Texture>& texture);
void fillTexels(const boost::shared_ptr<Texture>& texture, uint32_t value);

// A texture of any reported size and no texels, for sizes that the factories
// cannot make (they raise every side to a power of two). Copying from it
// changes nothing.
class SizedTexture : public Texture {
public:
    SizedTexture(int w, int h) : w(w), h(h) {}
    int getWidth() override { return w; }
    int getHeight() override { return h; }

private:
    int w;
    int h;
};

// Keys of a frame set, in the set's order.
template <class Set>
std::vector<int> keysOf(const Set& set) {
    std::vector<int> keys;
    for (const auto& frame : set) {
        keys.push_back(frame->key);
    }
    return keys;
}

// The frame a part stands for.
boost::shared_ptr<TextureAtlasFrame> frameOf(const boost::shared_ptr<Texture>& part);

// Everything the bookkeeping says, per level: free keys, then used keys.
std::vector<std::vector<int>> setsOf(const TextureAtlas& atlas);

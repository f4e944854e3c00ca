// Texel and buffer storage shared between the device and its rasterizers.
// A queued draw holds a shared_ptr to the texels it reads (a draw command
// only points at them), so the device can tell (use_count) whether pending
// work still needs them: a texture lock then waits for the rasterizer.
// Buffers are read while the draw is made.
#pragma once

#include "sizes.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::d3d9 {

// Largest texture side the device creates.
inline constexpr int maxTextureSize = 8192;

// One mip level: width x height texels, rows packed (pitch = width texels).
// A texel is the 32-bit value 0xAARRGGBB, in memory the bytes B, G, R, A.
struct TexelLevel {
    int width = 0;
    int height = 0;
    size_t offset = 0;  // first texel in TexelStorage::texels
};

// A rectangle of a level's texels, right and bottom exclusive; empty when
// right <= left or bottom <= top.
struct TexelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    // The smallest rectangle holding both.
    TexelRect united(const TexelRect& other) const {
        if (empty()) return other;
        if (other.empty()) return *this;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
};

// What a rasterizer that keeps textures of its own (OpenGL) keeps for one
// storage; defined by that rasterizer.
struct RasterizerTexture;

// All levels of one texture in one allocation. Level i has the size of level
// i - 1 halved, rounded down, at least 1.
class TexelStorage : public std::enable_shared_from_this<TexelStorage> {
public:
    TexelStorage(int width, int height, int levelCount) {
        size_t offset = 0;
        for (int i = 0; i < levelCount; ++i) {
            levels.push_back({width, height, offset});
            offset += size_t(width) * size_t(height);
            width = nextLevelSide(width);
            height = nextLevelSide(height);
        }
        texels.assign(offset, 0u);
        changes.resize(levels.size());
    }

    int levelCount() const { return int(levels.size()); }
    const TexelLevel& level(int i) const { return levels[size_t(i)]; }
    // Writable access counts as a change of the whole level (see version).
    uint32_t* levelTexels(int i) { return levelTexels(i, whole(i)); }
    // Writable access to change `changing` of level i only.
    uint32_t* levelTexels(int i, const TexelRect& changing) {
        markChanged(i, changing);
        return texels.data() + levels[size_t(i)].offset;
    }
    const uint32_t* levelTexels(int i) const { return texels.data() + levels[size_t(i)].offset; }

    // A stamp that changes whenever the texels may have changed, unique in
    // the process, so equal stamps mean equal texels: a rasterizer keeps
    // what it derives from a texture for as long as the stamp stays. Whoever
    // writes through a pointer obtained earlier (a lock) marks the change
    // again when done.
    uint64_t version() const { return version_; }
    void markChanged() {
        for (int i = 0; i < levelCount(); ++i) markChanged(i, whole(i));
    }
    void markChanged(int i, const TexelRect& changed) {
        version_ = nextVersion();
        changes[size_t(i)] = changes[size_t(i)].united(changed);
    }
    // The part of level i changed since the last call: what a rasterizer
    // that keeps a copy of the texels (OpenGL) copies again. Only the
    // rasterizer of the device that made the texture asks.
    TexelRect takeChange(int i) const { return std::exchange(changes[size_t(i)], TexelRect{}); }

    // The rasterizer's own texture for these texels, null until it makes
    // one. It sits beside the version, which every draw reads anyway: with
    // hundreds of textures a frame and the driver's work between draws, a
    // lookup elsewhere would miss the caches on every texture change. Only
    // the rasterizer of the device that made the texture draws from it.
    RasterizerTexture* rasterizerTexture() const { return rasterizerTexture_; }
    void keepRasterizerTexture(RasterizerTexture* texture) const { rasterizerTexture_ = texture; }

private:
    static uint64_t nextVersion() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    TexelRect whole(int i) const { return {0, 0, levels[size_t(i)].width, levels[size_t(i)].height}; }

    std::vector<TexelLevel> levels;
    std::vector<uint32_t> texels;
    mutable std::vector<TexelRect> changes;  // per level, since takeChange
    uint64_t version_ = nextVersion();
    mutable RasterizerTexture* rasterizerTexture_ = nullptr;
};

// The bytes of a vertex or index buffer.
using BufferStorage = std::vector<uint8_t>;

}  // namespace velmora::d3d9

// The texture resource: creation at power-of-two sizes, binding, and the
// texel copy and clear that the atlas uses.
#include "texture.h"

#include <algorithm>
#include <cstring>

#include "renderer.h"
#include "sizes.h"

namespace {

// The largest power of two a 32-bit int holds; a longer side would have to be rounded up to 2^31,
// which overflows.
constexpr int largestSide = 1 << 30;

// The part of a width x height rectangle at (x, y) that lies inside a
// limitWidth x limitHeight texture. Computed in 64 bits: x + width may not fit in 32.
struct Clip {
    int left;
    int top;
    int width;
    int height;

    bool empty() const { return width <= 0 || height <= 0; }
    // A RECT's right and bottom lie one past the last texel: left 10 and width 5 give right 15.
    RECT rect() const { return RECT{left, top, left + width, top + height}; }
};

// At x = -3, a width of 10 in a limit of 8 gives left 0 and width 7. A rectangle wholly outside
// gets width or height 0, but its left or top may lie beyond the limit, so callers test empty()
// before using it.
Clip clipToTexture(int x, int y, int width, int height, int limitWidth, int limitHeight) {
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, limitWidth);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, limitHeight);
    return Clip{int(left), int(top), int(std::max<int64_t>(right - left, 0)), int(std::max<int64_t>(bottom - top, 0))};
}

}  // namespace

TextureData::TextureData() = default;

TextureData::~TextureData() {
    if (texture != nullptr) {
        texture->Release();
    }
}

Texture::Texture() : data(new TextureData) {}

Texture::~Texture() { delete data; }

int Texture::getWidth() { return data->width; }

int Texture::getHeight() { return data->height; }

// No reference is added, so the pointer is good only as long as this Texture lives, unless the
// caller adds one.
IDirect3DTexture9* Texture::getD3DTexture() { return data->texture; }

// A texture whose creation failed passes null here, which leaves the stage without a texture.
void Texture::bind(uint32_t stage) { getDevice()->SetTexture(stage, data->texture); }

void Texture::bind() { bind(0); }

// The result is not null even on failure: it is then a Texture without a Direct3D texture, which
// copyTo and clearRect skip. On success getWidth and getHeight report the rounded sides, not those
// asked for.
boost::shared_ptr<Texture> createTexture(int width, int height) {
    boost::shared_ptr<Texture> texture(new Texture);
    TextureData* data = texture->data;
    // Set here because the constructor has no shared pointer to itself yet. drawSized locks it to
    // hand this texture to the renderer; being weak, it does not keep the texture alive.
    data->self = texture;
    if (width > largestSide || height > largestSide) {
        return texture;
    }
    const int side = velmora::powerOfTwoAtLeast(width);
    const int otherSide = velmora::powerOfTwoAtLeast(height);
    // The managed pool lets copyTo and clearRect lock the texels directly, which an ordinary
    // default-pool texture refuses.
    if (FAILED(getDevice()->CreateTexture(UINT(side), UINT(otherSide), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          &data->texture, nullptr))) {
        data->texture = nullptr;
        return texture;
    }
    data->width = side;
    data->height = otherSide;
    return texture;
}

// False means only that a lock failed; having nothing to copy counts as success.
bool Texture::copyTo(int x, int y, boost::shared_ptr<Texture> destination) {
    TextureData* target = destination->data;
    if (data->texture == nullptr || target->texture == nullptr) {
        return true;
    }
    const Clip to = clipToTexture(x, y, data->width, data->height, target->width, target->height);
    if (to.empty()) {
        return true;
    }
    // The same texels in the source's coordinates: with x = -3 the copy starts at column 0 of the
    // target and column 3 of the source.
    const Clip from{to.left - x, to.top - y, to.width, to.height};
    const RECT srcRect = from.rect();
    const RECT dstRect = to.rect();

    D3DLOCKED_RECT lockedSrcRect;
    if (FAILED(data->texture->LockRect(0, &lockedSrcRect, &srcRect, D3DLOCK_READONLY))) {
        return false;
    }
    D3DLOCKED_RECT lockedDstRect;
    if (FAILED(target->texture->LockRect(0, &lockedDstRect, &dstRect, 0))) {
        // Without this the source would stay locked, and its next lock would fail.
        data->texture->UnlockRect(0);
        return false;
    }
    const auto* source = static_cast<const uint8_t*>(lockedSrcRect.pBits);
    auto* dest = static_cast<uint8_t*>(lockedDstRect.pBits);
    // Copied row by row because a pitch may exceed width x 4 bytes and differ between the
    // textures. pBits already points at the locked rectangle's first texel, so rows count from 0.
    for (int i = 0; i < to.height; ++i) {
        std::memcpy(dest + ptrdiff_t(i) * lockedDstRect.Pitch, source + ptrdiff_t(i) * lockedSrcRect.Pitch,
                    size_t(to.width) * 4);
    }
    data->texture->UnlockRect(0);
    target->texture->UnlockRect(0);
    return true;
}

// Zeroes all four channels, giving transparent black. If the lock fails, the texels stay as they
// were and the caller is not told.
void Texture::clearRect(int x, int y, int width, int height) {
    if (data->texture == nullptr) {
        return;
    }
    const Clip area = clipToTexture(x, y, width, height, data->width, data->height);
    if (area.empty()) {
        return;
    }
    const RECT dstRect = area.rect();
    D3DLOCKED_RECT lockedDstRect;
    if (FAILED(data->texture->LockRect(0, &lockedDstRect, &dstRect, 0))) {
        return;
    }
    auto* dest = static_cast<uint8_t*>(lockedDstRect.pBits);
    for (int i = 0; i < area.height; ++i) {
        std::memset(dest + ptrdiff_t(i) * lockedDstRect.Pitch, 0, size_t(area.width) * 4);
    }
    data->texture->UnlockRect(0);
}

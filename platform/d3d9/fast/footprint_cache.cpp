// The fast rasterizer's cache of texture footprints.
#include "footprint_cache.h"

namespace velmora::fast {

const FootprintTexture* FootprintCache::of(const std::shared_ptr<const TexelStorage>& texture) {
    if (!texture) return nullptr;
    Entry* e = find(texture);
    if (e && e->version != texture->version() && e->used) {
        e->source.reset();  // its footprints stay for the queued work
        e = nullptr;
    }
    if (!e) {
        e = free();
        e->source = texture;
        e->version = texture->version() - 1;  // anything but the texture's
    }
    if (e->version != texture->version()) {
        e->version = texture->version();
        e->valid = e->footprints.build(*texture);
    }
    e->used = true;
    return e->valid ? &e->footprints : nullptr;
}

void FootprintCache::finished() {
    for (Entry& e : entries) {
        e.used = false;
        if (e.source.expired()) {
            e.source.reset();
            e.footprints = FootprintTexture{};
        }
    }
}

FootprintCache::Entry* FootprintCache::find(const std::shared_ptr<const TexelStorage>& texture) {
    for (Entry& e : entries)
        if (!e.source.owner_before(texture) && !texture.owner_before(e.source)) return &e;
    return nullptr;
}

FootprintCache::Entry* FootprintCache::free() {
    for (Entry& e : entries)
        if (e.source.expired() && !e.used) return &e;
    return &entries.emplace_back();
}

}  // namespace velmora::fast

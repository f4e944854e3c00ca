// The fast rasterizer's cache of texture footprints.
#include "footprint_cache.h"

namespace velmora::fast {

const FootprintTexture* FootprintCache::of(const std::shared_ptr<const TexelStorage>& texture, uint64_t batch) {
    if (!texture) return nullptr;
    Entry* e = find(texture);
    // Queued batches may still read the old footprints, so the entry is only detached from the
    // texture, and find() will miss it from now on.
    if (e && e->version != texture->version() && read(*e)) {
        e->source.reset();  // its footprints stay for the queued work
        e = nullptr;
    }
    if (!e) {
        e = free();
        e->source = texture;
        // One off the current version, so the test below is sure to build; unsigned wrap at 0 does
        // no harm.
        e->version = texture->version() - 1;  // anything but the texture's
    }
    if (e->version != texture->version()) {
        e->version = texture->version();
        e->valid = e->footprints.build(*texture);
    }
    // Batch 7 stores 8, so the entry counts as read until doneBefore(8). A texture that failed to
    // build keeps its entry too, and is not tried again until its version changes.
    e->readUntil = batch + 1;
    return e->valid ? &e->footprints : nullptr;
}

void FootprintCache::doneBefore(uint64_t batch) {
    done = batch;
    for (Entry& e : entries)
        if (e.source.expired() && !read(e) && e.footprints.bytes()) {
            e.source.reset();
            // Assigning a fresh object gives the vectors' capacity back, which clearing them would
            // keep.
            e.footprints = FootprintTexture{};
        }
}

size_t FootprintCache::bytes() const {
    size_t total = entries.size() * sizeof(Entry);
    for (const Entry& e : entries) total += e.footprints.bytes();
    return total;
}

FootprintCache::Entry* FootprintCache::find(const std::shared_ptr<const TexelStorage>& texture) {
    for (Entry& e : entries)
        if (!e.source.owner_before(texture) && !texture.owner_before(e.source)) return &e;
    return nullptr;
}

FootprintCache::Entry* FootprintCache::free() {
    for (Entry& e : entries)
        if (e.source.expired() && !read(e)) return &e;
    // Growing a deque at its end leaves the footprint pointers already handed to batches valid.
    return &entries.emplace_back();
}

}  // namespace velmora::fast

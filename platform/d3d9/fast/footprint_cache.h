// Footprints of the textures the fast rasterizer draws with, kept across
// frames while the texture's version stays. Entries watch their texture
// without owning it, so they neither keep it alive nor make a lock wait.
// Each entry remembers the last batch that reads it (batches are numbered
// in submission order and finish in that order): until that batch is done
// the entry is never rebuilt, and a texture that changed meanwhile gets
// another entry; once it is done, the entry may be rebuilt in place, and an
// entry whose texture is gone or that was replaced gives its memory back.
// So a texture rewritten every frame holds one or two entries, not one per
// frame. Used on the device's thread only.
#pragma once

#include "span_kernels.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace velmora::fast {

class FootprintCache {
public:
    // The texture's footprints for queued work up to batch `batch`, built
    // now if its texels changed; null for no texture or one the filtered
    // loop cannot sample.
    const FootprintTexture* of(const std::shared_ptr<const TexelStorage>& texture, uint64_t batch);

    // Every batch numbered below `batch` is done.
    void doneBefore(uint64_t batch);

    // The memory the cache holds, entries and footprints.
    size_t bytes() const;

private:
    struct Entry {
        std::weak_ptr<const TexelStorage> source;  // empty: free (once no batch reads it)
        uint64_t version = 0;
        bool valid = false;
        uint64_t readUntil = 0;  // batches below this number may read the footprints
        FootprintTexture footprints;
    };

    bool read(const Entry& e) const { return e.readUntil > done; }
    Entry* find(const std::shared_ptr<const TexelStorage>& texture);
    Entry* free();

    std::deque<Entry> entries;  // stable addresses
    uint64_t done = 0;          // batches below this number are done
};

}  // namespace velmora::fast

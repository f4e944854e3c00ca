// Footprints of the textures the fast rasterizer draws with, kept across
// frames while the texture's version stays. Entries watch their texture
// without owning it, so they neither keep it alive nor make a lock wait. An
// entry that queued work may read (used since the last finish) is never
// rebuilt: a texture that changed meanwhile gets another entry. The objects
// are reused, so nothing is allocated once their storage has grown. Used on
// the device's thread only.
#pragma once

#include "span_kernels.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace velmora::fast {

class FootprintCache {
public:
    // The texture's footprints, built now if its texels changed; null for
    // no texture or one the filtered loop cannot sample.
    const FootprintTexture* of(const std::shared_ptr<const TexelStorage>& texture);

    // No queued work reads any entry now; entries of destroyed textures go.
    void finished();

private:
    struct Entry {
        std::weak_ptr<const TexelStorage> source;  // empty: free (once not used)
        uint64_t version = 0;
        bool valid = false;
        bool used = false;
        FootprintTexture footprints;
    };

    Entry* find(const std::shared_ptr<const TexelStorage>& texture);
    Entry* free();

    std::deque<Entry> entries;  // stable addresses
};

}  // namespace velmora::fast

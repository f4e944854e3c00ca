// Compaction: moves textures out of high-key frames into free low-key frames of
// the same level, so that late subtrees empty and merge back into large free
// frames. A move exchanges the records of the two frame objects in place, so the
// part that refers to the moved frame object draws from the new place at once.
#include <utility>

#include "texture_atlas.h"
#include "texture.h"

namespace {

// Every field changes places, the shared pointers by move, so no reference
// count changes and both objects stay valid throughout.
void exchangeRecords(TextureAtlasFrame& a, TextureAtlasFrame& b) {
    TextureAtlasFrame buff(std::move(a));
    a = std::move(b);
    b = std::move(buff);
}

}  // namespace

int TextureAtlas::compact(int maxMoves) {
    if (maxMoves == 0) {
        return 0;
    }
    int moves = 0;
    // The root's level has nowhere to move to.
    for (int level = 0; level < rootLevel; ++level) {
        // Each move lowers the sum of the used frames' parent keys at this
        // level, so the loop ends.
        while (!freeFrames[level].empty() && !usedFrames[level].empty()) {
            boost::shared_ptr<TextureAtlasFrame> free = *freeFrames[level].begin();
            boost::shared_ptr<TextureAtlasFrame> used = *usedFrames[level].begin();
            // Only a move into an earlier parent frees anything; siblings do not qualify.
            if (!(free->parent->key < used->parent->key)) {
                break;
            }
            freeFrames[level].erase(free);
            usedFrames[level].erase(used);
            boost::shared_ptr<Texture> t = used->texture;

            const int fi = free->key - 4 * free->parent->key;
            const int ui = used->key - 4 * used->parent->key;
            free->parent->children[fi] = used;
            used->parent->children[ui] = free;
            exchangeRecords(*free, *used);

            clearFrame(free);
            placeTexture(used, t);
            setUsed(used, true);
            setUsed(free, false);
            insertUsed(used);

            ++moves;
            if (moves == maxMoves) {
                return moves;
            }
        }
    }
    return moves;
}

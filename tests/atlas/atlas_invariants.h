// Checks the atlas's bookkeeping against its tree: every frame free, holding or
// split; split frames counting exactly their children in use; the free and used
// sets holding exactly the free and holding frames of the tree; child geometry
// and keys derived from the parent; no two holding frames sharing a texel.
// Returns an empty string when everything holds, else the first fault found.
#pragma once

#include <string>

class TextureAtlas;

std::string checkAtlasInvariants(const TextureAtlas& atlas);

// True when the tree is the root alone, free, and every other set is empty.
bool atlasIsEmpty(const TextureAtlas& atlas);

// The fast rasterizer: the device's thread only fetches each draw's
// triangles, in batches of a few thousand; a pool of workers sets each batch
// up with the shared rules, bins it into screen tiles (strips 16 rows high
// and up to 1024 pixels wide) and rasterizes the tiles in parallel while the
// application goes on drawing. Each tile applies its clears and triangles in
// submission order, so the result is the reference rasterizer's to the
// byte. finish() waits for all. docs/fast-rasterizer.md walks through it.
#pragma once

#include "rasterizer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::fast {

// threads <= 0: one worker per hardware thread.
std::unique_ptr<d3d9::Rasterizer> createFastRasterizer(const d3d9::RenderTarget& target, int threads);

// The memory a fast rasterizer holds for the textures it has drawn with
// (its footprint cache), for the tests of the cache's bound.
size_t footprintCacheBytes(const d3d9::Rasterizer& fast);

// Chooses the pixel loop this process's fast rasterizers draw sprites with,
// by its option name ("scalar", "avx2", "avx512"), before the first of them
// is made. An empty name leaves the choice to the environment variable
// VELMORA_PIXEL_LOOP (for tests) or, without it, to the widest loop the
// processor has. False, with the reason, for a name that is no loop or a
// loop the processor lacks; `source` names where the name came from
// ("--pixel-loop") in the reason.
bool choosePixelLoop(std::string_view option, std::string_view source, std::string& error);

// The pixel loop chosen, as reports name it: "scalar", "AVX2" or "AVX-512".
const char* pixelLoopName();

}  // namespace velmora::fast

// The bounded string copy of the calls that fill a caller's fixed buffer
// (GetWindowTextA, an adapter's description, a presented frame's title): as
// much of the text as fits, always ended by a zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmora {

// Copies the start of `text` into out[0 .. size - 2] and ends it with '\0';
// returns the number of characters copied. `size` must be at least 1.
inline size_t copyText(char* out, size_t size, std::string_view text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace velmora

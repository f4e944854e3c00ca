// PNG pictures through libspng, encoded in memory and written as one output
// file, so that a picture is never left half written.
#include "output.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace velmora {

// Encodes the whole picture in memory before the target is touched, so an encoding error leaves an
// existing file alone. `rgba` must hold width x height x 4 bytes.
bool writePngFile(const std::string& path, const uint8_t* rgba, int width, int height,
                  std::string& error) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    // The casts come before the multiplication because int would overflow: 32768 x 16384 x 4 is
    // already 2^31.
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), rgba, size_t(width) * size_t(height) * 4, SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // The encoded buffer belongs to the caller and is released with free. After an earlier error
    // the call is skipped, so `rc` still holds the first reason.
    std::unique_ptr<void, decltype(&std::free)> png(
        rc == 0 ? spng_get_png_buffer(ctx.get(), &size, &rc) : nullptr, std::free);
    if (!png) {
        error = std::string("cannot encode the picture: ") + spng_strerror(rc);
        return false;
    }
    return writeOutputFile(path, {static_cast<const char*>(png.get()), size}, error);
}

}  // namespace velmora

// Compares two screenshots of the same frame drawn by two Direct3D 9
// implementations: prints how far apart their colours are and fails when
// more pixels differ by more than the allowed amount than the allowed share.
// Only red, green and blue are compared within the tolerance; both
// screenshots must be opaque (the back buffer's alpha is never shown, and
// screenshots write 255 there on both systems), and a pixel of either that
// is not fails the comparison.
//   frame_compare A.png B.png LEVELS SHARE
// LEVELS: the largest difference of a channel (0 to 255) a pixel may have
// and still count as equal; SHARE: the largest fraction of pixels that may
// differ by more.
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<unsigned char> rgba;
};

bool load(const char* path, Image& image) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "frame_compare: cannot open %s\n", path);
        return false;
    }
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    size_t size = 0;
    int rc = spng_get_ihdr(ctx, &ihdr);
    if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    if (rc == 0) {
        image.rgba.resize(size);
        rc = spng_decode_image(ctx, image.rgba.data(), size, SPNG_FMT_RGBA8, 0);
    }
    spng_ctx_free(ctx);
    std::fclose(file);
    if (rc != 0) {
        std::fprintf(stderr, "frame_compare: cannot decode %s: %s\n", path, spng_strerror(rc));
        return false;
    }
    image.width = ihdr.width;
    image.height = ihdr.height;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: frame_compare A.png B.png LEVELS SHARE\n");
        return 2;
    }
    const int levels = std::atoi(argv[3]);
    const double share = std::atof(argv[4]);
    Image a, b;
    if (!load(argv[1], a) || !load(argv[2], b)) return 2;
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %u x %u and %u x %u\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    const size_t pixels = size_t(a.width) * a.height;
    size_t differing = 0, beyond = 0, translucent = 0;
    int largest = 0;
    double total = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(a.rgba[4 * i + c]) - int(b.rgba[4 * i + c]));
            total += d;
            worst = std::max(worst, d);
        }
        translucent += a.rgba[4 * i + 3] != 255 || b.rgba[4 * i + 3] != 255;
        differing += worst > 0;
        beyond += worst > levels;
        largest = std::max(largest, worst);
    }
    const double beyondShare = double(beyond) / double(pixels);
    std::printf("%zu of %zu pixels differ, %zu (%.4f%%) by more than %d levels; largest difference %d, "
                "mean %.3f levels a channel\n",
                differing, pixels, beyond, 100.0 * beyondShare, levels, largest, total / (3.0 * double(pixels)));
    if (translucent > 0) std::printf("%zu pixels are not opaque\n", translucent);
    return beyondShare <= share && translucent == 0 ? 0 : 1;
}

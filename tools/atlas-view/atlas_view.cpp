// atlas-view: packs images into an atlas the way the benchmark does and writes
// what came of it for a person to look at: PREFIX.png, the atlas texture, and
// PREFIX.svg, the frame tree (free frames green, holding frames blue with the
// texture's own rectangle shaded, split frames as thin outlines; every leaf
// labelled with its level and key) over the texture.
//
//   atlas-view [--size N] [--release I]... [--compact N] PREFIX IMAGE...
//
// --release drops the part of the I-th image (0-based) after all insertions,
// --compact then runs compact(N), so holes and moves can be seen too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_control.h"

#include "output.h"

#include "main_window.h"
#include "texture_atlas.h"
#include "renderer.h"
#include "texture.h"

namespace {

// Returns 1 so that main can report an error and exit in one return statement. When writePng or
// writeSvg has already printed the detailed cause, this adds a second line naming the output file.
int fail(const std::string& message) {
    std::fprintf(stderr, "atlas-view: %s\n", message.c_str());
    return 1;
}

// Copies level 0 into a tightly packed RGBA buffer and hands that to the PNG writer. False means
// that there was no texture object, the lock failed or the file was not written; only the last
// case prints its own message here.
bool writePng(const boost::shared_ptr<Texture>& texture, const std::string& path) {
    const int w = texture->getWidth();
    const int h = texture->getHeight();
    IDirect3DTexture9* d3dTexture = texture->getD3DTexture();
    D3DLOCKED_RECT locked;
    if (!d3dTexture || d3dTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
        return false;
    }
    // Texels are blue, green, red, alpha; PNG wants red first.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // Pitch is the distance in bytes between row starts and may be larger than w * 4, so each
        // row is located through it instead of running on from the previous one.
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
        for (int x = 0; x < w; ++x) {
            // The size_t cast makes the whole index calculation wider than int where size_t is.
            // With w = 128, texel (2, 1) starts at byte (128 + 2) * 4 = 520.
            uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
            out[0] = row[x * 4 + 2];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4 + 0];
            out[3] = row[x * 4 + 3];
        }
    }
    // The texels are all copied by now, so the lock ends before the file is written and a write
    // failure cannot leave the texture locked.
    d3dTexture->UnlockRect(0);

    std::string error;
    if (!velmora::writePngFile(path, rgba.data(), w, h, error)) {
        std::fprintf(stderr, "atlas-view: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Draws the frame tree as SVG rectangles into out, which stays owned by the caller. Positions and
// sizes are kept in texels and multiplied by scale just before printing.
struct SvgWriter {
    FILE* out;
    int scale;  // pixels per texel

    // Draws f and everything below it. left and top are the frame's corner in atlas texels, passed
    // down because they are derived from the path through the tree. The side is 2^level texels:
    // level 5 at scale 4 gives 32 * 4 = 128 pixels.
    void frame(const TextureAtlasFrame& f, int left, int top) {
        const int side = (1 << f.level) * scale;
        const int x = left * scale;
        const int y = top * scale;
        // The first child alone decides whether a frame is split, so a split frame must have all
        // four, in the order top-left, top-right, bottom-left, bottom-right. Its outline is
        // printed after them and therefore lies on top of theirs.
        if (f.children[0]) {
            const int half = (1 << f.level) / 2;
            frame(*f.children[0], left, top);
            frame(*f.children[1], left + half, top);
            frame(*f.children[2], left, top + half);
            frame(*f.children[3], left + half, top + half);
            std::fprintf(out,
                         "<rect x='%d' y='%d' width='%d' height='%d' fill='none' stroke='#555' "
                         "stroke-width='1'/>\n",
                         x, y, side, side);
            return;
        }
        if (f.inUse) {
            // The centre is measured from the atlas corner, not the frame's, so left and top are
            // not added. A centre of 16 and a width of 20 put the left edge at texel 6, or pixel
            // 24 at scale 4.
            const int tx = (f.centerX - f.width / 2) * scale;
            const int ty = (f.centerY - f.height / 2) * scale;
            std::fprintf(out,
                         "<rect x='%d' y='%d' width='%d' height='%d' fill='#3070ff' fill-opacity='0.25' "
                         "stroke='none'/>\n",
                         tx, ty, f.width * scale, f.height * scale);
            std::fprintf(out,
                         "<rect x='%d' y='%d' width='%d' height='%d' fill='none' stroke='#1040c0' "
                         "stroke-width='3'/>\n",
                         x + 1, y + 1, side - 2, side - 2);
        } else {
            // A 2-pixel stroke is centred on its path, so moving the rectangle in by 1 pixel keeps
            // the whole stroke inside the frame and off its neighbours.
            std::fprintf(out,
                         "<rect x='%d' y='%d' width='%d' height='%d' fill='#40c040' fill-opacity='0.35' "
                         "stroke='#208020' stroke-width='2' stroke-dasharray='6 4'/>\n",
                         x + 1, y + 1, side - 2, side - 2);
        }
        // The label takes a fifth of the side, at most 40 pixels, and is left out below 5, so
        // frames narrower than 25 pixels have none. A side of 128 gives size 25.
        const int fontSize = side / 5 < 40 ? side / 5 : 40;
        if (fontSize >= 5) {
            std::fprintf(out,
                         "<text x='%d' y='%d' font-family='sans-serif' font-size='%d' text-anchor='middle' "
                         "fill='%s'>L%d k%d%s</text>\n",
                         x + side / 2, y + side / 2 + fontSize / 3, fontSize, f.inUse ? "#102080" : "#105010",
                         f.level, f.key, f.inUse ? "" : " free");
        }
    }
};

bool writeSvg(const TextureAtlas& atlas, const std::string& path, const std::string& pngName) {
    // Drawn in memory and written as one output file.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) {
        return false;
    }
    // Small atlases are enlarged by a whole factor so that texel edges fall on pixel edges: 128
    // gives 4, 200 gives 2 (a 400-pixel picture), and 512 or more stays at 1.
    const int scale = atlas.size >= 512 ? 1 : 512 / atlas.size;
    const int side = atlas.size * scale;
    std::fprintf(out,
                 "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                 "width='%d' height='%d' viewBox='0 0 %d %d'>\n",
                 side, side, side, side);
    std::fprintf(out, "<rect width='%d' height='%d' fill='#e0e0e0'/>\n", side, side);
    std::fprintf(out,
                 "<image xlink:href='%s' href='%s' width='%d' height='%d' style='image-rendering:pixelated'/>\n",
                 pngName.c_str(), pngName.c_str(), side, side);
    // SVG paints in document order, so the frames have to follow the background and the image to
    // be visible over them.
    SvgWriter{out, scale}.frame(*atlas.root, 0, 0);
    std::fprintf(out, "</svg>\n");
    // Closing the stream flushes it and settles text and size, so neither may be used before this.
    // The buffer outlives the stream and must be freed on both paths.
    if (std::fclose(out) != 0) {
        std::free(text);
        return false;
    }
    std::string error;
    const bool ok = velmora::writeOutputFile(path, {text, size}, error);
    std::free(text);
    if (!ok) {
        std::fprintf(stderr, "atlas-view: %s: %s\n", path.c_str(), error.c_str());
    }
    return ok;
}

// Accepts a whole decimal number from -1000000 to 1000000 and leaves value alone otherwise. Empty
// text and trailing characters such as "12x" are refused, and a number too large for long is
// clamped by strtol and then fails the range test.
bool parseInt(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!*text || *end || parsed < -1000000 || parsed > 1000000) {
        return false;
    }
    value = int(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 128;
    std::vector<int> releases;
    bool compact = false;
    int maxMoves = 0;
    int arg = 1;
    // Every option takes one number, hence the step of 2. The number is checked before the
    // option's name, so an unknown option without a number is reported as needing one. The first
    // argument not starting with "--" ends the options.
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        int value = 0;
        if (arg + 1 >= argc || !parseInt(argv[arg + 1], value)) {
            return fail(std::string("option ") + argv[arg] + " needs a whole number");
        }
        if (std::strcmp(argv[arg], "--size") == 0) {
            size = value;
        } else if (std::strcmp(argv[arg], "--release") == 0) {
            releases.push_back(value);
        } else if (std::strcmp(argv[arg], "--compact") == 0) {
            compact = true;
            maxMoves = value;
        } else {
            return fail(std::string("unknown option ") + argv[arg]);
        }
    }
    if (argc - arg < 2) {
        return fail("usage: atlas-view [--size N] [--release I]... [--compact N] PREFIX IMAGE...");
    }
    const std::string prefix = argv[arg++];
    std::vector<const char*> images(argv + arg, argv + argc);
    // The indices can be checked only now that the image count is known. "--release -1" parses as
    // a number and is turned down here, before any window is created.
    for (int index : releases) {
        if (index < 0 || index >= int(images.size())) {
            return fail("--release " + std::to_string(index) + ": there is no such image");
        }
    }

    velmora::useHeadlessWindows();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "VelmoraAtlasView";
    RegisterClassA(&windowClass);
    mainWindow = CreateWindowExA(0, "VelmoraAtlasView", "VelmoraAtlasView", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!mainWindow) {
        return fail("could not create the headless window");
    }
    createRenderer(800, 600, false);
    if (startupFailed()) {
        return fail("could not create the renderer");
    }

    // A new texture's texels are zero, so the picture shows only what is placed.
    auto atlas = createTextureAtlas(size);
    // Holds one part per image in command-line order. A failed load or insertion ends the run, so
    // parts[i] belongs to images[i] and the release indices apply directly.
    std::vector<boost::shared_ptr<Texture>> parts;
    for (const char* image : images) {
        boost::shared_ptr<Texture> texture = loadTexture(image);
        if (!texture) {
            return fail(std::string("could not load the image ") + image);
        }
        boost::shared_ptr<Texture> part = atlas->insert(texture);
        if (!part) {
            return fail(std::string("the image ") + image + " (" + std::to_string(texture->getWidth()) + " x " +
                        std::to_string(texture->getHeight()) + ") does not fit into the atlas");
        }
        std::printf("%s: %d x %d\n", image, texture->getWidth(), texture->getHeight());
        parts.push_back(part);
    }
    // Naming the same image twice is harmless, since resetting an empty pointer does nothing.
    for (int index : releases) {
        parts[index].reset();
    }
    if (compact) {
        std::printf("compact(%d) made %d moves\n", maxMoves, atlas->compact(maxMoves));
    }

    const std::string pngPath = prefix + ".png";
    const std::string svgPath = prefix + ".svg";
    // Both files are written after the releases and the compaction, so the texture and the frame
    // tree show the same state.
    if (!writePng(atlas->texture, pngPath)) {
        return fail("could not write " + pngPath);
    }
    // The SVG refers to the PNG by bare file name because both lie in the same folder. For the
    // prefix "out/a" the PNG goes to "out/a.png" and the link is "a.png".
    const size_t slash = pngPath.find_last_of('/');
    if (!writeSvg(*atlas, svgPath, slash == std::string::npos ? pngPath : pngPath.substr(slash + 1))) {
        return fail("could not write " + svgPath);
    }
    std::printf("wrote %s and %s\n", pngPath.c_str(), svgPath.c_str());
    return 0;
}

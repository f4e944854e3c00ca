// Draws the benchmark's five sprite images: 32 x 32 RGBA, each a different
// shape and colour with a soft, anti-aliased edge and fully transparent
// corners, so the five textures (and an atlas frame's margin) are easy to tell
// apart on screen. Usage: velmora-sprites [output folder]; writes 0.png to
// 4.png there (the program reads them as tex/0.png to tex/4.png). The output is the same on every run.
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr double kPi = 3.14159265358979323846;

// Signed distance in pixels from the shape's outline, negative inside; the
// point is relative to the image centre.
using Shape = double (*)(double x, double y);

double disc(double x, double y) { return std::hypot(x, y) - 14; }

double diamond(double x, double y) { return (std::fabs(x) + std::fabs(y) - 14) / std::sqrt(2.0); }

double ring(double x, double y) { return std::fabs(std::hypot(x, y) - 10.5) - 4.5; }

double roundedCross(double x, double y) {
    auto box = [](double px, double py, double hx, double hy) {
        double dx = std::fabs(px) - hx, dy = std::fabs(py) - hy;
        return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
    };
    return std::min(box(x, y, 12, 4), box(x, y, 4, 12)) - 2;
}

// A five-pointed star: distance to the outline of the star polygon, taken
// from the nearest of its ten edges.
double star(double x, double y) {
    const double outer = 14.5, inner = 6.0;
    double points[10][2];
    for (int i = 0; i < 10; ++i) {
        double r = i % 2 ? inner : outer;
        double angle = -kPi / 2 + i * kPi / 5;
        points[i][0] = r * std::cos(angle);
        points[i][1] = r * std::sin(angle);
    }
    double best = 1e9;
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        double ax = points[j][0], ay = points[j][1], bx = points[i][0], by = points[i][1];
        double ex = bx - ax, ey = by - ay;
        double t = std::clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        best = std::min(best, std::hypot(x - ax - t * ex, y - ay - t * ey));
        if ((ay > y) != (by > y) && x < ax + (y - ay) * ex / ey) inside = !inside;
    }
    return inside ? -best : best;
}

struct Sprite {
    Shape shape;
    uint8_t red, green, blue;
};

const Sprite kSprites[5] = {
    {disc, 255, 140, 40},          // orange disc
    {diamond, 60, 220, 90},        // green diamond
    {star, 255, 230, 60},          // yellow star
    {ring, 70, 170, 255},          // blue ring
    {roundedCross, 230, 80, 230},  // magenta cross
};

// Straight (not premultiplied) RGBA rows. Transparent texels keep the shape's
// colour so that filtering at the edge does not darken it. Coverage comes
// from 4 x 4 samples per texel and is softened by a one-pixel ramp; the shade
// brightens toward the centre.
std::vector<uint8_t> drawImage(const Sprite& sprite) {
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            double coverage = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double x = px + (sx + 0.5) / 4 - kSize / 2.0;
                    double y = py + (sy + 0.5) / 4 - kSize / 2.0;
                    coverage += std::clamp(0.5 - sprite.shape(x, y) / 1.5, 0.0, 1.0);
                }
            }
            coverage /= 16;
            double cx = px + 0.5 - kSize / 2.0, cy = py + 0.5 - kSize / 2.0;
            double light = 0.75 + 0.25 * std::max(0.0, 1 - std::hypot(cx + 4, cy + 4) / 20);
            uint8_t* texel = &rgba[(py * kSize + px) * 4];
            texel[0] = static_cast<uint8_t>(std::lround(std::min(255.0, sprite.red * light + 40 * (1 - light))));
            texel[1] = static_cast<uint8_t>(std::lround(std::min(255.0, sprite.green * light + 40 * (1 - light))));
            texel[2] = static_cast<uint8_t>(std::lround(std::min(255.0, sprite.blue * light + 40 * (1 - light))));
            texel[3] = static_cast<uint8_t>(std::lround(255 * coverage));
        }
    }
    return rgba;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba) {
    std::string error;
    if (!velmora::writePngFile(path, rgba.data(), kSize, kSize, error)) {
        std::fprintf(stderr, "velmora-sprites: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: velmora-sprites [output folder]\n");
        return 2;
    }
    std::string folder = argc == 2 ? argv[1] : ".";
    for (int i = 0; i < 5; ++i) {
        std::string path = folder + "/" + std::to_string(i) + ".png";
        if (!writePng(path, drawImage(kSprites[i]))) return 1;
    }
    return 0;
}

// Triangle setup and vertex fetch, shared by every rasterizer. Setup may use
// floating point (it runs once per triangle, in this file's functions, so
// every rasterizer gets the same integers); what it produces is evaluated per
// pixel with the integer rules of pixel_rules.h. The flat setup is the
// general one cut down to what a flat, bilinear triangle needs: the two
// share every step they both take.
#include "rasterizer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::d3d9 {
namespace {

constexpr double planeOne = 4294967296.0;  // 2^planeBits
// Gradients saturate at 256 attribute units per pixel; only triangles a few
// pixels thin get there, and they cover at most a handful of pixels.
constexpr double maxGradient = 256.0 * planeOne;
constexpr double maxConstant = 1152921504606846976.0;  // 2^60

int64_t toFixed(double value, double limit) {
    if (!(value == value)) return 0;
    const double v = std::clamp(value, -limit, limit);
    constexpr double nearestLimit = 2251799813685248.0;  // 2^51
    return int64_t(std::fabs(v) < nearestLimit ? nearestInteger(v) : std::nearbyint(v));
}

struct Geometry {
    double x[3], y[3];
    double det;  // twice the signed area, in pixels^2
};

// Gradient of the plane through (x_i, y_i, a_i).
void gradient(const Geometry& g, const double a[3], double& gx, double& gy) {
    const double a1 = a[1] - a[0], a2 = a[2] - a[0];
    gx = (a1 * (g.y[2] - g.y[0]) - a2 * (g.y[1] - g.y[0])) / g.det;
    gy = (a2 * (g.x[1] - g.x[0]) - a1 * (g.x[2] - g.x[0])) / g.det;
}

// Out of line, as lookupFor: the general and the flat setup run this one
// copy, so a compiler that fuses multiplications and additions (where the
// processor has fused multiply-add) fuses them alike for both.
[[gnu::noinline]] AttributePlane fixedPlane(const Geometry& g, const double a[3]) {
    AttributePlane p;
    // A constant attribute (every sprite's diffuse colour) has zero
    // gradients, which the divisions below would only confirm.
    if (a[1] == a[0] && a[2] == a[0]) {
        p.c = toFixed(a[0] * planeOne, maxConstant);
        return p;
    }
    double gx, gy;
    gradient(g, a, gx, gy);
    p.cx = toFixed(gx * planeOne, maxGradient);
    p.cy = toFixed(gy * planeOne, maxGradient);
    p.c = toFixed(a[0] * planeOne - double(p.cx) * g.x[0] - double(p.cy) * g.y[0], maxConstant);
    return p;
}

FloatPlane floatPlane(const Geometry& g, const double a[3]) {
    FloatPlane p;
    gradient(g, a, p.cx, p.cy);
    p.c = a[0] - p.cx * g.x[0] - p.cy * g.y[0];
    return p;
}

double finiteOrZero(float f) { return std::isfinite(f) ? double(f) : 0.0; }

// λ in 8 fractional bits from the squared footprint ρ² in level-0 texels.
int lodFixed(double rhoSquared) {
    if (!(rhoSquared > 0)) return -32768;
    const double lod = std::floor(0.5 * std::log2(rhoSquared) * 256.0);
    return int(std::clamp(lod, -32768.0, 32767.0));
}

TextureLookup chooseLookup(const DrawState& state, int levelCount, int lod) {
    TextureLookup lookup;
    if (lod <= 0) {
        lookup.bilinear = !isPointFilter(state.magFilter);
        return lookup;
    }
    lookup.bilinear = !isPointFilter(state.minFilter);
    if (levelCount == 1 || state.mipFilter == D3DTEXF_NONE) return lookup;
    if (state.mipFilter == D3DTEXF_POINT) {
        lookup.level0 = std::min((lod + 128) >> 8, levelCount - 1);
        return lookup;
    }
    const int level = lod >> 8;
    if (level >= levelCount - 1) {
        lookup.level0 = levelCount - 1;
        return lookup;
    }
    lookup.level0 = level;
    lookup.level1 = level + 1;
    lookup.fraction = lod & 0xFF;
    return lookup;
}

// The integer part of every triangle's setup: positions snapped (kept in
// submission order as well), culled, put clockwise, the edges and the pixel
// bounds; and, in pixels, the geometry the planes are fitted to.
struct Placement {
    int32_t fx[3], fy[3];  // submission order
    int order[3];          // vertex i of the clockwise triangle is order[i]
    int64_t area;          // of the submission order: > 0 is clockwise
    EdgeFunction edges[3];
    int minX, minY, maxX, maxY;
    Geometry g;
};

// False when the triangle draws nothing: culled, zero area, outside the
// guard band or not overlapping the target.
bool place(const ScreenVertex vertices[3], DWORD cullMode, int targetWidth, int targetHeight, Placement& p) {
    for (int i = 0; i < 3; ++i)
        if (!insideGuardBand(vertices[i].x) || !insideGuardBand(vertices[i].y)) return false;

    for (int i = 0; i < 3; ++i) {
        p.fx[i] = snapToFixed(vertices[i].x);
        p.fy[i] = snapToFixed(vertices[i].y);
    }
    const int32_t *fx = p.fx, *fy = p.fy;
    const int64_t area = (int64_t(fx[1]) - fx[0]) * (int64_t(fy[2]) - fy[0]) -
                         (int64_t(fx[2]) - fx[0]) * (int64_t(fy[1]) - fy[0]);
    p.area = area;
    if (area == 0) return false;
    // Positive area is clockwise on the screen (y runs down).
    if (cullMode == D3DCULL_CW ? area > 0 : cullMode != D3DCULL_NONE && area < 0) return false;

    // From here on the vertices run clockwise.
    p.order[0] = 0;
    p.order[1] = area < 0 ? 2 : 1;
    p.order[2] = area < 0 ? 1 : 2;
    int32_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = fx[p.order[i]];
        y[i] = fy[p.order[i]];
    }

    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        p.edges[i] = makeEdge(x[i], y[i], x[j], y[j]);
    }
    // Pixel centres inside the vertices' bounds: ceil(min) .. floor(max).
    p.minX = std::max(0, int((std::min({x[0], x[1], x[2]}) + subpixelOne - 1) >> subpixelBits));
    p.minY = std::max(0, int((std::min({y[0], y[1], y[2]}) + subpixelOne - 1) >> subpixelBits));
    p.maxX = std::min(targetWidth - 1, int(std::max({x[0], x[1], x[2]}) >> subpixelBits));
    p.maxY = std::min(targetHeight - 1, int(std::max({y[0], y[1], y[2]}) >> subpixelBits));
    if (p.minX > p.maxX || p.minY > p.maxY) return false;

    for (int i = 0; i < 3; ++i) {
        p.g.x[i] = double(x[i]) / subpixelOne;
        p.g.y[i] = double(y[i]) / subpixelOne;
    }
    p.g.det = double(std::abs(area)) / (double(subpixelOne) * subpixelOne);
    return true;
}

// Texture coordinates move by a common whole number so that vertex 0 lies
// in [0, 1); with wrap addressing that changes nothing but the range.
void textureCoordinates(const ScreenVertex* const v[3], double us[3], double vs[3]) {
    const double uBase = roundDown(finiteOrZero(v[0]->u));
    const double vBase = roundDown(finiteOrZero(v[0]->v));
    for (int i = 0; i < 3; ++i) {
        us[i] = finiteOrZero(v[i]->u) - uBase;
        vs[i] = finiteOrZero(v[i]->v) - vBase;
    }
}

// Perspective correction is needed when the three rhw are valid and differ
// (whether they differ is asked first: a sprite's three are equal).
bool perspective(const ScreenVertex vertices[3]) {
    if (vertices[0].rhw == vertices[1].rhw && vertices[1].rhw == vertices[2].rhw) return false;
    bool validRhw = true;
    for (int i = 0; i < 3; ++i) validRhw = validRhw && std::isfinite(vertices[i].rhw) && vertices[i].rhw > 0;
    return validRhw;
}

// The lookup from the texture coordinates' derivatives in texture units.
[[gnu::noinline]] TextureLookup lookupFor(const DrawState& state, const TexelStorage& texture, double dudx,
                                          double dudy, double dvdx, double dvdy) {
    const double w = texture.level(0).width, h = texture.level(0).height;
    const double rx = dudx * w * dudx * w + dvdx * h * dvdx * h;
    const double ry = dudy * w * dudy * w + dvdy * h * dvdy * h;
    const double rhoSquared = std::max(rx, ry);
    // At most a texel a pixel is magnification, whatever its exact level of
    // detail (not above 0): most sprites, which need no logarithm then.
    if (!(rhoSquared > 1)) return chooseLookup(state, texture.levelCount(), 0);
    return chooseLookup(state, texture.levelCount(), lodFixed(rhoSquared));
}

TextureLookup affineLookup(const DrawState& state, const TexelStorage& texture, const AttributePlane& u,
                           const AttributePlane& v) {
    return lookupFor(state, texture, double(u.cx) / planeOne, double(u.cy) / planeOne, double(v.cx) / planeOne,
                     double(v.cy) / planeOne);
}

}  // namespace

bool setupTriangle(const ScreenVertex vertices[3], const DrawState& state, const TexelStorage* texture,
                   int targetWidth, int targetHeight, TriangleSetup& setup) {
    Placement p;
    if (!place(vertices, state.cullMode, targetWidth, targetHeight, p)) return false;
    std::copy(p.edges, p.edges + 3, setup.edges);
    setup.minX = p.minX;
    setup.minY = p.minY;
    setup.maxX = p.maxX;
    setup.maxY = p.maxY;
    const Geometry& g = p.g;
    const ScreenVertex* v[3] = {&vertices[p.order[0]], &vertices[p.order[1]], &vertices[p.order[2]]};

    double us[3], vs[3], channels[4][3];
    textureCoordinates(v, us, vs);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) channels[c][i] = double(channel(v[i]->diffuse, c));

    setup.perspective = perspective(vertices);
    setup.lookup = TextureLookup{};
    if (!setup.perspective) {
        for (int c = 0; c < 4; ++c) setup.colour[c] = fixedPlane(g, channels[c]);
        setup.u = fixedPlane(g, us);
        setup.v = fixedPlane(g, vs);
        if (texture) setup.lookup = affineLookup(state, *texture, setup.u, setup.v);
        return true;
    }
    double q[3], uq[3], vq[3], cq[4][3];
    for (int i = 0; i < 3; ++i) {
        q[i] = v[i]->rhw;
        uq[i] = us[i] * q[i];
        vq[i] = vs[i] * q[i];
        for (int c = 0; c < 4; ++c) cq[c][i] = channels[c][i] * q[i];
    }
    setup.q = floatPlane(g, q);
    setup.uQ = floatPlane(g, uq);
    setup.vQ = floatPlane(g, vq);
    for (int c = 0; c < 4; ++c) setup.colourQ[c] = floatPlane(g, cq[c]);
    if (texture) {
        // Derivatives of u = uQ / q at the centroid.
        const double cx = (g.x[0] + g.x[1] + g.x[2]) / 3, cy = (g.y[0] + g.y[1] + g.y[2]) / 3;
        const double qc = setup.q.c + setup.q.cx * cx + setup.q.cy * cy;
        const double uc = (setup.uQ.c + setup.uQ.cx * cx + setup.uQ.cy * cy) / qc;
        const double vc = (setup.vQ.c + setup.vQ.cx * cx + setup.vQ.cy * cy) / qc;
        setup.lookup = lookupFor(state, *texture, (setup.uQ.cx - uc * setup.q.cx) / qc,
                                 (setup.uQ.cy - uc * setup.q.cy) / qc, (setup.vQ.cx - vc * setup.q.cx) / qc,
                                 (setup.vQ.cy - vc * setup.q.cy) / qc);
    }
    return true;
}

FlatSetup setupFlatTriangle(const ScreenVertex vertices[3], const DrawState& state, const TexelStorage& texture,
                            int targetWidth, int targetHeight, FlatTriangleSetup& setup) {
    // Decided before any work: the colour planes of one diffuse colour are
    // constant, and without perspective the texture planes are integers.
    if (vertices[1].diffuse != vertices[0].diffuse || vertices[2].diffuse != vertices[0].diffuse ||
        perspective(vertices))
        return FlatSetup::general;
    Placement p;
    if (!place(vertices, state.cullMode, targetWidth, targetHeight, p)) return FlatSetup::nothing;
    const ScreenVertex* v[3] = {&vertices[p.order[0]], &vertices[p.order[1]], &vertices[p.order[2]]};
    double us[3], vs[3];
    textureCoordinates(v, us, vs);
    setup.u = fixedPlane(p.g, us);
    setup.v = fixedPlane(p.g, vs);
    setup.lookup = affineLookup(state, texture, setup.u, setup.v);
    if (!setup.lookup.bilinear) return FlatSetup::general;
    std::copy(p.edges, p.edges + 3, setup.edges);
    setup.minX = p.minX;
    setup.minY = p.minY;
    setup.maxX = p.maxX;
    setup.maxY = p.maxY;
    setup.diffuse = vertices[0].diffuse;
    std::copy(p.fx, p.fx + 3, setup.x);
    std::copy(p.fy, p.fy + 3, setup.y);
    setup.clockwise = p.area > 0;
    return FlatSetup::flat;
}

bool fetchTriangle(const DrawCommand& command, uint32_t t, ScreenVertex out[3]) {
    const BufferStorage& indices = *command.indices;
    const BufferStorage& vertices = *command.vertices;
    for (int k = 0; k < 3; ++k) {
        const size_t at = (size_t(command.startIndex) + size_t(t) * 3 + size_t(k)) * 2;
        if (at + 2 > indices.size()) return false;
        uint16_t index;
        std::memcpy(&index, indices.data() + at, 2);
        const int64_t vertex = int64_t(command.baseVertex) + index;
        if (vertex < 0) return false;
        const uint64_t offset = uint64_t(command.streamOffset) + uint64_t(vertex) * command.stride;
        if (offset + vertexSize > vertices.size()) return false;
        const uint8_t* p = vertices.data() + offset;
        std::memcpy(&out[k].x, p + 0, 4);
        std::memcpy(&out[k].y, p + 4, 4);
        std::memcpy(&out[k].z, p + 8, 4);
        std::memcpy(&out[k].rhw, p + 12, 4);
        std::memcpy(&out[k].diffuse, p + 16, 4);
        std::memcpy(&out[k].u, p + 24, 4);
        std::memcpy(&out[k].v, p + 28, 4);
    }
    return true;
}

}  // namespace velmora::d3d9

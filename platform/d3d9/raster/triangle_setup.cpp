// Triangle setup and vertex fetch, shared by every rasterizer. Setup may use
// floating point (it runs once per triangle, in this one function, so every
// rasterizer gets the same integers); what it produces is evaluated per pixel
// with the integer rules of pixel_rules.h.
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
    return int64_t(std::nearbyint(std::clamp(value, -limit, limit)));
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

AttributePlane fixedPlane(const Geometry& g, const double a[3]) {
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

}  // namespace

bool setupTriangle(const ScreenVertex vertices[3], const DrawState& state, const TexelStorage* texture,
                   int targetWidth, int targetHeight, TriangleSetup& setup) {
    for (int i = 0; i < 3; ++i)
        if (!insideGuardBand(vertices[i].x) || !insideGuardBand(vertices[i].y)) return false;

    int32_t fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = snapToFixed(vertices[i].x);
        fy[i] = snapToFixed(vertices[i].y);
    }
    const int64_t area = (int64_t(fx[1]) - fx[0]) * (int64_t(fy[2]) - fy[0]) -
                         (int64_t(fx[2]) - fx[0]) * (int64_t(fy[1]) - fy[0]);
    if (area == 0) return false;
    // Positive area is clockwise on the screen (y runs down).
    if (state.cullMode == D3DCULL_CW ? area > 0 : state.cullMode != D3DCULL_NONE && area < 0) return false;

    // From here on the vertices run clockwise.
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    const ScreenVertex* v[3] = {&vertices[order[0]], &vertices[order[1]], &vertices[order[2]]};
    int32_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = fx[order[i]];
        y[i] = fy[order[i]];
    }

    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        setup.edges[i] = makeEdge(x[i], y[i], x[j], y[j]);
    }
    // Pixel centres inside the vertices' bounds: ceil(min) .. floor(max).
    setup.minX = std::max(0, int((std::min({x[0], x[1], x[2]}) + subpixelOne - 1) >> subpixelBits));
    setup.minY = std::max(0, int((std::min({y[0], y[1], y[2]}) + subpixelOne - 1) >> subpixelBits));
    setup.maxX = std::min(targetWidth - 1, int(std::max({x[0], x[1], x[2]}) >> subpixelBits));
    setup.maxY = std::min(targetHeight - 1, int(std::max({y[0], y[1], y[2]}) >> subpixelBits));
    if (setup.minX > setup.maxX || setup.minY > setup.maxY) return false;

    Geometry g;
    for (int i = 0; i < 3; ++i) {
        g.x[i] = double(x[i]) / subpixelOne;
        g.y[i] = double(y[i]) / subpixelOne;
    }
    g.det = double(std::abs(area)) / (double(subpixelOne) * subpixelOne);

    // Texture coordinates move by a common whole number so that vertex 0 lies
    // in [0, 1); with wrap addressing that changes nothing but the range.
    const double uBase = std::floor(finiteOrZero(v[0]->u));
    const double vBase = std::floor(finiteOrZero(v[0]->v));
    double us[3], vs[3], channels[4][3];
    for (int i = 0; i < 3; ++i) {
        us[i] = finiteOrZero(v[i]->u) - uBase;
        vs[i] = finiteOrZero(v[i]->v) - vBase;
        for (int c = 0; c < 4; ++c) channels[c][i] = double(channel(v[i]->diffuse, c));
    }

    bool validRhw = true;
    for (int i = 0; i < 3; ++i) validRhw = validRhw && std::isfinite(v[i]->rhw) && v[i]->rhw > 0;
    setup.perspective = validRhw && !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);

    double dudx, dudy, dvdx, dvdy;
    if (!setup.perspective) {
        for (int c = 0; c < 4; ++c) setup.colour[c] = fixedPlane(g, channels[c]);
        setup.u = fixedPlane(g, us);
        setup.v = fixedPlane(g, vs);
        dudx = double(setup.u.cx) / planeOne;
        dudy = double(setup.u.cy) / planeOne;
        dvdx = double(setup.v.cx) / planeOne;
        dvdy = double(setup.v.cy) / planeOne;
    } else {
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
        // Derivatives of u = uQ / q at the centroid.
        const double cx = (g.x[0] + g.x[1] + g.x[2]) / 3, cy = (g.y[0] + g.y[1] + g.y[2]) / 3;
        const double qc = setup.q.c + setup.q.cx * cx + setup.q.cy * cy;
        const double uc = (setup.uQ.c + setup.uQ.cx * cx + setup.uQ.cy * cy) / qc;
        const double vc = (setup.vQ.c + setup.vQ.cx * cx + setup.vQ.cy * cy) / qc;
        dudx = (setup.uQ.cx - uc * setup.q.cx) / qc;
        dudy = (setup.uQ.cy - uc * setup.q.cy) / qc;
        dvdx = (setup.vQ.cx - vc * setup.q.cx) / qc;
        dvdy = (setup.vQ.cy - vc * setup.q.cy) / qc;
    }

    setup.lookup = TextureLookup{};
    if (texture) {
        const double w = texture->level(0).width, h = texture->level(0).height;
        const double rx = dudx * w * dudx * w + dvdx * h * dvdx * h;
        const double ry = dudy * w * dudy * w + dvdy * h * dvdy * h;
        setup.lookup = chooseLookup(state, texture->levelCount(), lodFixed(std::max(rx, ry)));
    }
    return true;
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

#include "Engine/Map/Terrain/TrnLight.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

namespace {

struct TrnLightVec {
    float x, y, z;
};

inline TrnLightVec TrnLightSub(const TrnLightVec& a, const TrnLightVec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The unit normal of (P, Q, R): (R - Q) x (P - Q), scaled by the fast reciprocal root.
inline TrnLightVec TrnLightNormal(const TrnLightVec& p, const TrnLightVec& q, const TrnLightVec& r) {
    TrnLightVec u = TrnLightSub(r, q);
    TrnLightVec v = TrnLightSub(p, q);
    TrnLightVec c = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    float f = c.x * c.x + c.y * c.y + c.z * c.z;
    MathFastInverseSqrt(f);
    return {c.x * f, c.y * f, c.z * f};
}

// The sun lies in the x-z plane: the value reads only x and z of the direction.
void TrnLightCheckDir(const Coord3f& lightDir) {
    ASSERT_MSG(lightDir.y == 0, "lightDir.y == 0");
}

} // namespace

uint8_t TrnLightValue(float h, float up, float left, float right, float down, float cosA,
                      float sinA) {
    const TrnLightVec a = {0, -XY_DIST, up};
    const TrnLightVec b = {-XY_DIST, 0, left};
    const TrnLightVec c = {0, 0, h};
    const TrnLightVec d = {XY_DIST, 0, right};
    const TrnLightVec e = {0, XY_DIST, down};
    TrnLightVec n0 = TrnLightNormal(a, c, b);
    TrnLightVec n1 = TrnLightNormal(a, d, c);
    TrnLightVec n2 = TrnLightNormal(b, c, e);
    TrnLightVec n3 = TrnLightNormal(c, d, e);
    TrnLightVec s = {n0.x + n1.x + n2.x + n3.x, n0.y + n1.y + n2.y + n3.y,
                     n0.z + n1.z + n2.z + n3.z};
    float f = s.x * s.x + s.y * s.y + s.z * s.z;
    MathFastInverseSqrt(f);
    float dot = (s.z * f) * sinA + (s.x * f) * cosA;
    // Written so that a NaN from non-finite heights ends as 0, not in the conversion.
    dot = dot > 0 ? (dot < 1 ? dot : 1) : 0;
    float g = 1 - dot;
    g = g * g;
    float value = 1 - g * g;
    return uint8_t(MathFloatToUnsigned(value * 255.0f));
}

void TrnLightGridCompute(uint32_t width, uint32_t height, float sunAngle, const float* heights,
                         TArray<uint8_t>* output) {
    Coord3f lightDir = {float(MathCos(sunAngle)), 0, float(MathSin(sunAngle))};
    TrnLightCheckDir(lightDir);
    float cosA = lightDir.x, sinA = lightDir.z;
    size_t cells = size_t(width) * height;
    if (!cells)
        return;
    // Row-major heights, then values, then back to chunk order.
    auto* rows = static_cast<float*>(MemAlloc(cells * sizeof(float)));
    auto* values = static_cast<uint8_t*>(MemAlloc(cells));
    const uint32_t side = MAP_GRID_TILE_SIDE;
    const uint32_t chunksX = width / side, chunksY = height / side;
    const float* in = heights;
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t r = 0; r < side; ++r, in += side)
                MemCopy(rows + size_t(cy * side + r) * width + cx * side, in, side * sizeof(float));
    for (uint32_t y = 0; y < height; ++y) {
        const float* row = rows + size_t(y) * width;
        const float* above = y ? row - width : row;
        const float* below = y + 1 < height ? row + width : row;
        uint8_t* out = values + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            float h = row[x];
            float left = x ? row[x - 1] : h;
            float right = x + 1 < width ? row[x + 1] : h;
            float up = y ? above[x] : h;
            float down = y + 1 < height ? below[x] : h;
            out[x] = TrnLightValue(h, up, left, right, down, cosA, sinA);
        }
    }
    uint32_t start = output->Count();
    output->SetCount(uint32_t(start + cells));
    uint8_t* dest = output->Ptr() + start;
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t r = 0; r < side; ++r, dest += side)
                MemCopy(dest, values + size_t(cy * side + r) * width + cx * side, side);
    MemFree(values);
    MemFree(rows);
}

void TrnLightGridUpdate(TrnTerrain* terrain, const MapGridRect& rect) {
    ASSERT(terrain);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    TMapGrid<uint8_t>& light = terrain->mapMgr.light;
    const uint32_t lastX = h.DimsX(), lastY = h.DimsY();
    ASSERT_MSG(rect.x0 <= rect.x1 && rect.x1 <= lastX + 1, "rect.x1 <= dims.x + 1");
    ASSERT_MSG(rect.y0 <= rect.y1 && rect.y1 <= lastY + 1, "rect.y1 <= dims.y + 1");
    TrnLightCheckDir(terrain->tex.sunDir);
    float cosA = terrain->tex.sunDir.x, sinA = terrain->tex.sunDir.z;
    for (uint32_t y = rect.y0; y < rect.y1; ++y) {
        for (uint32_t x = rect.x0; x < rect.x1; ++x) {
            float c = h.At(x, y);
            float left = x ? h.At(x - 1, y) : c;
            float right = x < lastX ? h.At(x + 1, y) : c;
            float up = y ? h.At(x, y - 1) : c;
            float down = y < lastY ? h.At(x, y + 1) : c;
            light.At(x, y) = TrnLightValue(c, up, left, right, down, cosA, sinA);
        }
    }
}

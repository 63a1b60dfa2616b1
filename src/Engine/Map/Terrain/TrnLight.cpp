/*
 * Computes how strongly the sun lights each terrain cell, as a byte from 0 to 255, from the cell's
 * height and those of its four neighbours. TrnLightValue holds the formula and TrnLightValue4 does
 * four cells at once with the same result. TrnLightGridCompute lights a whole map held in chunk
 * order, while TrnLightGridUpdate redoes a rectangle of a live terrain. In both, a neighbour
 * beyond the edge takes the cell's own height. A change to the formula must be made in the scalar
 * and the SSE2 code alike.
 */
#include "Engine/Map/Terrain/TrnLight.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Positions are relative to the lit cell: x and y are 0 or one XY_DIST away, z is the height.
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
    // Works in place: f goes in as the squared length and comes out as the approximate reciprocal
    // of the length.
    MathFastInverseSqrt(f);
    return {c.x * f, c.y * f, c.z * f};
}

// The sun lies in the x-z plane: the value reads only x and z of the direction.
void TrnLightCheckDir(const Coord3f& lightDir) {
    ASSERT_MSG(lightDir.y == 0, "lightDir.y == 0");
}

#if defined(__SSE2__)
// Four cells at once, lane by lane the same operations in the same order as
// TrnLightValue (SSE arithmetic per lane is the scalar arithmetic), so the bits match;
// only the table lookups of the reciprocal root go one lane at a time.
struct TrnLightVec4 {
    __m128 x, y, z;
};

// Must give the same bits as MathFastInverseSqrt. The inputs are sums of squares, so the sign bit
// is clear and the top byte holds just exponent bits.
inline __m128 TrnLightInverseSqrt4(__m128 v) {
    __m128i bits = _mm_castps_si128(v);
    alignas(16) uint32_t index[4];
    // The index is the lowest exponent bit and the top seven mantissa bits, so odd and even powers
    // of two get different table entries.
    _mm_store_si128(reinterpret_cast<__m128i*>(index),
                    _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0xFF)));
    __m128i table = _mm_setr_epi32(
        int32_t(MATH_INVERSE_SQRT_TABLE[index[0]]), int32_t(MATH_INVERSE_SQRT_TABLE[index[1]]),
        int32_t(MATH_INVERSE_SQRT_TABLE[index[2]]), int32_t(MATH_INVERSE_SQRT_TABLE[index[3]]));
    // Subtracting half the exponent turns 2^2k into 2^-k. The values 1.0 and 4.0 share a table
    // entry, and the result for 4.0 has an exponent one smaller, which is half the value.
    __m128i r = _mm_sub_epi32(table, _mm_slli_epi32(_mm_srli_epi32(bits, 24), 23));
    r = _mm_add_epi32(r, _mm_set1_epi32(0x5E800000));
    return _mm_castsi128_ps(r);
}

inline TrnLightVec4 TrnLightSub4(const TrnLightVec4& a, const TrnLightVec4& b) {
    return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

inline TrnLightVec4 TrnLightNormal4(const TrnLightVec4& p, const TrnLightVec4& q,
                                    const TrnLightVec4& r) {
    TrnLightVec4 u = TrnLightSub4(r, q);
    TrnLightVec4 v = TrnLightSub4(p, q);
    TrnLightVec4 c = {_mm_sub_ps(_mm_mul_ps(u.y, v.z), _mm_mul_ps(u.z, v.y)),
                      _mm_sub_ps(_mm_mul_ps(u.z, v.x), _mm_mul_ps(u.x, v.z)),
                      _mm_sub_ps(_mm_mul_ps(u.x, v.y), _mm_mul_ps(u.y, v.x))};
    // The sums keep the scalar grouping, (x + y) + z. Another order could round differently and
    // break the match with TrnLightValue.
    __m128 f = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.x, c.x), _mm_mul_ps(c.y, c.y)),
                          _mm_mul_ps(c.z, c.z));
    f = TrnLightInverseSqrt4(f);
    return {_mm_mul_ps(c.x, f), _mm_mul_ps(c.y, f), _mm_mul_ps(c.z, f)};
}

// Cells [x, x + 4) of a row; the caller keeps the neighbours inside the grid.
inline void TrnLightValue4(const float* h, const float* up, const float* down, float cosA,
                           float sinA, uint8_t* out) {
    const __m128 zero = _mm_setzero_ps(), dist = _mm_set1_ps(XY_DIST);
    const __m128 minusDist = _mm_set1_ps(-XY_DIST), one = _mm_set1_ps(1.0f);
    // The loads are unaligned and overlap: h - 1 and h + 1 serve as left and right neighbours, so
    // h[-1] to h[4] are read.
    const TrnLightVec4 a = {zero, minusDist, _mm_loadu_ps(up)};
    const TrnLightVec4 b = {minusDist, zero, _mm_loadu_ps(h - 1)};
    const TrnLightVec4 c = {zero, zero, _mm_loadu_ps(h)};
    const TrnLightVec4 d = {dist, zero, _mm_loadu_ps(h + 1)};
    const TrnLightVec4 e = {zero, dist, _mm_loadu_ps(down)};
    TrnLightVec4 n0 = TrnLightNormal4(a, c, b);
    TrnLightVec4 n1 = TrnLightNormal4(a, d, c);
    TrnLightVec4 n2 = TrnLightNormal4(b, c, e);
    TrnLightVec4 n3 = TrnLightNormal4(c, d, e);
    TrnLightVec4 s = {_mm_add_ps(_mm_add_ps(_mm_add_ps(n0.x, n1.x), n2.x), n3.x),
                      _mm_add_ps(_mm_add_ps(_mm_add_ps(n0.y, n1.y), n2.y), n3.y),
                      _mm_add_ps(_mm_add_ps(_mm_add_ps(n0.z, n1.z), n2.z), n3.z)};
    __m128 f = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.x, s.x), _mm_mul_ps(s.y, s.y)),
                          _mm_mul_ps(s.z, s.z));
    f = TrnLightInverseSqrt4(f);
    __m128 dot = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(s.z, f), _mm_set1_ps(sinA)),
                            _mm_mul_ps(_mm_mul_ps(s.x, f), _mm_set1_ps(cosA)));
    // max(dot, 0) gives 0 for a NaN, as the scalar comparison does; then min(.., 1).
    dot = _mm_min_ps(_mm_max_ps(dot, zero), one);
    __m128 g = _mm_sub_ps(one, dot);
    g = _mm_mul_ps(g, g);
    __m128 value = _mm_sub_ps(one, _mm_mul_ps(g, g));
    // Adding 12582912, which is 1.5 * 2^23, leaves no room for a fraction, so the sum is rounded
    // and the low mantissa bits hold the integer. For 127.6 the sum is 12583040 and the masked
    // bits give 128.
    __m128i bits = _mm_castps_si128(
        _mm_add_ps(_mm_mul_ps(value, _mm_set1_ps(255.0f)), _mm_set1_ps(12582912.0f)));
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), bits);
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(words[i] & 0x3FFFFF);
}
#endif

} // namespace

uint8_t TrnLightValue(float h, float up, float left, float right, float down, float cosA,
                      float sinA) {
    // Four triangles meet around the cell: up-centre-left, up-right-centre, left-centre-down and
    // centre-right-down. Their corner order gives each cross product a z of XY_DIST squared, so
    // finite normals point upwards and their sum cannot cancel to zero.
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
    // The sun stands towards +x at the given angle, so ground that falls towards +x gets more
    // light. Flat ground gives about sinA.
    float dot = (s.z * f) * sinA + (s.x * f) * cosA;
    // Written so that a NaN from non-finite heights ends as 0, not in the conversion.
    dot = dot > 0 ? (dot < 1 ? dot : 1) : 0;
    // The curve 1 - (1 - dot)^4 brightens low light: a dot of 0.5 gives 1 - 0.0625 = 0.9375, or
    // 239 of 255. The ends stay at 0 and 255.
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
    // An empty grid leaves the output as it was. The sides must otherwise be multiples of the
    // chunk side, or the copies below would not fill the rows.
    size_t cells = size_t(width) * height;
    if (!cells)
        return;
    // Row-major heights, then values, then back to chunk order.
    auto* rows = static_cast<float*>(MemAlloc(cells * sizeof(float)));
    auto* values = static_cast<uint8_t*>(MemAlloc(cells));
    const uint32_t side = MAP_GRID_TILE_SIDE;
    const uint32_t chunksX = width / side, chunksY = height / side;
    const float* in = heights;
    // In chunk order the neighbours across a chunk edge are far apart; in rows they are adjacent.
    // At a width of 64, cell (33, 2) is 1024 + 2 * 32 + 1 = 1089 in the input and 2 * 64 + 33 =
    // 161 in rows.
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t r = 0; r < side; ++r, in += side)
                MemCopy(rows + size_t(cy * side + r) * width + cx * side, in, side * sizeof(float));
    for (uint32_t y = 0; y < height; ++y) {
        const float* row = rows + size_t(y) * width;
        // On the first and last row the missing neighbour row is the row itself. This gives
        // TrnLightValue4 the edge rule without a test and keeps its loads inside the buffer.
        const float* above = y ? row - width : row;
        const float* below = y + 1 < height ? row + width : row;
        uint8_t* out = values + size_t(y) * width;
        auto cell = [&](uint32_t x) {
            float h = row[x];
            float left = x ? row[x - 1] : h;
            float right = x + 1 < width ? row[x + 1] : h;
            float up = y ? above[x] : h;
            float down = y + 1 < height ? below[x] : h;
            out[x] = TrnLightValue(h, up, left, right, down, cosA, sinA);
        };
        uint32_t x = 0;
#if defined(__SSE2__)
        // Four cells a step between the first cell and the last: their left and right
        // neighbours lie in the row. The first and the rest take the edge rules.
        for (x = 1; x + 4 < width; x += 4)
            TrnLightValue4(row + x, above + x, below + x, cosA, sinA, out + x);
        // Leaves x alone, so the loop below goes on where the four-cell steps stopped. At a width
        // of 32 those cover cells 1 to 28, and 29 to 31 remain.
        cell(0);
#endif
        // Without SSE2 x is still 0 here and this loop does the whole row.
        for (; x < width; ++x)
            cell(x);
    }
    uint32_t start = output->Count();
    // The heights may lie in this same array, and growing it may move them. They were all copied
    // to rows before, and dest is taken only afterwards.
    output->SetCount(uint32_t(start + cells));
    uint8_t* dest = output->Ptr() + start;
    // The reverse of the first reordering, so that the values come out in the chunk order of the
    // heights.
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t r = 0; r < side; ++r, dest += side)
                MemCopy(dest, values + size_t(cy * side + r) * width + cx * side, side);
    MemFree(values);
    MemFree(rows);
}

// Rewrites only the cells of rect, whose x1 and y1 are exclusive. A cell's light depends on its
// four neighbours, so after a height change the rectangle has to reach one cell further on each
// side.
void TrnLightGridUpdate(TrnTerrain* terrain, const MapGridRect& rect) {
    ASSERT(terrain);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    TMapGrid<uint8_t>& light = terrain->mapMgr.light;
    const uint32_t lastX = h.DimsX(), lastY = h.DimsY();
    // The grid has one more column and row than its dimensions, and these may be lit too, hence
    // the + 1.
    ASSERT_MSG(rect.x0 <= rect.x1 && rect.x1 <= lastX + 1, "rect.x1 <= dims.x + 1");
    ASSERT_MSG(rect.y0 <= rect.y1 && rect.y1 <= lastY + 1, "rect.y1 <= dims.y + 1");
    TrnLightCheckDir(terrain->tex.sunDir);
    float cosA = terrain->tex.sunDir.x, sinA = terrain->tex.sunDir.z;
    for (uint32_t y = rect.y0; y < rect.y1; ++y) {
        for (uint32_t x = rect.x0; x < rect.x1; ++x) {
            float c = h.At(x, y);
            float left = x ? h.At(x - 1, y) : c;
            // Column lastX still exists, so only a cell in that column lacks a right neighbour.
            float right = x < lastX ? h.At(x + 1, y) : c;
            float up = y ? h.At(x, y - 1) : c;
            float down = y < lastY ? h.At(x, y + 1) : c;
            light.At(x, y) = TrnLightValue(c, up, left, right, down, cosA, sinA);
        }
    }
}

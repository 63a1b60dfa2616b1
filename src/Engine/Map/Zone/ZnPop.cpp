// The populator: which props stand in a cell of a zone-map level.
#include "Engine/Map/Zone/Zones.h"

#include "Engine/Map/Terrain/TrnQuery.h"

namespace {

// Values in [0, 1); every build must read the same floats, so they are written as
// decimals and rounded by the compiler once.
const float kNoise[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.255f, 0.415f, 0.0197f,
     0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.826f, 0.887f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.801f, 0.1507f, 0.7345f, 0.3134f,
     0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.445f, 0.9774f, 0.4402f, 0.0601f, 0.0001f,
     0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.913f, 0.7358f, 0.735f, 0.0031f,
     0.4273f, 0.8366f, 0.6424f, 0.975f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f,
     0.0128f, 0.754f, 0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.777f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.375f, 0.1143f,
     0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.792f, 0.5244f, 0.1978f, 0.2423f, 0.7357f,
     0.989f, 0.308f, 0.8184f, 0.1633f, 0.697f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.537f, 0.9423f, 0.4055f, 0.844f, 0.8534f,
     0.0535f, 0.1396f, 0.3668f, 0.952f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.335f, 0.7022f,
     0.8385f, 0.0352f, 0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.722f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f,
     0.9141f, 0.799f, 0.549f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.308f, 0.3616f, 0.6376f, 0.6362f,
     0.6364f, 0.5782f, 0.9566f, 0.615f, 0.7316f, 0.522f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f,
     0.1052f, 0.7022f, 0.7686f, 0.7614f, 0.0f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.634f,
     0.7505f, 0.4118f, 0.406f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f,
     0.5673f, 0.5659f, 0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.385f, 0.4412f, 0.8482f,
     0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.017f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f,
     0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.242f},
};

// Both coordinates wrap every 16 entries, with y as the row and x as the column. The unsigned
// casts carry negatives along: x = -1 reads column 15, so the pattern runs on across zero without
// a seam.
float NoiseAt(int32_t x, int32_t y) {
    return kNoise[uint32_t(y) & 15u][uint32_t(x) & 15u];
}

// Through the table reciprocal square root; the zero vector stays zero.
Coord3f FastNormal(const Coord3f& v) {
    float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // Written as a negated test so that a NaN length also gives the zero vector, which ZnPopOrient
    // tests for.
    if (!(lengthSq > 0))
        return {0, 0, 0};
    // Replaces lengthSq in place by its reciprocal root; from here on it is the scale factor, no
    // longer a length.
    MathFastInverseSqrt(lengthSq);
    return {v.x * lengthSq, v.y * lengthSq, v.z * lengthSq};
}

// Operand order matters: swapping a and b negates the result and would turn round the axes
// ZnPopOrient builds.
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

// Blends the four table values around the scaled point, first along x, then along y. For ix = 5,
// iy = 0, scale = 0.25: a = 1.25, so x0 = 1 and fx = 0.25, and the result is 0.5044 + (0.0287 -
// 0.5044) * 0.25, about 0.3855.
float ZnPopNoise(int32_t ix, int32_t iy, float scale) {
    const float a = scale * float(ix);
    const float b = scale * float(iy);
    // Floor, not truncation, keeps fx and fy from going negative: a = -0.25 gives x0 = -1 and fx =
    // 0.75.
    const int32_t x0 = MathFloatToIntFloor(a);
    const int32_t y0 = MathFloatToIntFloor(b);
    const float fx = a - float(x0);
    const float fy = b - float(y0);
    const float t0 = NoiseAt(x0, y0), t1 = NoiseAt(x0 + 1, y0);
    const float b0 = NoiseAt(x0, y0 + 1), b1 = NoiseAt(x0 + 1, y0 + 1);
    // The inner casts round each difference and product to float before the next step, so no build
    // may fuse them or carry extra precision and get other bits.
    const float top = t0 + float(float(t1 - t0) * fx);
    const float bottom = b0 + float(float(b1 - b0) * fx);
    return top + float(float(bottom - top) * fy);
}

// Classifies a level cell against the zone's coverage map, whose cells are as large as level-1
// cells. A level-0 cell takes the value of the coverage cell around it; a higher level scans a
// square of them, 8 by 8 at level 4.
uint32_t ZnZoneTestCell(const ZnZonePop* pop, const IZones::Zone* zone, uint32_t level, int32_t cx,
                        int32_t cy) {
    int32_t x0, y0, side;
    if (level == 0) {
        // The coverage cell that holds the level-0 cell: x = -1 lies in cell -1.
        x0 = cx >> 1;
        y0 = cy >> 1;
        side = 1;
    } else {
        side = 1 << (level - 1);
        // Shifted as unsigned because cx may be negative: at level 3, cx = -3 gives x0 = -12 and
        // covers -12 to -9.
        x0 = int32_t(uint32_t(cx) << (level - 1));
        y0 = int32_t(uint32_t(cy) << (level - 1));
    }
    // The rectangle is x0, y0, x1, y1 with the ends excluded; clipping to it keeps the reads below
    // within the zone's own rows.
    const int32_t* r = zone->coverageRect;
    const int32_t cx0 = x0 > r[0] ? x0 : r[0];
    const int32_t cy0 = y0 > r[1] ? y0 : r[1];
    const int32_t cx1 = x0 + side < r[2] ? x0 + side : r[2];
    const int32_t cy1 = y0 + side < r[3] ? y0 + side : r[3];
    if (cx0 >= cx1 || cy0 >= cy1)
        return ZONE_COVER_OUTSIDE;
    // Four cells share a byte, so the rows line up only if the rectangle's width is a multiple of
    // 4.
    const uint32_t stride = uint32_t(r[2] - r[0]) / 4;
    const uint8_t* map = pop->coverage.Ptr() + zone->coverageOffset;
    bool inside = false;
    for (int32_t y = cy0; y < cy1; ++y)
        for (int32_t x = cx0; x < cx1; ++x) {
            const uint32_t u = uint32_t(x - r[0]);
            // The leftmost cell sits in the top two bits: u = 5 reads byte 1 of the row, shifted
            // down by 4.
            const uint32_t v = (map[uint32_t(y - r[1]) * stride + u / 4] >> (6 - 2 * (u % 4))) & 3u;
            if (v == ZONE_COVER_PARTIAL)
                return ZONE_COVER_PARTIAL;
            inside = inside || v == ZONE_COVER_INSIDE;
        }
    if (!inside)
        return ZONE_COVER_OUTSIDE;
    // A cell reaching past the rectangle is partial at best. With the rectangle starting at x = 2,
    // level 3 cell 0 spans 0 to 3 and is clipped, so it can't count as inside.
    const bool whole = cx0 == x0 && cy0 == y0 && cx1 == x0 + side && cy1 == y0 + side;
    return whole ? ZONE_COVER_INSIDE : ZONE_COVER_PARTIAL;
}

void ZnPopOrient(const TrnTerrain* terrain, const Coord2f& p, const Coord3f& normal, uint32_t flags,
                 float angle, Coord3f* forward, Coord3f* up) {
    // A normal whose z is exactly 0 counts as not supplied, and the terrain's normal at p takes
    // its place.
    Coord3f n = normal;
    if (n.z == 0)
        TrnQueryNormalAtPoint(terrain, p, &n);
    // Portable sine and cosine: placements must have the same bits on every build.
    const float sinA = float(MathSin(angle)), cosA = float(MathCos(angle));
    *forward = {sinA, cosA, 0};
    *up = {0, 0, -1};
    // The cliff flag wins over both tilt flags: the prop stays upright and faces along the
    // normal's horizontal part, or keeps its angle where the ground is level.
    if (flags & ZONE_MODEL_CLIFF) {
        if (n.x != 0 || n.y != 0)
            *forward = FastNormal({n.x, n.y, 0});
        return;
    }
    // Mixes 35% of the normal with 65% of straight up, which is -z here: a level normal (0, 0, -1)
    // stays unchanged. Tested first, so it wins when both tilt flags are set.
    if (flags & ZONE_MODEL_TILT_PARTLY)
        n = FastNormal({0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
    else if (!(flags & ZONE_MODEL_TILT))
        return;
    const Coord3f s = FastNormal(Cross(n, {sinA, cosA, 0}));
    // The cross product vanishes when the normal is parallel to the heading; the upright vectors
    // set above then stand.
    if (s.x == 0 && s.y == 0 && s.z == 0)
        return;
    const Coord3f a = FastNormal(Cross(s, n));
    *forward = {a.y, s.y, n.y};
    *up = {a.z, s.z, n.z};
}

#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A terrain of chunksX x chunksY chunks whose vertex (i, j) has height h(i, j).
struct RayTerrain {
    TrnTerrain* terrain;
    RayTerrain(uint32_t chunksX, uint32_t chunksY, const std::function<float(uint32_t, uint32_t)>& h,
               uint32_t flags = 0) {
        terrain = TrnCreate({-1000, 500, -1000 + 3072.0f * chunksX, 500 + 3072.0f * chunksY}, flags);
        for (uint32_t j = 0; j <= 32 * chunksY; ++j)
            for (uint32_t i = 0; i <= 32 * chunksX; ++i)
                terrain->mapMgr.heights.At(i, j) = h(i, j);
        TrnComputeAllChunkRanges(&terrain->mapMgr);
    }
    ~RayTerrain() { TrnDestroy(terrain); }
    Coord2f At(float i, float j) const { return {terrain->rect.x0 + 96 * i, terrain->rect.y1 - 96 * j}; }
};

// The smallest t at which the segment enters any triangle from above (the zero plane too
// when asked), in doubles; slack > 0 widens every triangle, < 0 narrows it.
bool BruteSegment(const TrnTerrain* terrain, const Coord3f& a, const Coord3f& b, bool zeroPlane, double slack,
                  double* best) {
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    const Rect2f& r = terrain->rect;
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    *best = INFINITY;
    auto tri = [&](const double p[3][3]) {
        // Upward normal (z < 0) of a clockwise-from-above triangle.
        double ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
        double vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nz > 0) {
            nx = -nx;
            ny = -ny;
            nz = -nz;
        }
        double dn = nx * dx + ny * dy + nz * dz;
        if (dn >= 0)
            return;
        double d0 = nx * (a.x - p[0][0]) + ny * (a.y - p[0][1]) + nz * (a.z - p[0][2]);
        double t = -d0 / dn;
        if (t < 0 || t > 1)
            return;
        double x = a.x + t * dx, y = a.y + t * dy;
        double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
        for (uint32_t e = 0; e < 3; ++e) {
            const double* s = p[e];
            const double* f = p[(e + 1) % 3];
            double c = (f[0] - s[0]) * (y - s[1]) - (f[1] - s[1]) * (x - s[0]);
            double len = std::hypot(f[0] - s[0], f[1] - s[1]);
            if ((area > 0 ? c : -c) < -slack * len)
                return;
        }
        *best = std::fmin(*best, t);
    };
    for (uint32_t j = 0; j < terrain->dims.y; ++j)
        for (uint32_t i = 0; i < terrain->dims.x; ++i) {
            double x0 = r.x0 + 96.0 * i, y1 = r.y1 - 96.0 * j;
            double nw[3] = {x0, y1, h.At(i, j)}, ne[3] = {x0 + 96, y1, h.At(i + 1, j)};
            double sw[3] = {x0, y1 - 96, h.At(i, j + 1)}, se[3] = {x0 + 96, y1 - 96, h.At(i + 1, j + 1)};
            const double ta[3][3] = {{nw[0], nw[1], nw[2]}, {ne[0], ne[1], ne[2]}, {sw[0], sw[1], sw[2]}};
            const double tb[3][3] = {{ne[0], ne[1], ne[2]}, {se[0], se[1], se[2]}, {sw[0], sw[1], sw[2]}};
            tri(ta);
            tri(tb);
        }
    if (zeroPlane && dz > 0 && a.z <= 0 && b.z >= 0) {
        double t = dz == 0 ? 0 : -a.z / dz;
        double x = a.x + t * dx, y = a.y + t * dy;
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
            *best = std::fmin(*best, t);
    }
    return *best != INFINITY;
}

TEST(TrnQueryRay, FlatGroundBackFacesAndTheLengthCut) {
    RayTerrain t(2, 2, [](uint32_t, uint32_t) { return 100.0f; });
    Coord2f p = t.At(10.3f, 20.7f);
    const Coord3f down = {0, 0, 1}, up = {0, 0, -1};
    struct Case {
        float z;
        Coord3f dir;
        float distance;
        bool hit;
        float want; // distance afterwards
    } cases[] = {
        {-500, down, 1e6f, true, 600},
        {-500, down, 600.5f, true, 600},
        {-500, down, 599, false, 599},       // ends short of the ground
        {500, up, 1e6f, false, 1e6f},        // below the ground looking up: a back face
        {-39000, down, 1e9f, true, 39100},
        {-39901, down, 1e9f, false, 1e9f},   // the ground lies past the 40,000 cut
        {-39899, down, 1e9f, true, 39999},
    };
    for (const Case& c : cases) {
        float distance = c.distance;
        EXPECT_EQ(TrnQueryRay(t.terrain, {p.x, p.y, c.z}, c.dir, &distance), c.hit) << c.z << " " << c.distance;
        EXPECT_NEAR(distance, c.want, std::fabs(c.want) * 1e-5f) << c.z << " " << c.distance;
    }
    // A slanted ray: 45 degrees down toward the east.
    float s = std::sqrt(0.5f);
    float distance = 10000;
    ASSERT_TRUE(TrnQueryRay(t.terrain, {p.x, p.y, -200}, {s, 0, s}, &distance));
    EXPECT_NEAR(distance, 300 / s, 0.05f);
    // Wholly beside the terrain.
    distance = 1000;
    EXPECT_FALSE(TrnQueryRay(t.terrain, {t.At(-5, 3).x, p.y, -500}, down, &distance));
    EXPECT_EQ(distance, 1000);
    // The segment form reports t 0 on a miss.
    float tt = 5;
    EXPECT_FALSE(TrnQuerySegment(t.terrain, {p.x, p.y, 500}, {p.x, p.y, -500}, 0, &tt));
    EXPECT_EQ(tt, 0.0f);
    tt = 5;
    EXPECT_FALSE(TrnQuerySegment(t.terrain, {-9000, 0, -500}, {-8000, 0, 500}, 0, &tt));
    EXPECT_EQ(tt, 5.0f); // the walk never met the grid
}

TEST(TrnQueryRay, ZeroPlaneOnlyInsideTheRectangle) {
    // Ground far below the zero plane: a hole in the data.
    RayTerrain hole(2, 2, [](uint32_t, uint32_t) { return 300.0f; }, 1);
    RayTerrain plain(2, 2, [](uint32_t, uint32_t) { return 300.0f; }, 0);
    Coord2f p = hole.At(30, 30);
    const Coord3f down = {0, 0, 1};
    float distance = 5000;
    ASSERT_TRUE(TrnQueryRay(hole.terrain, {p.x, p.y, -100}, down, &distance));
    EXPECT_NEAR(distance, 100, 0.01f);
    distance = 5000;
    ASSERT_TRUE(TrnQueryRay(plain.terrain, {p.x, p.y, -100}, down, &distance));
    EXPECT_NEAR(distance, 400, 0.01f);
    // From west of the terrain, crossing z = 0 before the west edge: only the ground counts.
    // Start 200 west at z -100, falling 1 in 2: z 0 at 200 along (1 west of the edge), ground 300 at 800.
    float s = 1 / std::sqrt(5.0f);
    Coord3f dir = {2 * s, 0, s};
    const float x0 = hole.terrain->rect.x0;
    distance = 5000;
    ASSERT_TRUE(TrnQueryRay(hole.terrain, {x0 - 201, p.y, -100}, dir, &distance));
    EXPECT_NEAR(distance * 2 * s, 800, 0.05f);
    // Starting 199 west the crossing lies inside: the zero plane.
    distance = 5000;
    ASSERT_TRUE(TrnQueryRay(hole.terrain, {x0 - 199, p.y, -100}, dir, &distance));
    EXPECT_NEAR(distance * 2 * s, 200, 0.05f);
}

TEST(TrnQueryRay, MatchesABruteForceScan) {
    uint32_t state = 7;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (uint32_t flags : {0u, 1u}) {
        // A pyramid over rough ground, partly below the zero plane.
        RayTerrain t(3, 2, [&](uint32_t i, uint32_t j) {
            float d = std::fabs(float(i) - 40) + std::fabs(float(j) - 30);
            return -1500.0f + 40.0f * d + 80.0f * rnd();
        }, flags);
        const Rect2f& r = t.terrain->rect;
        uint32_t hits = 0;
        for (uint32_t n = 0; n < 400; ++n) {
            Coord3f a = {r.x0 - 500 + (r.x1 - r.x0 + 1000) * rnd(), r.y0 - 500 + (r.y1 - r.y0 + 1000) * rnd(),
                         -2500 + 3500 * rnd()};
            Coord3f b = {r.x0 - 500 + (r.x1 - r.x0 + 1000) * rnd(), r.y0 - 500 + (r.y1 - r.y0 + 1000) * rnd(),
                         -2500 + 3500 * rnd()};
            if (n % 5 == 0)
                b = {a.x + 30 * rnd(), a.y - 30 * rnd(), a.z + 3000}; // nearly vertical
            double strict, loose;
            bool mustHit = BruteSegment(t.terrain, a, b, flags, -0.01, &strict);
            bool mayHit = BruteSegment(t.terrain, a, b, flags, 0.01, &loose);
            float got = -1;
            bool hit = TrnQuerySegment(t.terrain, a, b, 0, &got);
            if (mustHit) {
                EXPECT_TRUE(hit) << n;
            }
            if (!mayHit) {
                EXPECT_FALSE(hit) << n;
            }
            if (hit && mayHit) {
                ++hits;
                double length = std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                                          double(b.z - a.z) * (b.z - a.z));
                EXPECT_NEAR(got * length, loose * length, 0.05) << n;
            }
        }
        EXPECT_GT(hits, 100u);
    }
}

} // namespace

namespace {

TEST(TrnQueryLine, NodeSquaresHoldTheirTriangles) {
    const TrnNodeSquare* q = TrnGetNodeSquares();
    const uint8_t firstCodes[8] = {0, 1, 4, 5, 6, 7, 0, 2};
    for (uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(q[t].code, firstCodes[t]) << t;
    for (uint32_t t = 0; t < 6; ++t) {
        EXPECT_EQ(q[t].side, 32) << t;
        EXPECT_EQ(q[t].u, 0) << t;
        EXPECT_EQ(q[t].v, 0) << t;
    }
    // Every node's corners and centroid satisfy its square's rule; the centroid of the
    // opposite half does not.
    auto inside = [](const TrnNodeSquare& s, float fx, float fy) {
        float l = float(s.side);
        if (!(fx >= 0 && fx <= l && fy >= 0 && fy <= l))
            return false;
        switch (s.code) {
        case 0: return fx + fy <= l;
        case 1: return fx + fy >= l;
        case 2: return fx <= fy;
        case 3: return fy <= fx;
        case 4: return fx + fy <= l && fx <= fy;
        case 5: return fx + fy <= l && fy <= fx;
        case 6: return fx + fy >= l && fy <= fx;
        case 7: return fx + fy >= l && fx <= fy;
        }
        return false;
    };
    for (uint32_t t = 0; t < TRN_NODE_COUNT; ++t) {
        const TrnNode& n = g_trnTables.nodes[t];
        const TrnPoint16* v[3] = {&g_trnTables.vertices[n.apex], &g_trnTables.vertices[n.left],
                                  &g_trnTables.vertices[n.right]};
        float gx = 0, gy = 0;
        for (const TrnPoint16* p : v) {
            EXPECT_TRUE(inside(q[t], float(p->x) - q[t].u, float(p->y) - q[t].v)) << t;
            gx += float(p->x) / 3;
            gy += float(p->y) / 3;
        }
        ASSERT_TRUE(inside(q[t], gx - q[t].u, gy - q[t].v)) << t;
        // Mirror the centroid through the hypotenuse's midpoint: the other triangle.
        float mx = (float(v[1]->x) + float(v[2]->x)) - gx, my = (float(v[1]->y) + float(v[2]->y)) - gy;
        EXPECT_FALSE(inside(q[t], mx - q[t].u, my - q[t].v)) << t;
    }
}

TEST(TrnQueryLine, MissesAndTheStraightFallback) {
    RayTerrain t(2, 2, [](uint32_t, uint32_t) { return 100.0f; });
    // Both ends beside the terrain: the straight line at z 0 and false.
    TArray<Coord3f> list;
    EXPECT_FALSE(TrnQueryLine(t.terrain, {-9000, 0}, {-8000, 10}, &list));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].x, -9000);
    EXPECT_EQ(list[0].z, 0);
    EXPECT_EQ(list[1].y, 10);
    // A list already holding two vertices is left alone.
    list.SetCount(0);
    list.Add({1, 2, 3});
    list.Add({4, 5, 6});
    EXPECT_FALSE(TrnQueryLine(t.terrain, {-9000, 0}, {-8000, 10}, &list));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].z, 3);
    EXPECT_EQ(list[1].z, 6);
    // On the terrain but no chunk has a record: the first point only, then the fallback.
    list.SetCount(0);
    Coord2f a = t.At(3, 3), b = t.At(50, 40);
    EXPECT_TRUE(TrnQueryLine(t.terrain, a, b, &list));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].z, 0);
    EXPECT_EQ(list[1].x, b.x);
}

TEST(TrnQueryLineDeathTest, CallerErrors) {
    RayTerrain t(1, 1, [](uint32_t, uint32_t) { return 0.0f; });
    EXPECT_DEATH(TrnQueryLine(nullptr, {0, 0}, {1, 1}, nullptr), "terrainPtr");
    EXPECT_DEATH(TrnQueryLine(t.terrain, {0, 0}, {1, 1}, nullptr), "lineVertices");
    float d = 1;
    EXPECT_DEATH(TrnQueryRay(nullptr, {0, 0, 0}, {0, 0, 1}, &d), "terrain");
}

} // namespace

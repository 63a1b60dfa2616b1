#include "Engine/Map/Terrain/TrnQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

using testing::HasSubstr;

namespace {

// A terrain of chunksX x chunksY chunks whose vertex (i, j) has height h(i, j).
struct QueryTerrain {
    TrnTerrain* terrain;
    QueryTerrain(uint32_t chunksX, uint32_t chunksY, const std::function<float(uint32_t, uint32_t)>& h,
                 uint32_t flags = 0) {
        terrain = TrnCreate({-1000, 500, -1000 + 3072.0f * chunksX, 500 + 3072.0f * chunksY}, flags);
        for (uint32_t j = 0; j <= 32 * chunksY; ++j)
            for (uint32_t i = 0; i <= 32 * chunksX; ++i)
                terrain->mapMgr.heights.At(i, j) = h(i, j);
    }
    ~QueryTerrain() { TrnDestroy(terrain); }
    // World point of vertex coordinates (fractions allowed).
    Coord2f At(float i, float j) const { return {terrain->rect.x0 + 96 * i, terrain->rect.y1 - 96 * j}; }
};

TEST(TrnQueryAltitude, LevelGroundAndSmallRadii) {
    QueryTerrain t(2, 2, [](uint32_t, uint32_t) { return 250.0f; });
    const float radii[] = {0, 0.5f, 1, 10, 200, 3000};
    const Coord2f places[] = {t.At(5.3f, 7.9f), t.At(32, 32), t.At(0, 0), t.At(63.99f, 0.5f)};
    for (float r : radii) {
        for (const Coord2f& p : places) {
            float altitude = -1;
            Coord3f normal = {9, 9, 9};
            EXPECT_TRUE(TrnQueryAltitudeCircle(t.terrain, {p.x, p.y, r}, &altitude, &normal)) << r;
            EXPECT_EQ(altitude, 250.0f) << r;
            EXPECT_EQ(normal.x, 0.0f);
            EXPECT_EQ(normal.y, 0.0f);
            EXPECT_NEAR(normal.z, -1.0f, 0.005f);
        }
    }
    // Either output alone.
    float altitude = 0;
    EXPECT_TRUE(TrnQueryAltitudeCircle(t.terrain, {t.At(3, 3).x, t.At(3, 3).y, 5}, &altitude, nullptr));
    EXPECT_EQ(altitude, 250.0f);
    Coord3f normal = {};
    EXPECT_TRUE(TrnQueryAltitudeCircle(t.terrain, {t.At(3, 3).x, t.At(3, 3).y, 5}, nullptr, &normal));
    EXPECT_NEAR(normal.z, -1.0f, 0.005f);
}

TEST(TrnQueryAltitude, TiltedPlaneTakesTheRimUpTheSlope) {
    // Higher ground (smaller z) to the east: z = -2 per vertex column.
    QueryTerrain t(2, 2, [](uint32_t i, uint32_t) { return -2.0f * float(i); });
    // Inside triangle A of cell (5, 5), 20 units in from its west and north edges.
    Coord2f c = t.At(5, 5);
    c.x += 20;
    c.y -= 20;
    auto planeZ = [&](float x) { return -2.0f * (x - t.terrain->rect.x0) / 96; };
    float altitude = 0;
    Coord3f normal = {};
    ASSERT_TRUE(TrnQueryAltitudeCircle(t.terrain, {c.x, c.y, 10}, &altitude, &normal));
    EXPECT_NEAR(altitude, planeZ(c.x + 10), 1e-3);
    // Radii 0 and 0.5 are radius 1.
    for (float r : {0.0f, 0.5f, 1.0f}) {
        ASSERT_TRUE(TrnQueryAltitudeCircle(t.terrain, {c.x, c.y, r}, &altitude, nullptr));
        EXPECT_NEAR(altitude, planeZ(c.x + 1), 1e-3) << r;
    }
    // The normal leans west, away from the rise.
    float n = std::sqrt(2.0f * 2.0f + 96.0f * 96.0f);
    EXPECT_NEAR(normal.x, -2.0f / n, 2e-3);
    EXPECT_NEAR(normal.y, 0.0f, 1e-6);
    EXPECT_NEAR(normal.z, -96.0f / n, 2e-3);
}

TEST(TrnQueryAltitude, MissesAndTheZeroPlaneFlag) {
    QueryTerrain t(1, 1, [](uint32_t, uint32_t) { return 40.0f; });
    // Wholly west of the terrain: false, altitude 0, normal untouched.
    float altitude = 5;
    Coord3f normal = {7, 8, 9};
    Coord2f w = t.At(0, 10);
    EXPECT_FALSE(TrnQueryAltitudeCircle(t.terrain, {w.x - 30, w.y, 29}, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.z, 9.0f);
    // Touching the west edge counts.
    EXPECT_TRUE(TrnQueryAltitudeCircle(t.terrain, {w.x - 30, w.y, 31}, &altitude, &normal));
    EXPECT_EQ(altitude, 40.0f);
    EXPECT_FALSE(TrnQueryAltitudeCircle(t.terrain, {NAN, w.y, 31}, &altitude, &normal));

    // Creation flag bit 0: ground below the zero plane reads as 0, ground above it stays.
    QueryTerrain low(1, 1, [](uint32_t, uint32_t) { return 40.0f; }, 1);
    Coord2f p = low.At(4, 4);
    EXPECT_TRUE(TrnQueryAltitudeCircle(low.terrain, {p.x, p.y, 50}, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    // ... also where the disc meets nothing.
    EXPECT_TRUE(TrnQueryAltitudeCircle(low.terrain, {p.x - 1e6f, p.y, 50}, &altitude, &normal) == false);
    QueryTerrain high(1, 1, [](uint32_t, uint32_t) { return -40.0f; }, 1);
    EXPECT_TRUE(TrnQueryAltitudeCircle(high.terrain, {p.x, p.y, 50}, &altitude, &normal));
    EXPECT_EQ(altitude, -40.0f);
}

// Against every triangle of the terrain: the smallest z over the disc is at a vertex
// inside it or on its rim, so vertices plus a dense walk of the rim bound it.
TEST(TrnQueryAltitude, MatchesABruteForceScan) {
    uint32_t state = 99;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    QueryTerrain t(2, 2, [&](uint32_t i, uint32_t j) {
        return -300.0f * std::sin(float(i) * 0.3f) * std::cos(float(j) * 0.2f) - 60.0f * rnd();
    });
    const TMapGrid<float>& h = t.terrain->mapMgr.heights;
    auto surface = [&](float x, float y) {
        float fi = (x - t.terrain->rect.x0) / 96, fj = (t.terrain->rect.y1 - y) / 96;
        uint32_t i = uint32_t(fi), j = uint32_t(fj);
        i = i < 63 ? i : 63;
        j = j < 63 ? j : 63;
        float u = fi - float(i), v = fj - float(j);
        float z00 = h.At(i, j), z10 = h.At(i + 1, j), z01 = h.At(i, j + 1), z11 = h.At(i + 1, j + 1);
        // Split from (i+1, j) to (i, j+1).
        if (u + v <= 1)
            return z00 + u * (z10 - z00) + v * (z01 - z00);
        return z11 + (1 - u) * (z01 - z11) + (1 - v) * (z10 - z11);
    };
    for (uint32_t n = 0; n < 300; ++n) {
        float r = n % 3 == 0 ? 1 + 5 * rnd() : 20 + 400 * rnd();
        Coord2f c = t.At(2 + 60 * rnd(), 2 + 60 * rnd());
        float want = INFINITY;
        for (uint32_t j = 0; j <= 64; ++j)
            for (uint32_t i = 0; i <= 64; ++i) {
                Coord2f v = t.At(float(i), float(j));
                if ((v.x - c.x) * (v.x - c.x) + (v.y - c.y) * (v.y - c.y) < r * r)
                    want = std::fmin(want, h.At(i, j));
            }
        const Rect2f& rect = t.terrain->rect;
        for (uint32_t k = 0; k < 4000; ++k) {
            float a = 6.2831853f * float(k) / 4000;
            float x = c.x + r * std::cos(a), y = c.y + r * std::sin(a);
            if (x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1)
                want = std::fmin(want, surface(x, y));
        }
        float got = 0;
        ASSERT_TRUE(TrnQueryAltitudeCircle(t.terrain, {c.x, c.y, r}, &got, nullptr));
        // The walk finds the rim's minimum to within a step of the steepest slope.
        float tolerance = 0.02f + 12.0f * (6.2831853f * r / 4000);
        EXPECT_LE(got, want + 0.02f) << n << " r " << r;
        EXPECT_GE(got, want - tolerance) << n << " r " << r;
    }
}

TEST(TrnQueryVertex, FromPointAndElements) {
    QueryTerrain t(2, 2, [](uint32_t, uint32_t) { return 0.0f; });
    const float x0 = t.terrain->rect.x0, y1 = t.terrain->rect.y1;
    struct Case {
        float dx, dy;
        bool ok;
        uint32_t i, j;
    } cases[] = {
        {-47, 0, true, 0, 0},     {-49, 0, false, 0, 0},   {0, -48, true, 0, 0},
        {6191, 10, true, 64, 0},  {6192, 10, false, 0, 0}, {10, 6191, true, 0, 64},
        {10, 6192, false, 0, 0},  {143.9f, 144.1f, true, 1, 2},
    };
    for (const Case& c : cases) {
        TrnVertexCoord v = {99, 99};
        EXPECT_EQ(TrnQueryVertexFromPoint(t.terrain, {x0 + c.dx, y1 - c.dy}, &v), c.ok) << c.dx << "," << c.dy;
        if (c.ok) {
            EXPECT_EQ(v.i, c.i) << c.dx;
            EXPECT_EQ(v.j, c.j) << c.dy;
        }
    }
    EXPECT_EQ(TrnGetElementSize(0).x, 3072.0f);
    EXPECT_EQ(TrnGetElementSize(0).y, 3072.0f);
    EXPECT_EQ(TrnGetElementSize(1).x, 96.0f);
    EXPECT_EQ(TrnGetElementSize(1).y, 96.0f);
    TrnVertexRect all = TrnGetVertexRect(t.terrain);
    EXPECT_EQ(all.x1, 65u);
    EXPECT_EQ(all.y1, 65u);
}

TEST(TrnQueryVertex, VertexRectangles) {
    QueryTerrain t(2, 2, [](uint32_t, uint32_t) { return 0.0f; });
    const float x0 = t.terrain->rect.x0, y1 = t.terrain->rect.y1;
    // 960 x 400 around vertex (10.4, 20.2): the centre snaps to (10, 20).
    Rect2f world = {x0 + 96 * 10.4f - 480, y1 - 96 * 20.2f - 200, x0 + 96 * 10.4f + 480, y1 - 96 * 20.2f + 200};
    TrnVertexRect v;
    TrnVertexOrigin origin;
    Coord2u size;
    // The snapped centre is a multiple of 96 in world units, which the terrain's corner
    // (-1000, 6644) is not: compute where it lands.
    float cxs = 96 * std::nearbyint((world.x0 + 480) / 96), cys = 96 * std::nearbyint((world.y0 + 200) / 96);
    ASSERT_TRUE(TrnQueryVertexRect(t.terrain, world, 1, &v, &origin, &size));
    EXPECT_EQ(size.x, 11u);
    EXPECT_EQ(size.y, 5u);
    EXPECT_EQ(origin.i, int32_t(std::nearbyint((cxs - x0) / 96)));
    EXPECT_EQ(origin.j, int32_t(std::nearbyint((y1 - cys) / 96)));
    EXPECT_EQ(v.x0, uint32_t(std::nearbyint((cxs - 480 - x0) / 96)));
    EXPECT_EQ(v.x1, uint32_t(std::nearbyint((cxs + 480 - x0) / 96)) + 1);
    EXPECT_EQ(v.y0, uint32_t(std::nearbyint((y1 - cys - 200) / 96)));
    EXPECT_EQ(v.y1, uint32_t(std::nearbyint((y1 - cys + 200) / 96)) + 1);
    // Alignment 4: low edges down, high edges up to multiples of 4, limited to the cells.
    TrnVertexRect a;
    ASSERT_TRUE(TrnQueryVertexRect(t.terrain, world, 4, &a, nullptr, nullptr));
    EXPECT_EQ(a.x0 % 4, 0u);
    EXPECT_EQ(a.y0 % 4, 0u);
    EXPECT_EQ(a.x1 % 4, 0u);
    EXPECT_EQ(a.y1 % 4, 0u);
    EXPECT_LE(a.x0, v.x0);
    EXPECT_GE(a.x1, v.x1);
    // Over the far corner: clipped, the aligned high edges no larger than dims (64).
    Rect2f corner = {x0 + 96 * 60, y1 - 96 * 70, x0 + 96 * 70, y1 - 96 * 60};
    ASSERT_TRUE(TrnQueryVertexRect(t.terrain, corner, 8, &a, nullptr, nullptr));
    EXPECT_EQ(a.x1, 64u);
    EXPECT_EQ(a.y1, 64u);
    ASSERT_TRUE(TrnQueryVertexRect(t.terrain, corner, 1, &a, nullptr, nullptr));
    EXPECT_EQ(a.x1, 65u);
    // Wholly off the terrain: empty, and no rounding of negative distances.
    Rect2f off = {x0 - 5000, y1 - 500, x0 - 4000, y1 - 100};
    EXPECT_FALSE(TrnQueryVertexRect(t.terrain, off, 1, &a, &origin, &size));
    EXPECT_LT(origin.i, 0);
}

TEST(TrnQueryDeathTest, CallerErrors) {
    QueryTerrain t(1, 1, [](uint32_t, uint32_t) { return 0.0f; });
    float a;
    TrnVertexRect v;
    EXPECT_DEATH(TrnQueryAltitudeCircle(t.terrain, {0, 0, -1}, &a, nullptr), HasSubstr("circle.radius >= 0"));
    EXPECT_DEATH(TrnGetElementSize(2), HasSubstr("No valid case for switch variable 'element'"));
    EXPECT_DEATH(TrnQueryVertexRect(t.terrain, {0, 0, 10, 10}, 3, &v, nullptr, nullptr),
                 HasSubstr("MathBitCount(alignment) == 1"));
    EXPECT_DEATH(TrnQueryVertexRect(t.terrain, {10, 0, 0, 10}, 1, &v, nullptr, nullptr),
                 HasSubstr("worldRect.x1 >= worldRect.x0"));
    EXPECT_DEATH(TrnQueryVertexFromPoint(t.terrain, {0, 0}, nullptr), HasSubstr("coord"));
}

} // namespace

namespace {

// Chunks without a record are read at full resolution: the same answer as the full query.
TEST(TrnQueryAltitudeLod, ChunksWithoutRecordsReadEveryCell) {
    uint32_t state = 5;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    QueryTerrain t(2, 2, [&](uint32_t i, uint32_t j) { return -200.0f * std::sin(float(i + j) * 0.2f) - 50 * rnd(); });
    for (uint32_t n = 0; n < 100; ++n) {
        Coord2f c = t.At(64 * rnd(), 64 * rnd());
        float r = n % 2 ? 0.5f : 500 * rnd();
        float full = 1, lod = 2;
        bool a = TrnQueryAltitudeCircle(t.terrain, {c.x, c.y, r}, &full, nullptr);
        bool b = TrnQueryAltitudeCircleLod(t.terrain, {c.x, c.y, r}, &lod);
        EXPECT_EQ(a, b);
        EXPECT_EQ(full, lod) << n;
    }
    float lod = 3;
    EXPECT_FALSE(TrnQueryAltitudeCircleLod(t.terrain, {t.At(-10, 0).x, 0, 50}, &lod));
    EXPECT_EQ(lod, 0.0f);
    // The stacks were given back: a second query can take them again.
    EXPECT_TRUE(TrnQueryAltitudeCircleLod(t.terrain, {t.At(3, 3).x, t.At(3, 3).y, 50}, &lod));
}

// Small discs stepping across a cell's west and north edges and its diagonal, from well
// inside one triangle into the next: the same bits as the walk over every cell.
TEST(TrnQueryAltitudeLod, SmallDiscsAcrossCellEdgesMatchTheWalk) {
    QueryTerrain t(1, 1, [](uint32_t i, uint32_t j) { return float((i * 37 + j * 91) % 23) * 9.0f - 100; });
    uint32_t n = 0;
    for (float r : {0.0f, 1.0f, 2.5f})
        for (float s = -5; s <= 5; s += 0.0625f, ++n) {
            const float d = s / 96;
            const Coord2f places[] = {t.At(7 + d, 7.3f), t.At(7.6f, 7 + d), t.At(7.5f + d / 2, 7.5f + d / 2),
                                      t.At(8.2f + d / 2, 6.8f + d / 2)};
            for (const Coord2f& c : places) {
                float full = 1, lod = 2;
                bool a = TrnQueryAltitudeCircle(t.terrain, {c.x, c.y, r}, &full, nullptr);
                bool b = TrnQueryAltitudeCircleLod(t.terrain, {c.x, c.y, r}, &lod);
                ASSERT_TRUE(a && b);
                ASSERT_EQ(std::bit_cast<uint32_t>(full), std::bit_cast<uint32_t>(lod)) << r << " " << s;
            }
        }
    EXPECT_EQ(n, 3u * 161u);
}

} // namespace

namespace {

TEST(TrnQueryNormal, PointAndSmoothed) {
    // Cell (5, 5)'s north-east vertex (6, 5) 96 higher than the rest.
    QueryTerrain t(2, 2, [](uint32_t i, uint32_t j) { return i == 6 && j == 5 ? -96.0f : 0.0f; });
    const float h = 0.70710678f;
    struct Case {
        float fu, fv;
        Coord3f want;
    } cases[] = {
        {80, 10, {-h, 0, -h}}, // triangle A, tilted west
        {90, 20, {0, -h, -h}}, // triangle B, tilted south
        {48, 48, {-h, 0, -h}}, // on the diagonal: A
        {10, 10, {-h, 0, -h}},
    };
    for (const Case& c : cases) {
        Coord2f p = t.At(5, 5);
        Coord3f n;
        TrnQueryNormalAtPoint(t.terrain, {p.x + c.fu, p.y - c.fv}, &n);
        EXPECT_NEAR(n.x, c.want.x, 1e-5) << c.fu << "," << c.fv;
        EXPECT_NEAR(n.y, c.want.y, 1e-5) << c.fu << "," << c.fv;
        EXPECT_NEAR(n.z, c.want.z, 1e-5) << c.fu << "," << c.fv;
    }
    // Level ground elsewhere, also smoothed; off the terrain the edge cell answers.
    Coord3f n;
    Coord2f level = t.At(40, 40);
    TrnQueryNormalAtPoint(t.terrain, level, &n);
    EXPECT_EQ(n.z, -1.0f);
    TrnQuerySmoothNormal(t.terrain, {level.x, level.y, 500}, &n);
    EXPECT_NEAR(n.z, -1.0f, 0.005f);
    EXPECT_EQ(n.x, 0.0f);
    TrnQueryNormalAtPoint(t.terrain, {t.At(-30, 70).x, t.At(-30, 70).y}, &n);
    EXPECT_EQ(n.z, -1.0f);
    // Radius 95.9 is the point normal; 96 averages the vertex normals around.
    Coord2f p = t.At(5, 5);
    p.x += 80;
    p.y -= 10;
    Coord3f point, small, wide;
    TrnQueryNormalAtPoint(t.terrain, p, &point);
    TrnQuerySmoothNormal(t.terrain, {p.x, p.y, 95.9f}, &small);
    TrnQuerySmoothNormal(t.terrain, {p.x, p.y, 96}, &wide);
    EXPECT_EQ(small.x, point.x);
    EXPECT_EQ(small.z, point.z);
    EXPECT_GT(std::fabs(wide.x - point.x), 0.05f);
    // The raised vertex's own normal is level; its west neighbour (5, 5), nearest to the
    // point, leans east-up: the average leans away from the raised vertex less than the
    // triangle does.
    EXPECT_LT(wide.z, -0.9f);
}

// On a plane every vertex normal is the plane's: the weighted average is the point's.
TEST(TrnQueryNormal, SmoothedOnAPlaneIsThePlane) {
    QueryTerrain t(2, 2, [](uint32_t i, uint32_t j) { return -20.0f * float(i) + 30.0f * float(j); });
    for (float r : {96.0f, 300.0f, 2000.0f}) {
        Coord2f p = t.At(20.3f, 41.7f);
        Coord3f point, smooth;
        TrnQueryNormalAtPoint(t.terrain, p, &point);
        TrnQuerySmoothNormal(t.terrain, {p.x, p.y, r}, &smooth);
        EXPECT_LT(point.x, -0.1f);
        EXPECT_LT(point.y, -0.1f); // higher ground to the north-east... and the normal shows it
        EXPECT_NEAR(smooth.x, point.x, 0.01f) << r;
        EXPECT_NEAR(smooth.y, point.y, 0.01f) << r;
        EXPECT_NEAR(smooth.z, point.z, 0.01f) << r;
    }
}

TEST(TrnQueryNormalDeathTest, CallerErrors) {
    QueryTerrain t(1, 1, [](uint32_t, uint32_t) { return 0.0f; });
    Coord3f n;
    EXPECT_DEATH(TrnQuerySmoothNormal(t.terrain, {0, 0, -1}, &n), HasSubstr("circle.radius >= 0"));
    EXPECT_DEATH(TrnQuerySmoothNormal(t.terrain, {-1e6f, 0, 100}, &n), HasSubstr("c.x0 <= c.x1"));
}

} // namespace

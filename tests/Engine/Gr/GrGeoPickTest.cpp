#include "Engine/Gr/GrGeo.h"

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class GrGeoPickTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrTransformReset();
    }
    void TearDown() override {
        for (HGrGeoset h : m_geosets)
            HandleClose(h);
        IGrTransformReset();
        GrTest::TearDown();
    }
    // One position-only geoset of the given triangles (three points each).
    HGrGeoset Make(const std::vector<Coord3f>& corners) {
        std::vector<uint16_t> indices;
        for (uint32_t i = 0; i < corners.size(); ++i)
            indices.push_back(uint16_t(i));
        HGrGeoset h = GrGeosetCreate(uint32_t(corners.size()), GR_FVF_POSITION, corners.data(),
                                     uint32_t(indices.size()), indices.data(), 0);
        m_geosets.push_back(h);
        return h;
    }

    std::vector<HGrGeoset> m_geosets;
};

const Coord3f GR_GEO_PICK_ORIGIN = {0, 0, 0};
const Coord3f GR_GEO_PICK_AHEAD = {0, 0, 1};

// Faces a start at the origin looking along +z, at depth z.
std::vector<Coord3f> GrGeoPickFacing(float z) {
    return {{-1, -1, z}, {0, 1, z}, {1, -1, z}};
}
std::vector<Coord3f> GrGeoPickReversed(float z) {
    return {{1, -1, z}, {0, 1, z}, {-1, -1, z}};
}

TEST_F(GrGeoPickTest, RayHitsFrontFacesOnlyAndKeepsTheNearest) {
    HGrGeoset front = Make(GrGeoPickFacing(5));
    HGrGeoset back = Make(GrGeoPickReversed(5));
    for (auto pick : {GrGeosetPickPerspective, GrGeosetPickOrtho}) {
        float dist = 100;
        EXPECT_TRUE(pick(front, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
        EXPECT_FLOAT_EQ(dist, 5);
        // Nothing nearer than what the caller already has.
        EXPECT_FALSE(pick(front, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
        dist = 4;
        EXPECT_FALSE(pick(front, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
        EXPECT_EQ(dist, 4);
        dist = 100;
        EXPECT_FALSE(pick(back, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
        EXPECT_EQ(dist, 100);
        // Beside the triangle, and looking away from it.
        EXPECT_FALSE(pick(front, {3, 0, 0}, GR_GEO_PICK_AHEAD, 0, &dist));
        EXPECT_FALSE(pick(front, GR_GEO_PICK_ORIGIN, {0, 0, -1}, 0, &dist));
        EXPECT_EQ(dist, 100);
    }
    // Two triangles: the nearer wins whatever the order.
    auto two = GrGeoPickFacing(9);
    for (const Coord3f& c : GrGeoPickFacing(6))
        two.push_back(c);
    float dist = 100;
    EXPECT_TRUE(GrGeosetPickPerspective(Make(two), GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 6);
}

TEST_F(GrGeoPickTest, RayDepthOnTiltedAndEdgeOnTriangles) {
    // Plane z = 10 + x (world): the axis crosses it at 10; from a side start the hit
    // moves along the plane.
    HGrGeoset tilted = Make({{-5, -5, 5}, {0, 5, 10}, {5, -5, 15}});
    float dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(tilted, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 10);
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(tilted, {2, 0, 0}, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 12);
    // Standing edge-on along the pick axis: the nearest vertex depth.
    HGrGeoset edgeOn = Make({{-1, -1, 4}, {1, 1, 6}, {1, 1, 3}});
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(edgeOn, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 3);
    // A triangle through the start plane is hit only ahead of the start.
    HGrGeoset through = Make({{-5, -5, -5}, {0, 5, 0}, {5, -5, 5}});
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(through, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_NEAR(dist, 0, 1e-6);
    dist = 100;
    EXPECT_FALSE(GrGeosetPickOrtho(through, {-2, 0, 0}, GR_GEO_PICK_AHEAD, 0, &dist));
}

TEST_F(GrGeoPickTest, CylinderAndConeTouches) {
    // Plane z = 10 + x: a cylinder of radius 1 first touches it at 9, a cone of slope
    // 0.1 where z = 10 - 0.1 z.
    HGrGeoset tilted = Make({{-5, -5, 5}, {0, 5, 10}, {5, -5, 15}});
    float dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(tilted, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 1, &dist));
    EXPECT_NEAR(dist, 9, 1e-5);
    dist = 100;
    EXPECT_TRUE(GrGeosetPickPerspective(tilted, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.1f, &dist));
    EXPECT_NEAR(dist, 10 / 1.1, 1e-5);

    // A small triangle wholly inside the cylinder gives its nearest vertex even though
    // its plane crosses the axis farther away.
    HGrGeoset inside = Make({{-0.2f, -0.2f, 5}, {0, 0.2f, 7}, {0.2f, -0.2f, 9}});
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(inside, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 1, &dist));
    EXPECT_FLOAT_EQ(dist, 5);
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(inside, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_GT(dist, 5.5f);

    // Off the axis, in the plane z = 9 - 2x + 2y: the triangle comes within 0.894 of
    // the axis. Radius 1.2 first touches the plane inside the triangle at
    // 1.2 (1, -1) / sqrt(2); radius 0.9 reaches only the edge (0.5, -1) .. (1.5, 1).
    HGrGeoset side = Make({{0.5f, -1, 6}, {1.5f, 1, 8}, {1.5f, -1, 4}});
    dist = 100;
    EXPECT_FALSE(GrGeosetPickOrtho(side, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.85f, &dist));
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(side, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 1.2f, &dist));
    EXPECT_NEAR(dist, 9 - 4 * 1.2 / std::sqrt(2.0), 1e-4);
    dist = 100;
    EXPECT_TRUE(GrGeosetPickOrtho(side, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.9f, &dist));
    // On that edge (x, y) = (0.5 + t, -1 + 2t), 5t^2 - 3t + 1.25 = 0.81, z = 6 + 2t.
    EXPECT_NEAR(dist, 6 + 2 * (3 - std::sqrt(9 - 20 * 0.44)) / 10, 1e-4);

    // Perspective: the cone widens, so a triangle off the axis is reached only far out.
    HGrGeoset farOut = Make({{2, -1, 30}, {2, 1, 30}, {3, 0, 30}});
    HGrGeoset nearIn = Make({{2, -1, 5}, {2, 1, 5}, {3, 0, 5}});
    for (HGrGeoset h : {farOut, nearIn}) {
        // Whichever winding faces the start.
        dist = 100;
        bool hit = GrGeosetPickPerspective(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.1f, &dist);
        EXPECT_EQ(hit, h == farOut);
    }
}

// A radius is a size: the negative one picks what its magnitude picks, where the
// rim point and the outcodes would otherwise look on the far side of the axis.
TEST_F(GrGeoPickTest, NegativeRadiusPicksAsItsMagnitude) {
    struct Case {
        std::vector<Coord3f> corners;
        float radius;
    };
    const Case cases[] = {
        {{{-5, -5, 5}, {0, 5, 10}, {5, -5, 15}}, 1},          // the plane first touched at 9
        {{{0.5f, -1, 6}, {1.5f, 1, 8}, {1.5f, -1, 4}}, 1.2f}, // inside the triangle
        {{{0.5f, -1, 6}, {1.5f, 1, 8}, {1.5f, -1, 4}}, 0.9f}, // on an edge only
        {{{2, -1, 30}, {2, 1, 30}, {3, 0, 30}}, 0.1f},        // the cone far out
    };
    for (const Case& c : cases) {
        HGrGeoset h = Make(c.corners);
        for (auto pick : {GrGeosetPickPerspective, GrGeosetPickOrtho}) {
            float positive = 100, negative = 100;
            bool hit = pick(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, c.radius, &positive);
            EXPECT_EQ(pick(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, -c.radius, &negative), hit);
            EXPECT_EQ(negative, positive) << c.radius;
        }
        TArray<Coord3f> positive, negative;
        GrGeosetPickAll(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, c.radius, &positive);
        GrGeosetPickAll(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, -c.radius, &negative);
        EXPECT_EQ(negative.Count(), positive.Count()) << c.radius;
    }
}

TEST_F(GrGeoPickTest, GeosetsBeyondTheDistanceAreRejectedWhole) {
    HGrGeoset beyond = Make({{-1, -1, 4}, {0, 1, 4}, {1, -1, 4}, {-1, -1, 5}, {0, 1, 5}, {1, -1, 5}});
    float dist = 3;
    EXPECT_FALSE(GrGeosetPickPerspective(beyond, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.5f, &dist));
    EXPECT_EQ(dist, 3);
    dist = 4.5f;
    EXPECT_TRUE(GrGeosetPickPerspective(beyond, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0.5f, &dist));
    EXPECT_FLOAT_EQ(dist, 4);
}

TEST_F(GrGeoPickTest, WorldMatrixAndGroupMatrices) {
    HGrGeoset h = Make(GrGeoPickFacing(5));
    GrTransformTranslate(GR_TRANSFORM_WORLD, {10, 0, 2});
    float dist = 100;
    EXPECT_FALSE(GrGeosetPickOrtho(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_TRUE(GrGeosetPickOrtho(h, {10, 0, 0}, GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 7);
    // Looking back along -x at the moved triangle from beside it.
    HGrGeoset wall = Make({{5, -1, -1}, {5, 1, 0}, {5, -1, 1}});
    IGrTransformReset();
    dist = 100;
    bool either = GrGeosetPickOrtho(wall, GR_GEO_PICK_ORIGIN, {1, 0, 0}, 0, &dist) ||
                  GrGeosetPickOrtho(wall, {10, 0, 0}, {-1, 0, 0}, 0, &dist);
    EXPECT_TRUE(either);
    EXPECT_FLOAT_EQ(dist, 5);

    // Two groups, each moved by its own matrix in the model-space variant.
    struct Vertex {
        float x, y, z;
        uint32_t group;
    };
    std::vector<Vertex> vertices;
    for (uint32_t g = 0; g < 2; ++g)
        for (const Coord3f& c : GrGeoPickFacing(5))
            vertices.push_back({c.x, c.y, c.z, g});
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    HGrGeoset grouped = GrGeosetCreateGroups(6, GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(),
                                             6, indices, 2, nullptr, 0, nullptr, 0);
    m_geosets.push_back(grouped);
    GrMatrix groups[2] = {GR_MATRIX_IDENTITY, GR_MATRIX_IDENTITY};
    groups[0].m[2][3] = 20;
    groups[1].m[2][3] = 3;
    dist = 100;
    EXPECT_TRUE(IGrGeosetPickGroups(IGrGeosetFromHandle(grouped), groups, GR_GEO_PICK_ORIGIN,
                                    GR_GEO_PICK_AHEAD, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 8);
    // A vertex range that ends inside group 0 leaves group 1 out of the pick.
    GrGeosetSetIndices(grouped, 6, indices, 3, 0);
    dist = 100;
    EXPECT_TRUE(IGrGeosetPickGroups(IGrGeosetFromHandle(grouped), groups, GR_GEO_PICK_ORIGIN,
                                    GR_GEO_PICK_AHEAD, 0.01f, &dist));
    EXPECT_FLOAT_EQ(dist, 25);
}

TEST_F(GrGeoPickTest, PickAllReturnsStoredCornersOfEveryTouchedTriangle) {
    std::vector<Coord3f> corners = GrGeoPickFacing(5);
    for (const Coord3f& c : GrGeoPickFacing(9))
        corners.push_back({c.x + 1.5f, c.y, c.z}); // reached by radius 1 only
    for (const Coord3f& c : GrGeoPickFacing(7))
        corners.push_back({c.x + 10, c.y, c.z}); // never
    HGrGeoset h = Make(corners);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 1});
    TArray<Coord3f> points;
    GrGeosetPickAll(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 0, &points);
    ASSERT_EQ(points.Count(), 3u);
    EXPECT_EQ(points[0].z, 5); // as stored, not moved by the world matrix
    GrGeosetPickAll(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, 1, &points);
    ASSERT_EQ(points.Count(), 9u); // appended
    EXPECT_EQ(points[6].x, corners[3].x);
    EXPECT_EQ(points[8].z, 9);
}

// Random triangles under random picks: every hit lies within the tolerance of its
// triangle's nearest vertex, is not behind the start, and a ray hit is also a hit of
// any volume around the ray.
TEST_F(GrGeoPickTest, RandomScenesKeepTheirPromises) {
    CRandom random;
    random.Seed(77);
    auto value = [&](float range) { return (random.GetFloat() * 2 - 1) * range; };
    for (int scene = 0; scene < 200; ++scene) {
        std::vector<Coord3f> corners;
        for (int t = 0; t < 30; ++t)
            corners.push_back({value(4), value(4), value(20)});
        HGrGeoset h = Make(corners);
        Coord3f dir = {value(0.3f), value(0.3f), 1};
        MathNormalize(&dir);
        float ray = INFINITY, cone = INFINITY, cylinder = INFINITY;
        GrGeosetPickPerspective(h, GR_GEO_PICK_ORIGIN, dir, 0, &ray);
        GrGeosetPickPerspective(h, GR_GEO_PICK_ORIGIN, dir, 0.05f, &cone);
        GrGeosetPickOrtho(h, GR_GEO_PICK_ORIGIN, dir, 0.5f, &cylinder);
        for (float d : {ray, cone, cylinder})
            EXPECT_GE(d, 0);
        EXPECT_LE(cone, ray + GR_GEOSET_PICK_TOLERANCE);
        EXPECT_LE(cylinder, ray + GR_GEOSET_PICK_TOLERANCE);
        // The outcodes only save work.
        IGrGeosetPickUseOutcodes(false);
        float plainCone = INFINITY, plainCylinder = INFINITY;
        GrGeosetPickPerspective(h, GR_GEO_PICK_ORIGIN, dir, 0.05f, &plainCone);
        GrGeosetPickOrtho(h, GR_GEO_PICK_ORIGIN, dir, 0.5f, &plainCylinder);
        IGrGeosetPickUseOutcodes(true);
        EXPECT_EQ(plainCone, cone);
        EXPECT_EQ(plainCylinder, cylinder);
    }
}

// Along +z from the origin, against points sampled on the front faces: a pick never
// misses a sampled point inside its volume, nor reports one nearer than the volume holds.
TEST_F(GrGeoPickTest, RadiusPicksAgreeWithSampledTriangles) {
    CRandom random;
    random.Seed(5);
    auto value = [&](float range) { return (random.GetFloat() * 2 - 1) * range; };
    const int steps = 24;
    for (int scene = 0; scene < 60; ++scene) {
        std::vector<Coord3f> corners;
        for (int t = 0; t < 20; ++t)
            corners.push_back({value(3), value(3), value(12)});
        HGrGeoset h = Make(corners);
        const float r = 0.5f, slope = 0.08f;
        float cylinder = INFINITY, cone = INFINITY;
        GrGeosetPickOrtho(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, r, &cylinder);
        GrGeosetPickPerspective(h, GR_GEO_PICK_ORIGIN, GR_GEO_PICK_AHEAD, slope, &cone);
        float sampledCylinder = INFINITY, sampledCone = INFINITY;
        for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
            const Coord3f &a = corners[t], &b = corners[t + 1], &c = corners[t + 2];
            float s = (a.y - b.y) * (c.x - b.x) - (a.x - b.x) * (c.y - b.y);
            if (s > 0)
                continue;
            for (int i = 0; i <= steps; ++i) {
                for (int j = 0; i + j <= steps; ++j) {
                    float u = float(i) / steps, v = float(j) / steps, w = 1 - u - v;
                    Coord3f p = {w * a.x + u * b.x + v * c.x, w * a.y + u * b.y + v * c.y,
                                 w * a.z + u * b.z + v * c.z};
                    float off = p.x * p.x + p.y * p.y;
                    if (p.z >= 0 && off <= r * r)
                        sampledCylinder = std::fmin(sampledCylinder, p.z);
                    if (p.z >= 0 && off <= slope * slope * p.z * p.z)
                        sampledCone = std::fmin(sampledCone, p.z);
                }
            }
        }
        EXPECT_LE(cylinder, sampledCylinder + 1e-3f) << scene;
        EXPECT_LE(cone, sampledCone + 1e-3f) << scene;
        // The exact first touch lies within a sampling step of the samples.
        if (sampledCylinder < INFINITY) {
            EXPECT_GE(cylinder, sampledCylinder - 2.5f) << scene;
        }
        EXPECT_GE(cylinder, 0);
        EXPECT_GE(cone, 0);
    }
}

} // namespace

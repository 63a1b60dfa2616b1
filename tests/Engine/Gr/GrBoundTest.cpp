#include "Engine/Gr/GrBound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using ::testing::HasSubstr;
const auto kBoundExits = ::testing::ExitedWithCode(1);
const float kInf = std::numeric_limits<float>::infinity();

GrBound Sphere(Coord3f c, float r) {
    return {c, r, {r, r, r}};
}

TEST(GrBound, Building) {
    GrBound b;
    GrBoundFromPoints(&b, 0, nullptr, 12);
    EXPECT_EQ(b.m_sphereRadius, 0);
    EXPECT_EQ(b.m_centre.x, 0);

    Coord3f one = {3, 4, 5};
    GrBoundFromPoints(&b, 1, &one, sizeof(one));
    EXPECT_EQ(b.m_centre.z, 5);
    EXPECT_EQ(b.m_sphereRadius, 0);
    EXPECT_EQ(b.m_boxExtent.x, 0);

    // Points at a stride wider than a Coord3f.
    struct Vertex {
        Coord3f pos;
        uint32_t colour;
    } verts[] = {{{0, 0, 0}, 1}, {{2, 0, 0}, 2}};
    GrBoundFromPoints(&b, 2, verts, sizeof(Vertex));
    EXPECT_EQ(b.m_centre.x, 1);
    EXPECT_EQ(b.m_boxExtent.x, 1);
    EXPECT_EQ(b.m_boxExtent.y, 0);
    EXPECT_NEAR(b.m_sphereRadius, 1, 0.01);

    // The sphere of points is tighter than the box's half-diagonal.
    Coord3f axes[] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    GrBoundFromPoints(&b, 6, axes, sizeof(Coord3f));
    EXPECT_NEAR(b.m_sphereRadius, 1, 0.01);
    EXPECT_EQ(b.m_boxExtent.z, 1);

    const float spheres[2][4] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    GrBoundFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.m_centre.x, 2);
    EXPECT_EQ(b.m_boxExtent.x, 3);
    EXPECT_EQ(b.m_boxExtent.z, 1);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(11.0f), 0.03);

    GrBoundFromBox(&b, {-1, -2, -3}, {1, 2, 3});
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(14.0f), 0.03);

    // Non-finite input fails the sanity rule: spheres clear, boxes assert.
    const float bad[1][4] = {{0, 0, 0, kInf}};
    GrBoundFromSpheres(&b, 1, bad);
    EXPECT_EQ(b.m_sphereRadius, 0);
    EXPECT_EQ(b.m_boxExtent.x, 0);
    EXPECT_EXIT(GrBoundFromBox(&b, {0, 0, 0}, {kInf, kInf, kInf}), kBoundExits,
                HasSubstr("Assertion: (m_sphereRadius + TOLERANCE >= m_boxExtent.x)"));
    EXPECT_EXIT(GrBoundFromSpheres(&b, 0, spheres), kBoundExits, HasSubstr("Assertion: count"));
}

TEST(GrBound, BoxConeAndRay) {
    GrBound unit;
    GrBoundFromBox(&unit, {0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(GrBoundTestBox(unit, {0.5f, 0.5f, 0.5f}, {2, 2, 2}));
    EXPECT_FALSE(GrBoundTestBox(unit, {1, 0, 0}, {2, 1, 1})); // shares a face
    EXPECT_FALSE(GrBoundTestBox(unit, {0, 0, -1}, {1, 1, 0}));
    EXPECT_TRUE(GrBoundTestBox(unit, {0.999f, 0, -1}, {2, 1, 0.001f}));

    GrBound s = Sphere({0, 0, 10}, 1);
    EXPECT_EQ(GrBoundIntersectRay(s, {0, 0, 10.5f}, {1, 0, 0}), 0); // from inside
    EXPECT_EQ(GrBoundIntersectRay(s, {0, 0, 0}, {0, 0, -1}), kInf); // pointing away
    EXPECT_EQ(GrBoundIntersectRay(s, {0, 3, 0}, {0, 0, 1}), kInf);  // passes beside
    EXPECT_NEAR(GrBoundIntersectRay(s, {0, 0, 0}, {0, 0, 1}), 9, 0.02);
    EXPECT_NEAR(GrBoundIntersectRay(s, {0, 0.6f, 0}, {0, 0, 1}), 10 - 0.8, 0.02);

    // A cone along z widening by 0.1 per unit: at z = 10 its radius is 1.
    EXPECT_TRUE(GrBoundTestCone(Sphere({0, 1.9f, 10}, 1), {}, {0, 0, 1}, 0.1f));
    EXPECT_FALSE(GrBoundTestCone(Sphere({0, 2.1f, 10}, 1), {}, {0, 0, 1}, 0.1f));
    EXPECT_FALSE(GrBoundTestCone(Sphere({0, 0, -3}, 1), {}, {0, 0, 1}, 0.1f)); // behind
    EXPECT_TRUE(GrBoundTestCone(Sphere({0, 0, -0.9f}, 1), {}, {0, 0, 1}, 0.1f));
}

// A symmetric frustum along +z from the origin: 45-degree sides, far plane at 100.
struct Frustum {
    Plane4f planes[GR_FRUSTUM_PLANES];
    float length = 100;
    Frustum() {
        float k = std::sqrt(0.5f);
        planes[GR_FRUSTUM_LEFT] = {-k, 0, -k, 0};
        planes[GR_FRUSTUM_BOTTOM] = {0, -k, -k, 0};
        planes[GR_FRUSTUM_RIGHT] = {k, 0, -k, 0};
        planes[GR_FRUSTUM_TOP] = {0, k, -k, 0};
        planes[GR_FRUSTUM_FAR] = {0, 0, 1, -100};
    }
};

// Independent reference: a sphere is rejected only when wholly outside one plane.
bool PlainSphereTest(const Frustum& f, const GrBound& b) {
    for (const Plane4f& p : f.planes)
        if (GrMathPlaneDistance(b.m_centre, p) > b.m_sphereRadius)
            return false;
    return true;
}

TEST(GrBound, FrustumTest) {
    Frustum f;
    float depth = -1;
    EXPECT_TRUE(GrBoundTestFrustum(Sphere({0, 0, 50}, 1), f.planes, f.length, 0, nullptr, &depth));
    EXPECT_NEAR(depth, (100 - 50 - 1) * 0.9990234375 / 100 + 0.0009765625, 1e-6);
    EXPECT_FALSE(GrBoundTestFrustum(Sphere({0, 0, 102}, 1), f.planes, f.length, 0, nullptr, &depth));
    EXPECT_FALSE(GrBoundTestFrustum(Sphere({-60, 0, 50}, 1), f.planes, f.length, 0, nullptr, &depth));
    EXPECT_FALSE(GrBoundTestFrustum(Sphere({0, 60, 50}, 1), f.planes, f.length, 0, nullptr, &depth));
    EXPECT_FALSE(GrBoundTestFrustum(Sphere({0, 0, -103}, 1), f.planes, f.length, 0, nullptr, &depth));

    // Nearest point exactly on the far plane: depth 1.
    EXPECT_TRUE(GrBoundTestFrustum(Sphere({0, 0, 101}, 1), f.planes, f.length, 0, nullptr, &depth));
    EXPECT_FLOAT_EQ(depth, 1.0f);

    // A thin box whose sphere straddles the right plane but whose box lies outside.
    GrBound slab = {{52, 0, 50}, 5, {0.5f, 5, 0.5f}};
    EXPECT_FALSE(GrBoundTestFrustum(slab, f.planes, f.length, 0, nullptr, &depth));
    slab.m_centre.x = 49;
    EXPECT_TRUE(GrBoundTestFrustum(slab, f.planes, f.length, 0, nullptr, &depth));

    // The smallest box half-size may not exceed the radius.
    GrBound broken = {{0, 0, 50}, 1, {2, 2, 2}};
    EXPECT_EXIT(GrBoundTestFrustum(broken, f.planes, f.length, 0, nullptr, &depth), kBoundExits,
                HasSubstr("Assertion: minBoxDist <= m_sphereRadius"));

    // A zero length with the sphere touching the far plane gives 0 / 0: the near value.
    EXPECT_TRUE(GrBoundTestFrustum(Sphere({0, 0, 101}, 1), f.planes, 0, 0, nullptr, &depth));
    EXPECT_EQ(depth, 0.0009765625f);
    EXPECT_FALSE(GrBoundTestFrustum(Sphere({0, 0, 101.01f}, 1), f.planes, f.length, 0, nullptr, &depth));
}

TEST(GrBound, FrustumAgreesWithPlainSphereTest) {
    Frustum f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-120, 120), rad(0, 20);
    int accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        GrBound b = Sphere({pos(rng), pos(rng), pos(rng)}, rad(rng));
        float depth;
        bool ours = GrBoundTestFrustum(b, f.planes, f.length, 0, nullptr, &depth);
        // Conservative: near the apex it may accept spheres a six-plane test rejects,
        // but it rejects a sphere that test accepts only when a box corner shows it.
        if (ours) {
            EXPECT_LE(depth, 1.0f + 1e-6f);
            if (b.m_centre.z - b.m_sphereRadius > 0) {
                EXPECT_GE(depth, 0.0009765625f);
            }
            ++accepted;
        } else if (PlainSphereTest(f, b)) {
            // Spheres equal to their box: any rejection must show a plane cutting it off.
            bool outsideBox = false;
            for (const Plane4f& p : f.planes) {
                Coord3f c = b.m_centre, e = b.m_boxExtent;
                Coord3f corner = {p.a > 0 ? c.x - e.x : c.x + e.x, p.b > 0 ? c.y - e.y : c.y + e.y,
                                  p.c > 0 ? c.z - e.z : c.z + e.z};
                outsideBox |= GrMathPlaneDistance(corner, p) > 0;
            }
            EXPECT_TRUE(outsideBox);
        }
    }
    EXPECT_GT(accepted, 100);
}

TEST(GrBound, Occluders) {
    Frustum f;
    // A box-shaped occluded volume around z = 50: five planes, sphere inside all.
    Plane4f occ[5] = {{0, 0, 1, -60}, {1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                      {0, -1, 0, -10}};
    float depth;
    GrBound inside = Sphere({0, 0, 50}, 2);
    EXPECT_FALSE(GrBoundTestFrustum(inside, f.planes, f.length, 5, occ, &depth));
    GrBound missOne = Sphere({9, 0, 50}, 2); // within 2 of the +x plane
    EXPECT_TRUE(GrBoundTestFrustum(missOne, f.planes, f.length, 5, occ, &depth));
    // A second volume that does not hold it changes nothing; one that does rejects.
    Plane4f two[10];
    for (int i = 0; i < 5; ++i) {
        two[i] = {0, 0, -1, 200}; // the sphere is on its positive side
        two[5 + i] = occ[i];
    }
    EXPECT_FALSE(GrBoundTestFrustum(inside, f.planes, f.length, 10, two, &depth));
    EXPECT_TRUE(GrBoundTestFrustum(inside, f.planes, f.length, 5, two, &depth));
}

} // namespace

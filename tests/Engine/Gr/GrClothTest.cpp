#include "Engine/Gr/GrCloth.h"

#include "Engine/Gr/GrFvf.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

float ClothTestDist(const Coord3f& a, const Coord3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

GrMatrix ClothTestAt(Coord3f t, float scale = 1) {
    GrMatrix m = GR_MATRIX_IDENTITY;
    for (uint32_t i = 0; i < 3; ++i)
        m.m[i][i] = scale;
    m.m[0][3] = t.x;
    m.m[1][3] = t.y;
    m.m[2][3] = t.z;
    m.flags = scale != 1 ? GR_MATRIX_SCALE : 0;
    return m;
}

class GrClothTest : public GrTest {
protected:
    void TearDown() override {
        GrClothSetGlobalMode(1);
        for (HGrCloth h : m_handles)
            HandleClose(h);
        GrTest::TearDown();
    }
    // One texture set; uv = (index, -index).
    CIGrCloth* Make(const std::vector<Coord3f>& positions, const std::vector<uint16_t>& indices,
                    uint32_t locked, uint32_t flags = 0, const uint32_t* groups = nullptr,
                    uint32_t transformCount = 1) {
        std::vector<float> records;
        for (size_t i = 0; i < positions.size(); ++i)
            records.insert(records.end(),
                           {positions[i].x, positions[i].y, positions[i].z, float(i), -float(i)});
        m_handles.push_back(GrClothCreate(1, uint32_t(positions.size()), records.data(),
                                          uint32_t(indices.size()), indices.data(), locked, groups,
                                          1, nullptr, transformCount, nullptr, flags));
        return IGrClothResolve(m_handles.back());
    }
    HGrCloth H() const { return m_handles.back(); }
    void Step(CIGrCloth* c, float dt, const GrMatrix& anchor, Coord3f force = {0, 0, 0},
              uint32_t iterations = 4, float drag = 1) {
        m_palette.assign(4, anchor);
        GrClothPose pose = {m_palette.data(), uint32_t(m_palette.size()), nullptr, nullptr, 7};
        c->Simulate(dt, iterations, pose, force, drag);
    }
    // The drawn vertices: position, normal, one uv pair.
    std::vector<float> Output(CIGrCloth* c, const GrMatrix* palette = nullptr) {
        std::vector<float> v(c->GetVertexCount() * 8);
        std::vector<uint16_t> ix(c->GetIndexCount());
        int transformed = 0;
        c->OutputVertices(c->GetVertexCount(), v.data(), c->GetFvf(), c->GetIndexCount(), ix.data(),
                          palette ? palette : &GR_MATRIX_IDENTITY, &GR_MATRIX_IDENTITY,
                          &transformed, 0);
        EXPECT_EQ(transformed, 1);
        m_lastIndices = ix;
        return v;
    }

    std::vector<HGrCloth> m_handles;
    std::vector<GrMatrix> m_palette;
    std::vector<uint16_t> m_lastIndices;
};

// A strip hanging from a locked top row: columns x = 0..w-1, rows y = 0, -1, ...
std::vector<Coord3f> ClothTestGrid(uint32_t w, uint32_t h) {
    std::vector<Coord3f> p;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
            p.push_back({float(c), -float(r), 0});
    return p;
}

std::vector<uint16_t> ClothTestTriangles(uint32_t w, uint32_t h) {
    std::vector<uint16_t> ix;
    for (uint32_t r = 0; r + 1 < h; ++r)
        for (uint32_t c = 0; c + 1 < w; ++c) {
            const uint16_t a = uint16_t(r * w + c), b = uint16_t(a + 1), d = uint16_t(a + w),
                           e = uint16_t(d + 1);
            ix.insert(ix.end(), {a, d, b, b, d, e});
        }
    return ix;
}

// Structural constraints at their rest lengths (and the diagonals, rest sqrt 2).
void ClothTestConstrain(HGrCloth h, uint32_t w, uint32_t rows, bool diagonals) {
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const uint16_t a = uint16_t(r * w + c);
            if (c + 1 < w) {
                pairs.insert(pairs.end(), {a, uint16_t(a + 1)});
                lengths.push_back(1);
            }
            if (r + 1 < rows) {
                pairs.insert(pairs.end(), {a, uint16_t(a + w)});
                lengths.push_back(1);
            }
            if (diagonals && c + 1 < w && r + 1 < rows) {
                pairs.insert(pairs.end(), {a, uint16_t(a + w + 1)});
                lengths.push_back(std::sqrt(2.0f));
            }
        }
    GrClothSetConstraints(h, 0, uint32_t(lengths.size()), pairs.data(), lengths.data());
}

TEST(GrClothCopier, WritesInterleavedVerticesAndFlipsNormals) {
    const Coord3f positions[2] = {{1, 2, 3}, {4, 5, 6}};
    const Coord3f normals[2] = {{0, 0, 1}, {0, 1, 0}};
    float uv[16];
    for (uint32_t i = 0; i < 16; ++i)
        uv[i] = 10 + float(i);
    for (uint32_t flip = 0; flip < 2; ++flip) {
        for (uint32_t sets = 1; sets <= 4; ++sets) {
            const CGrVertexCopier* copier = IGrClothFindCopier(sets, flip);
            ASSERT_TRUE(copier);
            std::vector<float> out(2 * (6 + 2 * sets) + 1, -1);
            copier->Copy(out.data(), 2, positions, normals, uv);
            const float sign = flip ? -1 : 1;
            const size_t stride = 6 + 2 * sets;
            EXPECT_EQ(copier->VertexSize(), stride * 4);
            for (size_t v = 0; v < 2; ++v) {
                const float* at = out.data() + v * stride;
                EXPECT_EQ(at[0], positions[v].x);
                EXPECT_EQ(at[2], positions[v].z);
                EXPECT_EQ(at[4], sign * normals[v].y);
                EXPECT_EQ(at[5], sign * normals[v].z);
                for (uint32_t k = 0; k < 2 * sets; ++k)
                    EXPECT_EQ(at[6 + k], uv[v * 2 * sets + k]) << sets << " " << flip;
            }
            EXPECT_EQ(out.back(), -1); // nothing past the last vertex
        }
    }
}

TEST_F(GrClothTest, FormatCountsDoubleSidingAndGlobalMode) {
    const std::vector<Coord3f> p = ClothTestGrid(2, 2);
    const std::vector<uint16_t> tris = ClothTestTriangles(2, 2);
    CIGrCloth* one = Make(p, tris, 2);
    EXPECT_EQ(one->GetFvf(), 0x105u);
    EXPECT_EQ(one->GetVertexCount(), 4u);
    EXPECT_EQ(one->GetIndexCount(), 6u);

    CIGrCloth* two = Make(p, tris, 2, GR_CLOTH_DOUBLE_SIDED);
    EXPECT_EQ(two->GetVertexCount(), 8u);
    ASSERT_EQ(two->GetIndexCount(), 12u);
    Step(two, 0.1f, GR_MATRIX_IDENTITY);
    const std::vector<float> v = Output(two);
    // The back half refers to vertices n..2n-1 in reversed order.
    EXPECT_THAT(m_lastIndices, testing::ElementsAre(0, 2, 1, 1, 2, 3, 5, 6, 4, 7, 6, 5));
    // Same positions and uv behind, normals negated.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[(4 + i) * 8 + 0], v[i * 8 + 0]);
        EXPECT_EQ(v[(4 + i) * 8 + 5], -v[i * 8 + 5]);
        EXPECT_EQ(v[(4 + i) * 8 + 6], float(i));
    }
    EXPECT_NE(v[5], 0); // the flat sheet's normal is along z

    GrClothSetGlobalMode(0);
    EXPECT_EQ(two->GetVertexCount(), 0u);
    EXPECT_EQ(two->GetIndexCount(), 0u);
    const float timer = two->m_stepTimer;
    Step(two, 1, ClothTestAt({5, 0, 0}), {0, -10, 0});
    EXPECT_EQ(two->m_stepTimer, timer);
    EXPECT_EQ(two->m_cps[0].m_curr[3].y, -1);
    GrClothSetGlobalMode(1);
    EXPECT_EQ(two->GetVertexCount(), 8u);
}

TEST_F(GrClothTest, StepsThirtyTimesASecondWithoutBacklog) {
    CIGrCloth* c = Make(ClothTestGrid(1, 2), {}, 1);
    // dt 0 on a new cloth still places it on the model.
    Step(c, 0, ClothTestAt({0, 10, 0}));
    EXPECT_EQ(c->m_needReset, 0u);
    EXPECT_EQ(c->m_cps[0].m_curr[1].y, 9);
    EXPECT_EQ(c->m_userData, 7u);
    EXPECT_EQ(c->GetUserData(), 7u);
    // On a placed cloth dt 0 does nothing.
    Step(c, 0, ClothTestAt({0, 20, 0}));
    EXPECT_EQ(c->m_cps[0].m_curr[1].y, 9);

    // One step for a 0.2 s frame, none left owing.
    Step(c, 0.2f, ClothTestAt({0, 10, 0}), {0, -10, 0});
    EXPECT_EQ(c->m_stepTimer, 0);
    // Frames of 1/60 s step every second frame.
    uint32_t steps = 0;
    for (int f = 0; f < 60; ++f) {
        const float before = c->m_cps[0].m_curr[1].y;
        Step(c, 1 / 60.0f, ClothTestAt({0, 10, 0}), {0, -10, 0});
        steps += c->m_cps[0].m_curr[1].y != before;
    }
    EXPECT_THAT(steps, testing::AnyOf(30u, 31u));
}

TEST_F(GrClothTest, VerletIntegratesWithTheSquaredStep) {
    // Vertex 1 is free and unconstrained.
    CIGrCloth* c = Make({{0, 0, 0}, {3, 0, 0}}, {}, 1);
    const Coord3f g = {0, -9, 0};
    const float a = -9 * 0.0011111113f;
    // Placed at rest, then: a, 2a, 4a, 7a (velocity grows by a each step).
    const float expect[4] = {a, 2 * a, 4 * a, 7 * a};
    for (float e : expect) {
        Step(c, 0.05f, GR_MATRIX_IDENTITY, g, 0);
        EXPECT_FLOAT_EQ(c->m_cps[0].m_curr[1].y, e);
    }
    // With 0 iterations the locked vertex is not pinned: it fell too...
    EXPECT_FLOAT_EQ(c->m_cps[0].m_curr[0].y, 7 * a);
    // ...but it is drawn at its skinned rest position.
    const std::vector<float> v = Output(c);
    EXPECT_EQ(v[1], 0);
}

TEST_F(GrClothTest, JumpsOverFortyUnitsTeleportSmallerOnesDrag) {
    struct Case {
        float move;
        float dx; // of the free particle over the step
    } cases[] = {
        {50, 50},                           // carried along, no velocity
        {30, -30 * 30 * 0.0011111113f / 2}, // drag: -(d / L) (L x 30) / divisor x step^2
    };
    for (const Case& k : cases) {
        CIGrCloth* c = Make({{0, 0, 0}, {0, -1, 0}}, {}, 1);
        Step(c, 0.1f, GR_MATRIX_IDENTITY);
        Step(c, 0.1f, ClothTestAt({k.move, 0, 0}), {0, 0, 0}, 0, 2);
        EXPECT_NEAR(c->m_cps[0].m_curr[1].x, k.dx, 1e-4f) << k.move;
        // No velocity burst after a jump: the previous positions equal the current ones.
        if (k.move > 40)
            EXPECT_EQ(c->m_cps[0].m_prev[1].x, c->m_cps[0].m_curr[1].x);
        else
            EXPECT_EQ(c->m_cps[0].m_prev[1].x, 0);
    }
    // A drag divisor of 0 is taken as 1e-8, not a division by zero.
    CIGrCloth* c = Make({{0, 0, 0}, {0, -1, 0}}, {}, 1);
    Step(c, 0.1f, GR_MATRIX_IDENTITY);
    Step(c, 0.1f, ClothTestAt({1, 0, 0}), {0, 0, 0}, 0, 0);
    EXPECT_TRUE(std::isfinite(c->m_cps[0].m_curr[1].x));
    EXPECT_LT(c->m_cps[0].m_curr[1].x, -1e6f);
}

TEST_F(GrClothTest, RelaxationFollowsTheSquareRootFreeRule) {
    // Two free particles 2 apart with rest length 1, one pass.
    CIGrCloth* c = Make({{0, 0, 0}, {2, 0, 0}}, {}, 0);
    const uint16_t pair[2] = {0, 1};
    const float rest = 1;
    GrClothSetConstraints(H(), 0, 1, pair, &rest);
    Step(c, 0.1f, GR_MATRIX_IDENTITY, {0, 0, 0}, 1);
    // A = 1 + 4, B = A / 2r = 2.5, k = min(1, 2r / A) = 0.4, t = (B - r) k / 2 = 0.3.
    // (the reciprocals come from the base library's tables: within a percent)
    EXPECT_NEAR(c->m_cps[0].m_curr[0].x, 0.6f, 4e-3f);
    EXPECT_NEAR(c->m_cps[0].m_curr[1].x, 1.4f, 4e-3f);

    // The list is sorted by index pair; an index past the particles is fatal.
    const uint16_t pairs[6] = {1, 0, 0, 1, 0, 0};
    const float lengths[3] = {1, 2, 3};
    GrClothSetConstraints(H(), 0, 3, pairs, lengths);
    const TArray<GrClothConstraint>& list = c->m_cps[0].m_constraints;
    EXPECT_EQ(list[0].length, 3);
    EXPECT_EQ(list[1].length, 2);
    EXPECT_EQ(list[2].length, 1);
    const uint16_t bad[2] = {0, 2};
    EXPECT_EXIT(GrClothSetConstraints(H(), 0, 1, bad, lengths), testing::ExitedWithCode(1),
                testing::HasSubstr("curr->index[1] < m_count"));
}

TEST_F(GrClothTest, AtRestStaysAtRestAndConstraintsHoldUnderLoad) {
    const uint32_t w = 5, rows = 6;
    CIGrCloth* c = Make(ClothTestGrid(w, rows), ClothTestTriangles(w, rows), w);
    ClothTestConstrain(H(), w, rows, true);
    const std::vector<Coord3f> rest = ClothTestGrid(w, rows);
    const GrMatrix at = ClothTestAt({3, 4, 5});
    // The table reciprocals shorten the diagonals by a fraction of a percent: the sheet
    // settles within that of its rest shape and then stays still.
    for (int f = 0; f < 300; ++f)
        Step(c, 1 / 30.0f, at, {0, 0, 0}, 8);
    float moved = 0, speed = 0;
    for (uint32_t i = 0; i < w * rows; ++i) {
        const Coord3f want = {rest[i].x + 3, rest[i].y + 4, rest[i].z + 5};
        moved = std::max(moved, ClothTestDist(c->m_cps[0].m_curr[i], want));
        speed = std::max(speed, ClothTestDist(c->m_cps[0].m_curr[i], c->m_cps[0].m_prev[i]));
        EXPECT_EQ(c->m_cps[0].m_curr[i].z, 5) << i; // nothing pushes it out of its plane
    }
    EXPECT_LT(moved, 0.05f);
    EXPECT_LT(speed, 1e-5f);

    // Under gravity the constraints stay close to their rest lengths.
    for (int f = 0; f < 120; ++f)
        Step(c, 1 / 30.0f, at, {0, -10, 0}, 8);
    for (const GrClothConstraint& k : c->m_cps[0].m_constraints) {
        const float d =
            ClothTestDist(c->m_cps[0].m_curr[k.index[0]], c->m_cps[0].m_curr[k.index[1]]);
        EXPECT_NEAR(d, k.length, 0.05f * k.length) << k.index[0] << "-" << k.index[1];
    }
    // The locked row stays on the model.
    EXPECT_EQ(c->m_cps[0].m_curr[w - 1].x, float(w - 1) + 3);
    EXPECT_EQ(c->m_cps[0].m_curr[w - 1].y, 4);
}

TEST_F(GrClothTest, CollidersPushFreeParticlesOut) {
    struct Case {
        uint32_t type;
        Coord3f point, dir;
        float radius, scale;
        Coord3f particle, want;
    } cases[] = {
        {GR_CLOTH_COLLIDER_SPHERE, {0, 0, 0}, {0, 1, 0}, 2, 1, {1, 0, 0}, {1.6f, 0, 0}},
        {GR_CLOTH_COLLIDER_SPHERE, {0, 0, 0}, {0, 1, 0}, 1, 2, {1, 0, 0}, {1.6f, 0, 0}},
        {GR_CLOTH_COLLIDER_SPHERE, {0, 0, 0}, {0, 1, 0}, 2, 1, {3, 0, 0}, {3, 0, 0}},
        {GR_CLOTH_COLLIDER_CYLINDER, {0, 0, 0}, {0, 1, 0}, 2, 1, {1, 5, 0}, {1.6f, 5, 0}},
        {GR_CLOTH_COLLIDER_CYLINDER, {0, 0, 0}, {0, 1, 0}, 2, 1, {1, -1, 0}, {1, -1, 0}},
        {GR_CLOTH_COLLIDER_PLANE, {0, 1, 0}, {0, 2, 0}, 0, 1, {4, -3, 0}, {4, 1, 0}},
        {GR_CLOTH_COLLIDER_PLANE, {0, 1, 0}, {0, 2, 0}, 0, 1, {4, 3, 0}, {4, 3, 0}},
    };
    for (const Case& k : cases) {
        // Vertex 0 is locked far away; vertex 1 is free.
        CIGrCloth* c = Make({{100, 100, 100}, k.particle}, {}, 1);
        GrClothAddCollider(H(), k.type, 3, &k.point, &k.dir, k.radius);
        struct Ctx {
            GrMatrix m;
            uint32_t asked = 99;
        } ctx = {ClothTestAt({0, 0, 0}, k.scale)};
        GrClothPose pose = {&GR_MATRIX_IDENTITY, 1,
                            [](void* p, uint32_t index) -> const GrMatrix* {
                                static_cast<Ctx*>(p)->asked = index;
                                return &static_cast<Ctx*>(p)->m;
                            },
                            &ctx, 0};
        c->Simulate(0.1f, 1, pose, {0, 0, 0}, 1);
        EXPECT_EQ(ctx.asked, 3u);
        // Directions and scales come from the table square roots: within a percent.
        const Coord3f& p = c->m_cps[0].m_curr[1];
        EXPECT_NEAR(p.x, k.want.x, 0.05f) << k.type << " " << k.particle.y;
        EXPECT_NEAR(p.y, k.want.y, 0.05f) << k.type << " " << k.particle.y;
        EXPECT_NEAR(p.z, k.want.z, 0.05f) << k.type;
        EXPECT_EQ(c->m_cps[0].m_curr[0].x, 100); // locked: never pushed
    }
}

TEST_F(GrClothTest, SoftLockBlendsTowardsTheSkinnedPlace) {
    const uint32_t groups[3] = {0, 1, 1};
    CIGrCloth* c = Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, 1, GR_CLOTH_SOFT_LOCK, groups, 2);
    const float weights[2] = {0, 0.5f};
    GrClothSetSoftLock(H(), 2, weights);
    Step(c, 0.2f, GR_MATRIX_IDENTITY);
    // Group 1 is moved up by 4 in the draw's palette.
    const GrMatrix palette[2] = {GR_MATRIX_IDENTITY, ClothTestAt({0, 4, 0})};
    const std::vector<float> v = Output(c, palette);
    EXPECT_EQ(v[0 * 8 + 1], 0);
    EXPECT_EQ(v[1 * 8 + 1], 0); // weight 0: simulated
    EXPECT_EQ(v[2 * 8 + 1], 2); // half way to the skinned 4
    EXPECT_EXIT(GrClothSetSoftLock(H(), 3, weights), testing::ExitedWithCode(1),
                testing::HasSubstr("count == m_cps[0].GetPositionCount() - m_numLockedVerts"));
}

TEST_F(GrClothTest, GroupsPastThePaletteAreClampedAndLogged) {
    const uint32_t groups[2] = {0, 9};
    CGrLogCapture log;
    CIGrCloth* c = Make({{0, 0, 0}, {1, 0, 0}}, {}, 2, 0, groups, 2);
    Step(c, 0.2f, GR_MATRIX_IDENTITY);
    const GrMatrix palette[2] = {GR_MATRIX_IDENTITY, ClothTestAt({0, 4, 0})};
    const std::vector<float> v = Output(c, palette);
    EXPECT_EQ(v[8 + 1], 4); // the last matrix
    EXPECT_THAT(log.Messages(), testing::Contains(testing::HasSubstr("vertex group 9")));
}

TEST_F(GrClothTest, DrawingInterpolatesTheLastTwoSteps) {
    CIGrCloth* c = Make({{0, 0, 0}, {1, 0, 0}}, {}, 1);
    Step(c, 0.2f, GR_MATRIX_IDENTITY);
    // A step (y falls by 1) half a step ago.
    Step(c, 1 / 60.0f, GR_MATRIX_IDENTITY, {0, -900, 0}, 0);
    EXPECT_NEAR(c->m_stepTimer, 1 / 60.0f, 1e-6f);
    const std::vector<float> v = Output(c);
    EXPECT_NEAR(v[8 + 1], -0.5f, 1e-5f);
}

TEST_F(GrClothTest, LevelsOfDetailCarryVelocityAndRebuildAtRest) {
    // Level 0: four vertices in a square; level 1: the first three, vertex 3 rebuilt
    // as p1 + p2 - p0.
    CIGrCloth* c = Make({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, -1, 0}}, {0, 2, 1, 1, 2, 3}, 1);
    const uint16_t tri[3] = {0, 2, 1};
    const Coord3f weights[1] = {{-1, 1, 1}};
    const uint16_t map[3] = {0, 1, 2};
    GrClothAddLod(H(), 3, 3, tri, weights, map);
    Step(c, 0.2f, GR_MATRIX_IDENTITY);
    GrClothSetLod(H(), 5); // clamped to the last level
    EXPECT_EQ(c->m_lodLevel, 1u);
    EXPECT_EQ(c->GetVertexCount(), 3u);
    EXPECT_EQ(c->GetIndexCount(), 3u);
    Step(c, 0.2f, GR_MATRIX_IDENTITY, {0, -900, 0}, 0);
    const float timer = c->m_stepTimer = 0.01f;
    GrClothSetLod(H(), 1); // the level in use: nothing changes, not even the timer
    EXPECT_EQ(c->m_stepTimer, timer);

    GrClothSetLod(H(), 0);
    EXPECT_EQ(c->m_stepTimer, 0);
    const GrClothParticles& p = c->m_cps[0];
    // Shared vertices keep their velocity (prev y 0, current y -1 for the free ones).
    EXPECT_FLOAT_EQ(p.m_curr[1].y - p.m_prev[1].y, -1);
    // The rebuilt vertex starts at rest (all three fell by 1: no pinning without passes).
    EXPECT_FLOAT_EQ(p.m_curr[3].x, 1);
    EXPECT_FLOAT_EQ(p.m_curr[3].y, -2);
    EXPECT_EQ(p.m_prev[3].y, p.m_curr[3].y);
    EXPECT_EQ(c->m_normals.Count(), 4u);
    const std::vector<float> v = Output(c);
    EXPECT_EQ(v.size(), 32u);
}

TEST_F(GrClothTest, RestLengthsFollowTheAnchorScale) {
    CIGrCloth* c = Make({{0, 0, 0}, {0, -1, 0}}, {}, 1);
    const uint16_t pair[2] = {0, 1};
    const float rest = 1;
    GrClothSetConstraints(H(), 0, 1, pair, &rest);
    Step(c, 0.1f, ClothTestAt({0, 0, 0}, 2));
    EXPECT_NEAR(c->m_cps[0].m_constraints[0].length, 2, 0.02f); // table square root
    Step(c, 0.1f, ClothTestAt({0, 0, 0}, 3));
    EXPECT_NEAR(c->m_cps[0].m_constraints[0].length, 3, 0.03f);
    Step(c, 0.1f, ClothTestAt({0, 0, 0}, 1));
    EXPECT_NEAR(c->m_cps[0].m_constraints[0].length, 1, 0.01f);
}

TEST_F(GrClothTest, NormalizedNormalsAreNearUnitLength) {
    const uint32_t w = 3, rows = 3;
    CIGrCloth* c = Make(ClothTestGrid(w, rows), ClothTestTriangles(w, rows), w, GR_CLOTH_NORMALIZE);
    Step(c, 0.1f, GR_MATRIX_IDENTITY);
    Step(c, 0.1f, GR_MATRIX_IDENTITY);
    for (const Coord3f& n : c->m_normals)
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1, 0.01f);
}

} // namespace

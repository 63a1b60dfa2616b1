#include "Engine/Gr/GrCloud.h"

#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using CVertex = CIGrCloud::Vertex;

const float kCloudZero[2] = {0, 0};
const float kCloudOne[2] = {1, 1};
const Coord3f kCloudOrigin = {0, 0, 0};

class GrCloudTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrRandSeed(1);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        for (HGrCloud h : m_handles)
            HandleClose(h);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrRandSeed(1);
        GrTest::TearDown();
    }
    CIGrCloud* Make(float lifeMin, float lifeMax, uint32_t flags = 0, float size = 1,
                    Coord3f gravity = {0, 0, 0}, float drag = 0) {
        const float life[2] = {lifeMin, lifeMax};
        const Coord3f force = {0, 0, 0};
        m_handles.push_back(
            GrCloudCreate(0, size, &force, &gravity, drag, life, 0, nullptr, flags));
        return IGrCloudResolve(m_handles.back());
    }
    HGrCloud H() const { return m_handles.back(); }
    uint32_t AddEmitter(uint32_t shape, float period, const float shapeRange[2] = kCloudZero,
                        Coord3f velocity = {0, 0, 0}, const float direction[2] = kCloudZero,
                        const float inherit[2] = kCloudZero) {
        return GrCloudAddEmitter(H(), shape, period, shapeRange, &velocity, inherit, direction,
                                 kCloudZero, kCloudOne);
    }
    void PlaceEmitter(uint32_t emitter, Coord3f at) {
        GrMatrix m = GR_MATRIX_IDENTITY;
        m.m[0][3] = at.x;
        m.m[1][3] = at.y;
        m.m[2][3] = at.z;
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, m);
        GrCloudSetEmitterTransform(H(), emitter);
    }
    int Advance(float dt, uint32_t emitters = 1) {
        const int active[4] = {1, 1, 1, 1};
        return GrCloudAdvance(H(), dt, nullptr, emitters, active);
    }
    // Vertices and indices as a back end would ask for them.
    void Output(CIGrCloud* c, std::vector<CVertex>* v, std::vector<uint16_t>* ix,
                uint32_t renderFlags = 0, const GrMatrix* view = nullptr) {
        v->assign(c->GetVertexCount(), CVertex{});
        ix->assign(c->GetIndexCount(), 0);
        int transformed = 0;
        c->OutputVertices(c->GetVertexCount(), v->data(), CVertex::Fvf, c->GetIndexCount(),
                          ix->data(), &GR_MATRIX_IDENTITY, view ? view : &GR_MATRIX_IDENTITY,
                          &transformed, renderFlags);
        EXPECT_EQ(transformed, 1);
    }
    static GrCloudParticle At(Coord3f position, float age, uint32_t random = 0) {
        GrCloudParticle p = {};
        p.position = position;
        p.age = age;
        p.lifetime = 100;
        p.invMass = 1;
        p.random = random;
        return p;
    }

    std::vector<HGrCloud> m_handles;
};

TEST_F(GrCloudTest, FullTimerEmitsAlongThePathThenOnePerPeriod) {
    CIGrCloud* c = Make(100, 100);
    AddEmitter(GR_CLOUD_EMITTER_CIRCLE, 0.1f);
    PlaceEmitter(0, kCloudOrigin);
    EXPECT_EQ(Advance(0), 0); // marks the cloud advanced: the next placement is a move
    PlaceEmitter(0, {3.5f, 0, 0});
    EXPECT_EQ(Advance(0.35f), 1);

    ASSERT_EQ(c->m_particleArray.Count(), 4u);
    std::vector<std::pair<float, float>> ageX;
    for (const GrCloudParticle& p : c->m_particleArray)
        ageX.push_back({p.age, p.position.x});
    std::sort(ageX.rbegin(), ageX.rend());
    // Born at s = (dt - age) / dt on the Hermite path from rest at 0 to 3.5 at 10/s.
    const float ages[4] = {0.35f, 0.25f, 0.15f, 0.05f};
    for (uint32_t k = 0; k < 4; ++k) {
        const float s = (0.35f - ages[k]) / 0.35f;
        EXPECT_NEAR(ageX[k].first, ages[k], 1e-5f) << k;
        EXPECT_NEAR(ageX[k].second, -3.5f * s * s * s + 7 * s * s, 1e-4f) << k;
    }
    EXPECT_EQ(ageX[0].second, 0); // the first at the previous position
    EXPECT_NEAR(c->m_emitters[0].timer, 0.05f, 1e-5f);

    Advance(0.1f);
    EXPECT_EQ(c->m_particleArray.Count(), 5u);
    Advance(0.02f);
    EXPECT_EQ(c->m_particleArray.Count(), 5u);
    Advance(0.1f);
    EXPECT_EQ(c->m_particleArray.Count(), 6u);
    // An inactive emitter keeps its timer; an index past the list is skipped.
    const int off[1] = {0};
    GrCloudAdvance(H(), 1, nullptr, 1, off);
    EXPECT_EQ(c->m_particleArray.Count(), 6u);
}

TEST_F(GrCloudTest, LongPausesEmitOneLifetimeAtMost) {
    CIGrCloud* c = Make(2, 2);
    AddEmitter(GR_CLOUD_EMITTER_CIRCLE, 0.1f);
    GrRandSeed(5);
    Advance(10);
    EXPECT_THAT(c->m_particleArray.Count(), testing::AnyOf(20u, 21u));
    // Only those were born (two draws each: the angle and the random value), not a
    // hundred that die at birth.
    const uint32_t next = GrRand();
    GrRandSeed(5);
    for (uint32_t i = 0; i < 2 * c->m_particleArray.Count(); ++i)
        GrRand();
    EXPECT_EQ(GrRand(), next);
    for (const GrCloudParticle& p : c->m_particleArray)
        EXPECT_LE(p.age, 2.0f);
    // The reserve covers one lifetime per emitter.
    EXPECT_GE(c->m_particleArray.Alloc(), 20u);
}

TEST_F(GrCloudTest, ZeroDtAndStop) {
    CIGrCloud* c = Make(1, 3);
    EXPECT_EQ(GrCloudStop(H()), 0); // nothing alive
    AddEmitter(GR_CLOUD_EMITTER_SPHERE, 0.5f);
    EXPECT_EQ(Advance(0), 0);
    EXPECT_EQ(c->m_particleArray.Count(), 0u);
    EXPECT_EQ(c->m_emitters[0].timer, 0.5f);
    Advance(0.25f);
    ASSERT_EQ(c->m_particleArray.Count(), 1u);
    const GrCloudParticle before = c->m_particleArray[0];
    EXPECT_EQ(Advance(0), 1);
    EXPECT_EQ(c->m_particleArray[0].age, before.age);

    const float left = before.lifetime - before.age;
    EXPECT_FLOAT_EQ(GrCloudStop(H()), left);
    EXPECT_EQ(c->m_emitters.Count(), 0u);
    Advance(left + 0.01f);
    EXPECT_EQ(c->m_particleArray.Count(), 0u);
    EXPECT_EQ(GrCloudStop(H()), 0);
}

TEST_F(GrCloudTest, ParticlesFlyWithGravityAndDrag) {
    CIGrCloud* c = Make(100, 100, 0, 0.5f, {0, 0, -4}, 0.5f);
    AddEmitter(GR_CLOUD_EMITTER_LINE, 10, kCloudZero, {2, 0, 0});
    Advance(0.5f); // born at once, stepped by 0.5
    ASSERT_EQ(c->m_particleArray.Count(), 1u);
    // dv = (a - drag v) t; p += (dv / 2 + v) t; v += dv.
    const float t = 0.5f;
    const float dvx = (0 - 0.5f * 2) * t, dvz = -4 * t;
    const GrCloudParticle& p = c->m_particleArray[0];
    EXPECT_FLOAT_EQ(p.position.x, (dvx / 2 + 2) * t);
    EXPECT_FLOAT_EQ(p.position.z, dvz / 2 * t);
    EXPECT_FLOAT_EQ(p.velocity.x, 2 + dvx);
    EXPECT_FLOAT_EQ(p.velocity.z, dvz);
    // The bound is the box of the first particle's birth point and its position, grown by
    // 1.5 sizes.
    EXPECT_FLOAT_EQ(c->m_bound.m_centre.x, p.position.x / 2);
    EXPECT_FLOAT_EQ(c->m_bound.m_boxExtent.x, p.position.x / 2 + 0.75f);
    EXPECT_FLOAT_EQ(c->m_bound.m_boxExtent.y, 0.75f);

    // Far away: no bound rather than a huge one.
    c->m_particleArray[0].position = {2e6f, 0, 0};
    Advance(0.01f);
    EXPECT_EQ(c->m_bound.m_sphereRadius, 0);
    EXPECT_EQ(c->m_bound.m_boxExtent.x, 0);
}

TEST_F(GrCloudTest, ObstaclesReflectDampStopAndKill) {
    struct Case {
        uint32_t type;
        float damping;
        uint32_t alive;
        float z, vz; // after the crossing step (from z 1 at -10/s over 0.5 s: crossing at f = 0.2)
    } cases[] = {
        {GR_CLOUD_OBSTACLE_REFLECT, 0, 1, 4, 10},  {GR_CLOUD_OBSTACLE_REFLECT, 0.5f, 1, 2, 5},
        {GR_CLOUD_OBSTACLE_DAMP, 0.5f, 1, -2, -5}, {GR_CLOUD_OBSTACLE_STOP, 0.5f, 1, 0, 0},
        {GR_CLOUD_OBSTACLE_KILL, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CIGrCloud* c = Make(100, 100);
        AddEmitter(GR_CLOUD_EMITTER_CIRCLE, 1, kCloudZero, {0, 0, -10});
        PlaceEmitter(0, {0, 0, 1});
        const float plane[4] = {0, 0, 1, 0};
        GrCloudSetObstacles(H(), 1, plane, &k.type, &k.damping);
        Advance(0.5f);
        ASSERT_EQ(c->m_particleArray.Count(), k.alive) << k.type;
        if (!k.alive)
            continue;
        const GrCloudParticle& p = c->m_particleArray[0];
        EXPECT_NEAR(p.position.z, k.z, 1e-5f) << k.type << " " << k.damping;
        EXPECT_NEAR(p.velocity.z, k.vz, 1e-5f) << k.type << " " << k.damping;
        if (k.type == GR_CLOUD_OBSTACLE_STOP) {
            Advance(3);
            EXPECT_EQ(c->m_particleArray[0].position.z, 0); // rests at the crossing point
        }
    }
    // A particle already behind the plane, or moving away from it, is left alone.
    CIGrCloud* c = Make(100, 100);
    AddEmitter(GR_CLOUD_EMITTER_CIRCLE, 1, kCloudZero, {0, 0, 10});
    const float plane[4] = {0, 0, -1, 0}; // front is z < 0
    const uint32_t reflect = GR_CLOUD_OBSTACLE_REFLECT;
    const float none = 0;
    GrCloudSetObstacles(H(), 1, plane, &reflect, &none);
    Advance(0.5f);
    EXPECT_FLOAT_EQ(c->m_particleArray[0].position.z, 5);
}

TEST_F(GrCloudTest, ShapesPlaceOffsetsOnTheEmitterAxes) {
    // The emitter's rows (not its columns) are the shape's axes: R0 = y, R1 = z.
    GrMatrix m = {{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}, GR_MATRIX_ROTATION};
    const float range[2] = {1, 2};
    const float inv = 1 / 32767.0f;
    for (uint32_t shape = 0; shape <= 4; ++shape) {
        CIGrCloud* c = Make(100, 100);
        const float dir[2] = {1, 1}; // velocity = offset
        AddEmitter(shape, 1 / 64.0f, range, {0, 0, 0}, dir);
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, m);
        GrCloudSetEmitterTransform(H(), 0);
        Advance(1);
        ASSERT_EQ(c->m_particleArray.Count(), 65u) << shape;
        for (const GrCloudParticle& p : c->m_particleArray) {
            const Coord3f o = p.velocity; // the offset, also the speed along it
            const float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
            switch (shape) {
            case GR_CLOUD_EMITTER_CIRCLE:
                EXPECT_EQ(o.x, 0);
                EXPECT_GE(len, 1 - 1e-5f);
                EXPECT_LE(len, 2 + 1e-5f);
                break;
            case GR_CLOUD_EMITTER_LINE:
                EXPECT_TRUE(o.x == 0 && o.z == 0);
                EXPECT_GE(o.y, 1 - inv);
                EXPECT_LE(o.y, 2 + inv);
                break;
            case GR_CLOUD_EMITTER_MESH: // no model: on the path, no offset
                EXPECT_EQ(len, 0);
                break;
            case GR_CLOUD_EMITTER_RECTANGLE:
                EXPECT_EQ(o.x, 0);
                EXPECT_LE(std::fabs(o.y), 2 + 1e-5f); // max along R0
                EXPECT_LE(std::fabs(o.z), 1 + 1e-5f); // min along R1
                break;
            case GR_CLOUD_EMITTER_SPHERE:
                EXPECT_GE(len, 1 - 1e-4f);
                EXPECT_LE(len, 2 + 1e-4f);
                break;
            }
            // The offset moved the particle off the emitter by as much (after its first step).
            const float t = p.age;
            EXPECT_NEAR(p.position.x, o.x * (1 + t), 1e-4f);
            EXPECT_NEAR(p.position.y, o.y * (1 + t), 1e-4f);
            EXPECT_NEAR(p.position.z, o.z * (1 + t), 1e-4f);
        }
    }
    // A zero shape range puts every particle on the path, whatever the direction range.
    CIGrCloud* c = Make(100, 100);
    const float dir[2] = {5, 5};
    AddEmitter(GR_CLOUD_EMITTER_SPHERE, 0.01f, kCloudZero, {0, 0, 0}, dir);
    Advance(0.1f);
    for (const GrCloudParticle& p : c->m_particleArray) {
        EXPECT_EQ(p.position.x, 0);
        EXPECT_EQ(p.velocity.x, 0);
    }
}

TEST_F(GrCloudTest, TheSameSeedGivesTheSameCloud) {
    auto run = [this] {
        GrRandSeed(77);
        CIGrCloud* c = Make(1, 3);
        const float range[2] = {0.5f, 2};
        const float random[2] = {0, 1};
        const Coord3f v = {0, 1, 0};
        GrCloudAddEmitter(H(), GR_CLOUD_EMITTER_SPHERE, 0.02f, range, &v, kCloudZero, range, random,
                          range);
        Advance(0.3f);
        std::vector<float> out;
        for (const GrCloudParticle& p : c->m_particleArray)
            out.insert(out.end(),
                       {p.position.x, p.velocity.y, p.invMass, p.lifetime, float(p.random)});
        return out;
    };
    const std::vector<float> a = run();
    EXPECT_GE(a.size(), 15u * 5);
    EXPECT_EQ(run(), a);
}

TEST_F(GrCloudTest, MisuseIsFatal) {
    const float inverted[2] = {2, 1};
    const Coord3f zero = {0, 0, 0};
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, inverted, 0, nullptr, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("range.min <= range.max"));
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, kCloudZero, 0, nullptr, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("particleLifetime.min > 0"));
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, kCloudOne, 0.5f, nullptr, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("rebirthCloudPtr"));
    Make(1, 1);
    EXPECT_EXIT(
        {
            AddEmitter(7, 0.1f);
            Advance(1);
        },
        testing::ExitedWithCode(1), testing::HasSubstr("'emitter->shape'"));
}

// Drawing.

TEST_F(GrCloudTest, RampsHoldSixtyEntriesPerSecondUpTo256) {
    struct Case {
        float lifeMin, lifeMax;
        uint32_t entries;
        float rate;
    } cases[] = {{1, 1, 61, 60}, {1, 2, 121, 60}, {10, 10, 256, 25.5f}};
    for (const Case& k : cases) {
        CIGrCloud* c = Make(k.lifeMin, k.lifeMax);
        const float times[2] = {0, 1};
        const uint32_t colors[2] = {0xFFFFFFFF, 0};
        GrCloudSetColorRamp(H(), 2, times, colors);
        EXPECT_EQ(c->m_colorRamp.Count(), k.entries);
        EXPECT_FLOAT_EQ(c->m_rampRate, k.rate);
    }
}

TEST_F(GrCloudTest, ColorRampInterpolatesBytesAndHoldsTheLastKey) {
    CIGrCloud* c = Make(1, 1);
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFFFF0000, 0xFF0000FF};
    GrCloudSetColorRamp(H(), 2, times, colors);
    EXPECT_EQ(c->m_colorRamp[0], 0xFFFF0000u);
    EXPECT_EQ(c->m_colorRamp[30], 0xFF7F007Fu);
    EXPECT_EQ(c->m_colorRamp[60], 0xFF0000FFu);

    c->m_particleArray.Add(At(kCloudOrigin, 0.5f));
    c->m_particleArray.Add(At(kCloudOrigin, 7)); // past the table: the last entry
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(c, &v, &ix);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].diffuse, 0xFF7F007Fu);
    EXPECT_EQ(v[3].diffuse, 0xFF0000FFu);
    EXPECT_TRUE(ix.empty());

    // Halved under render flag 0x2000.
    const uint32_t one = 0xFF804020;
    GrCloudSetColorRamp(H(), 1, times, &one);
    EXPECT_EQ(c->m_colorRamp.Count(), 1u);
    Output(c, &v, &ix, 0x2000);
    EXPECT_EQ(v[0].diffuse, 0x7F402010u);
    EXPECT_EQ(v[5].diffuse, 0x7F402010u);
}

TEST_F(GrCloudTest, ScaleRampSizesTrianglesAndWidensTheColours) {
    CIGrCloud* c = Make(1, 1, 0, 0.25f);
    const float times[2] = {0, 1};
    const float scales[2] = {2, 4};
    GrCloudSetScaleRamp(H(), 2, times, scales);
    EXPECT_EQ(c->m_scaleRamp.Count(), 61u);
    EXPECT_EQ(c->m_colorRamp.Count(), 61u);
    EXPECT_EQ(c->m_colorRamp[60], 0xFFFFFFFFu);
    EXPECT_EQ(c->m_particleSize, 4);

    c->m_particleArray.Add(At({1, 2, 3}, 0.5f));
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(c, &v, &ix);
    // Corners (0, 1.5), (1, -0.5), (-1, -0.5) times the size 3 at age 0.5.
    const float expect[3][2] = {{1, 2 + 4.5f}, {1 + 3, 2 - 1.5f}, {1 - 3, 2 - 1.5f}};
    const float uv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(v[k].position.x, expect[k][0], 1e-4f) << k;
        EXPECT_NEAR(v[k].position.y, expect[k][1], 1e-4f) << k;
        EXPECT_EQ(v[k].position.z, 3);
        EXPECT_EQ(v[k].uv[0], uv[k][0]);
        EXPECT_EQ(v[k].uv[1], uv[k][1]);
    }
    // One key: back to a fixed size.
    GrCloudSetScaleRamp(H(), 1, times, scales);
    EXPECT_EQ(c->m_scaleRamp.Count(), 0u);
    EXPECT_EQ(c->m_particleSize, 2);
}

TEST_F(GrCloudTest, QuadsFaceTheViewAndIndexInPairs) {
    CIGrCloud* c = Make(1, 1, GR_CLOUD_QUAD_GEOMETRY, 2);
    c->m_particleArray.Add(At({0, 0, 0}, 0));
    c->m_particleArray.Add(At({5, 0, 0}, 0));
    // A view turned 90 degrees about y: view x is world -z.
    GrMatrix view = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}, GR_MATRIX_ROTATION};
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(c, &v, &ix, 0, &view);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_THAT(ix, testing::ElementsAre(0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6));
    // Corner 1 is view (0.5, 0.5) x size 2: world z -1, y 1.
    EXPECT_NEAR(v[5].position.x, 5, 1e-6f);
    EXPECT_NEAR(v[5].position.y, 1, 1e-6f);
    EXPECT_NEAR(v[5].position.z, -1, 1e-6f);
    EXPECT_EQ(v[6].uv[0], 1);
    EXPECT_EQ(v[6].uv[1], 1);

    // Flat quads lie in the x-y plane, corners a quarter turn apart from the random value.
    CIGrCloud* f = Make(1, 1, GR_CLOUD_FLAT_QUADS, 2);
    EXPECT_EQ(f->m_flags, GR_CLOUD_FLAT_QUADS | GR_CLOUD_QUAD_GEOMETRY);
    f->m_particleArray.Add(At({0, 0, 0}, 0, 4)); // -90 degrees
    Output(f, &v, &ix, 0, &view);
    const float corners[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].position.x, corners[k][0], 1e-6f) << k;
        EXPECT_NEAR(v[k].position.y, corners[k][1], 1e-6f) << k;
        EXPECT_EQ(v[k].position.z, 0);
    }
}

TEST_F(GrCloudTest, FlipbookFramesByAge) {
    struct Case {
        uint32_t start, count;
        float age;
        float left, top; // of the cell shown
    } cases[] = {
        {0, 16, 0.3f, 0.5f, 0},      // cell 2
        {2, 4, 0, 0, 0.25f},         // the start counts twice: cell 4
        {0, 16, 2.0f, 0, 0},         // frame 16 wraps to 0
        {0, 16, 1.7f, 0.25f, 0.75f}, // frame 13: row 3, column 1
    };
    for (const Case& k : cases) {
        CIGrCloud* c = Make(100, 100);
        GrCloudSetFlipbook(H(), 4, 4, k.start, k.count, 8);
        EXPECT_TRUE(c->m_flags & GR_CLOUD_QUAD_GEOMETRY);
        c->m_particleArray.Add(At(kCloudOrigin, k.age));
        std::vector<CVertex> v;
        std::vector<uint16_t> ix;
        Output(c, &v, &ix);
        EXPECT_FLOAT_EQ(v[0].uv[0], k.left) << k.start << " " << k.age;
        EXPECT_FLOAT_EQ(v[0].uv[1], k.top) << k.start << " " << k.age;
        EXPECT_FLOAT_EQ(v[2].uv[0], k.left + 0.25f);
        EXPECT_FLOAT_EQ(v[2].uv[1], k.top + 0.25f);
    }
    // An empty grid from model data draws the whole texture.
    CGrLogCapture log;
    CIGrCloud* c = Make(100, 100);
    GrCloudSetFlipbook(H(), 0, 4, 0, 16, 8);
    EXPECT_EQ(c->m_flipbook, nullptr);
    EXPECT_THAT(log.Messages(), testing::Contains(testing::HasSubstr("no cells")));
    c->m_particleArray.Add(At(kCloudOrigin, 1));
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(c, &v, &ix);
    EXPECT_EQ(v[2].uv[0], 1);
}

TEST_F(GrCloudTest, DepthSortPutsTheFarthestFirst) {
    CIGrCloud* c = Make(100, 100, GR_CLOUD_QUAD_GEOMETRY);
    std::vector<float> depths;
    for (uint32_t i = 0; i < 300; ++i) {
        const float z = float((i * 7919) % 101) - 50;
        c->m_particleArray.Add(At({float(i), 0, z}, 0));
        depths.push_back(z);
    }
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(c, &v, &ix); // no sort flag: order kept
    EXPECT_EQ(v[4].position.z, depths[1]);

    for (uint32_t flag : {0x20000u, 0x40000u, 0x80000u}) {
        Output(c, &v, &ix, flag);
        std::vector<float> got;
        for (const GrCloudParticle& p : c->m_particleArray)
            got.push_back(p.position.z);
        std::vector<float> want = depths;
        std::sort(want.rbegin(), want.rend());
        EXPECT_EQ(got, want) << flag;
        EXPECT_EQ(v[0].position.z, want[0]);
        c->m_particleArray[0].position.z = -100; // disturb for the next flag
        depths = got;
        depths[0] = -100;
    }
}

TEST_F(GrCloudTest, QuadCloudsHoldWhatSixteenBitIndicesReach) {
    // Period 1/1024: the first advance of 16383/1024 s fills the full timer's run of
    // 16384 births exactly, each further 1/1024 s one more.
    const float period = 1 / 1024.0f;
    const struct {
        uint32_t flags;
        uint32_t atLimit, onePast;
    } cases[] = {
        {GR_CLOUD_QUAD_GEOMETRY, GR_CLOUD_MAX_QUADS, GR_CLOUD_MAX_QUADS},
        {0, GR_CLOUD_MAX_QUADS, GR_CLOUD_MAX_QUADS + 1}, // triangles are not indexed
    };
    for (const auto& c : cases) {
        CIGrCloud* cloud = Make(1000, 1000, c.flags);
        AddEmitter(GR_CLOUD_EMITTER_CIRCLE, period);
        Advance(16383 * period);
        EXPECT_EQ(cloud->m_particleArray.Count(), c.atLimit) << c.flags;
        Advance(period);
        EXPECT_EQ(cloud->m_particleArray.Count(), c.onePast) << c.flags;
        // The timer runs on while the cloud is full: room later takes the next birth only.
        EXPECT_NEAR(cloud->m_emitters[0].timer, 0, 1e-6f);
    }
    // The last quad's indices reach 65535 and no further.
    CIGrCloud* full = IGrCloudResolve(m_handles[0]);
    std::vector<CVertex> v;
    std::vector<uint16_t> ix;
    Output(full, &v, &ix);
    ASSERT_EQ(ix.size(), 6u * GR_CLOUD_MAX_QUADS);
    EXPECT_THAT(std::vector<uint16_t>(ix.end() - 6, ix.end()), testing::ElementsAre(65532, 65533, 65535, 65535, 65533, 65534));
    // A triangle cloud past the limit that turns into quads keeps what can be indexed.
    GrCloudSetFlipbook(H(), 2, 2, 0, 4, 10);
    EXPECT_EQ(IGrCloudResolve(H())->m_particleArray.Count(), GR_CLOUD_MAX_QUADS);
}

} // namespace

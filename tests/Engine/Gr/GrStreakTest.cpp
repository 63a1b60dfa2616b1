#include "Engine/Gr/GrStreak.h"

#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using SVertex = CIGrStreak::Vertex;

class GrStreakTest : public GrTest {
protected:
    void TearDown() override {
        for (HGrStreak h : m_handles)
            HandleClose(h);
        GrTest::TearDown();
    }
    CIGrStreak* Make() {
        m_handles.push_back(GrStreakCreate(0));
        return IGrStreakResolve(m_handles.back());
    }
    HGrStreak H() const { return m_handles.back(); }
    void Feed(uint32_t emitter, float dt, Coord3f a, Coord3f b, Coord3f va = {0, 0, 0},
              Coord3f vb = {0, 0, 0}) {
        GrStreakSetEmitter(H(), emitter, dt, &a, &va, &b, &vb);
    }
    struct Output {
        std::vector<SVertex> v;
        std::vector<uint16_t> i;
    };
    Output Draw(CIGrStreak* s, uint32_t renderFlags = 0) {
        Output out;
        out.v.resize(s->GetVertexCount());
        out.i.resize(s->GetIndexCount());
        int transformed = -1;
        s->OutputVertices(uint32_t(out.v.size()), out.v.data(), 0x109, uint32_t(out.i.size()),
                          out.i.data(), nullptr, nullptr, &transformed, renderFlags);
        EXPECT_EQ(transformed, 0);
        return out;
    }

    std::vector<HGrStreak> m_handles;
};

TEST_F(GrStreakTest, CapacityFollowsLifeOverPeriod) {
    CIGrStreak* s = Make();
    struct Case {
        float life, period;
        uint32_t capacity;
    } cases[] = {{1, 0.25f, 7}, {1, 0.3f, 7}, {2, 1, 5}, {1, 1e-9f, GR_STREAK_MAX_CAPACITY}};
    for (const Case& c : cases) {
        uint32_t index = GrStreakAddEmitter(H(), c.life, c.period, 1, 0);
        EXPECT_EQ(s->m_emitters[index]->capacity, c.capacity) << c.life << "/" << c.period;
        EXPECT_EQ(s->m_emitters[index]->color, 0xFFFFFFFFu);
    }
}

TEST_F(GrStreakTest, FirstUpdatesDropAtTheirPlaceInTheFrame) {
    CIGrStreak* s = Make();
    GrStreakAddEmitter(H(), 1, 0.125f, 1, 0);
    GrStreakAddEmitter(H(), 1, 0.125f, 1, 0);
    // Below the period: only the head.
    Feed(1, 0.0625f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(s->GetVertexCount(), 2u);
    EXPECT_EQ(s->GetIndexCount(), 0u);

    // 0.3125 s with period 0.125: drops at t = 0.4 and 0.8 of the frame, then the head.
    const Coord3f va = {1, 0, 0};
    Feed(0, 0.3125f, {0, 0, 0}, {0, 1, 0}, va, va);
    GrStreakEmitter* e = s->m_emitters[0];
    ASSERT_EQ(e->count, 3u);
    EXPECT_EQ(s->m_totalSegments, 4u);
    // Each drop moved on by its velocity for the time since it fell.
    EXPECT_FLOAT_EQ(e->At(0).a.x, 0.1875f);
    EXPECT_FLOAT_EQ(e->At(1).a.x, 0.0625f);
    EXPECT_FLOAT_EQ(e->At(0).life, 1 - 0.1875f);
    EXPECT_FLOAT_EQ(e->At(1).life, 1 - 0.0625f);
    EXPECT_FLOAT_EQ(e->At(0).textureClock, 0.125f);
    EXPECT_FLOAT_EQ(e->At(1).textureClock, 0.25f);
    EXPECT_FLOAT_EQ(e->At(2).textureClock, 0.3125f);
    EXPECT_EQ(e->At(2).life, 1);
}

TEST_F(GrStreakTest, DropsFollowTheCurveThroughTheLastUpdates) {
    CIGrStreak* s = Make();
    GrStreakAddEmitter(H(), 10, 0.125f, 1, 0);
    const Coord3f d = {1, 2, 0};
    Feed(0, 0.25f, {0, 0, 0}, {0, 0, 1});
    Feed(0, 0.25f, d, {d.x, d.y, 1});
    // Moving at a steady pace, a drop at t of the frame lies t of the way along it.
    Feed(0, 0.3125f, {2 * d.x, 2 * d.y, 0}, {2 * d.x, 2 * d.y, 1});
    GrStreakEmitter* e = s->m_emitters[0];
    ASSERT_EQ(e->count, 3u + 2u + 2u); // the old drops, this frame's two, the head
    const float ts[2] = {0.4f, 0.8f};
    for (uint32_t k = 0; k < 2; ++k) {
        const GrStreakSegment& seg = e->At(4 + k);
        EXPECT_NEAR(seg.a.x, d.x * (1 + ts[k]), 1e-5) << k;
        EXPECT_NEAR(seg.a.y, d.y * (1 + ts[k]), 1e-5) << k;
        EXPECT_NEAR(seg.b.z, 1, 1e-5);
    }
}

TEST_F(GrStreakTest, DistanceEmittersDropByTravelAndFadeOnlyWhenMoving) {
    CIGrStreak* s = Make();
    GrStreakAddEmitter(H(), 1, 0.125f, 1, GR_STREAK_DISTANCE);
    for (int i = 0; i < 5; ++i)
        Feed(0, 10, {0, 0, 0}, {0, 1, 0});
    // The first head stays as the ribbon's end; nothing dropped, nothing faded.
    GrStreakEmitter* e = s->m_emitters[0];
    EXPECT_EQ(e->count, 2u);
    EXPECT_EQ(e->At(0).life, 1);
    EXPECT_EQ(e->dropTimer, 0);
    // 0.3125 units moved count as 0.3125 s whatever dt says.
    Feed(0, 0, {0.3125f, 0, 0}, {0.3125f, 1, 0});
    EXPECT_EQ(e->count, 4u);
    EXPECT_FLOAT_EQ(e->At(0).life, 0.6875f); // the old head, faded by the distance
}

TEST_F(GrStreakTest, StripColoursTextureAndIndices) {
    CIGrStreak* s = Make();
    GrStreakAddEmitter(H(), 1, 0.5f, 2, 0);
    GrStreakAddEmitter(H(), 1, 0.5f, 1, GR_STREAK_OPAQUE | GR_STREAK_ABSOLUTE_TEXCOORD);
    const uint32_t color = 0x80102030;
    GrStreakSetEmitterColor(H(), 0, &color);
    for (uint32_t e = 0; e < 2; ++e) {
        Feed(e, 0.25f, {0, 0, 0}, {0, 1, 0});
        Feed(e, 0.25f, {1, 0, 0}, {1, 1, 0});
        Feed(e, 0.25f, {2, 0, 0}, {2, 1, 0});
    }
    // Each: the first head (now half faded), the drop at 0.5 s, the head.
    ASSERT_EQ(s->m_emitters[0]->count, 3u);
    EXPECT_FLOAT_EQ(s->m_emitters[0]->At(0).life, 0.5f);
    Output out = Draw(s);
    ASSERT_EQ(out.v.size(), 12u);
    ASSERT_EQ(out.i.size(), 24u);
    EXPECT_EQ(out.v[0].diffuse, 0x40102030u); // half faded
    EXPECT_EQ(out.v[4].diffuse, 0x80102030u); // head
    EXPECT_EQ(out.v[5].diffuse, 0x80102030u);
    EXPECT_EQ(out.v[6].diffuse, 0xFFFFFFFFu); // opaque
    // Relative u: the head at 1, older ones back by age / life x scale.
    EXPECT_FLOAT_EQ(out.v[4].uv[0], 1);
    EXPECT_FLOAT_EQ(out.v[0].uv[0], 1 - 0.5f * 2);
    EXPECT_EQ(out.v[0].uv[1], 0);
    EXPECT_EQ(out.v[1].uv[1], 1);
    // Absolute u: the drop clock over life.
    EXPECT_FLOAT_EQ(out.v[8].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(out.v[10].uv[0], 0.75f);
    EXPECT_EQ(out.v[10].position.x, 2);
    EXPECT_EQ(out.v[11].position.y, 1);
    EXPECT_THAT(std::vector<uint16_t>(out.i.begin(), out.i.begin() + 6),
                testing::ElementsAre(0, 2, 3, 0, 3, 1));
    EXPECT_THAT(std::vector<uint16_t>(out.i.begin() + 12, out.i.begin() + 18),
                testing::ElementsAre(6, 8, 9, 6, 9, 7));
    EXPECT_EQ(Draw(s, 0x2000).v[4].diffuse, 0x40081018u);
}

TEST_F(GrStreakTest, RibbonsEndInOneFadedSectionAndLongPausesFitTheRing) {
    CIGrStreak* s = Make();
    GrStreakAddEmitter(H(), 1, 0.25f, 1, 0);
    GrStreakEmitter* e = s->m_emitters[0];
    for (int i = 0; i < 40; ++i) {
        Feed(0, 0.1f, {float(i), 0, 0}, {float(i), 1, 0});
        ASSERT_LE(e->count, e->capacity);
        if (e->count > 2) {
            EXPECT_GT(e->At(1).life, 0) << i;
        }
    }
    EXPECT_LE(e->At(0).life, 0.1f);

    // The next section fades out exactly in this step: the older one goes.
    GrStreakAddEmitter(H(), 1, 0.5f, 1, 0);
    GrStreakEmitter* x = s->m_emitters[1];
    for (float dt : {0.25f, 0.25f, 0.25f})
        Feed(1, dt, {0, 0, 0}, {0, 1, 0}); // lives 0.5, 0.75 and the head
    ASSERT_EQ(x->count, 3u);
    Feed(1, 0.75f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(x->count, 4u); // the faded end, two drops, the head
    EXPECT_EQ(x->At(0).life, 0);
    EXPECT_GT(x->At(1).life, 0);

    // A long pause: the skip rule keeps the drops within the ring.
    Feed(0, 100, {50, 0, 0}, {50, 1, 0});
    EXPECT_LE(e->count, e->capacity);
    EXPECT_GE(e->count, 4u);
}

TEST_F(GrStreakTest, BoundCoversEveryEmitterAndIsEmptyWithoutSections) {
    CIGrStreak* s = Make();
    GrStreakUpdateBound(H());
    EXPECT_EQ(s->m_bound.m_sphereRadius, 0);
    GrStreakAddEmitter(H(), 1, 0.5f, 1, 0);
    GrStreakAddEmitter(H(), 1, 0.5f, 1, 0);
    GrStreakUpdateBound(H());
    EXPECT_EQ(s->m_bound.m_sphereRadius, 0);
    EXPECT_EQ(s->m_bound.m_centre.x, 0);
    Feed(0, 0.1f, {-2, 0, 0}, {-2, 1, 0});
    Feed(1, 0.1f, {4, 0, 0}, {4, 3, 0});
    GrStreakUpdateBound(H());
    EXPECT_FLOAT_EQ(s->m_bound.m_centre.x, 1);
    EXPECT_FLOAT_EQ(s->m_bound.m_centre.y, 1.5f);
    EXPECT_FLOAT_EQ(s->m_bound.m_boxExtent.x, 3);
}

TEST_F(GrStreakTest, MisuseIsFatal) {
    Make();
    EXPECT_EXIT(GrStreakAddEmitter(H(), 1, 0, 1, 0), testing::ExitedWithCode(1),
                testing::HasSubstr("period > 0"));
    EXPECT_EXIT(Feed(0, 0.1f, {0, 0, 0}, {0, 0, 0}), testing::ExitedWithCode(1),
                testing::HasSubstr("emitter < m_emitters.Count()"));
}

} // namespace

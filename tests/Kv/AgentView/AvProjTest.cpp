// Projectiles on their arcs over a ground profile the test lays out.
#include "AvRecordingDevice.h"
#include "AvSndRecorder.h"
#include "AvTestFixture.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvStreak.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

struct Hill {
    float fraction, z;
};
std::vector<Hill> s_hills;
bool s_profileFails = false;

// Flat ground at 0 from `from` to `to` with the hills between.
bool Profile(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices) {
    // Fails before adding a vertex, so the caller gets an empty list along with the false.
    if (s_profileFails)
        return false;
    vertices->Add({from.x, from.y, 0});
    // Hills go out in list order, not sorted by fraction. On a shot from x 0 to x 1000, a fraction
    // of 0.25 puts the hill at x 250.
    for (const Hill& h : s_hills)
        vertices->Add(
            {from.x + h.fraction * (to.x - from.x), from.y + h.fraction * (to.y - from.y), h.z});
    vertices->Add({to.x, to.y, 0});
    return true;
}

// The model sounds' key of index 0.
constexpr uint32_t IMPACT_KEY = 0x300F0AA8;
constexpr uint32_t IMPACT_FILE = 4242;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

} // namespace

class AvProjTest : public AvTest {
protected:
    // The base fixture comes first because the device needs its context. The profile query has to
    // be in place before a test fires.
    void SetUp() override {
        AvTest::SetUp();
        s_hills.clear();
        s_profileFails = false;
        AvProjSetProfileQuery(Profile);
        av_test::SndRecorderInstall();
        m_device = std::make_unique<CAvRecordingDevice>();
        // The streaks adjust their textures, so these must allow it.
        AvSetTextureLoader(
            [](uint32_t, uint32_t flags) { return GrTextureCreateColorEx(0xFFFFFFFF, flags); });
    }
    // Runs in reverse of the setup: streaks and projectiles end while the device still exists, and
    // the device goes before the base fixture. The count check holds every test to a shutdown that
    // gives up spare records as well as flying ones.
    void TearDown() override {
        AvStreakShutdown();
        AvProjShutdown();
        EXPECT_EQ(AvProjFlyingCount() + AvProjFreeCount(), 0u);
        AvProjSetProfileQuery(nullptr);
        AvSndSetCalls(nullptr);
        m_device.reset();
        AvTest::TearDown();
    }
    // Returns null when the shot is refused. The pointer belongs to the projectile code and must
    // not be used after the flight ends or after AvProjShutdown.
    static AvProj* Fire(const Coord3f& start, const Coord3f& end, float seconds = 1,
                        uint32_t flags = 0) {
        return AvProjCreate(u"arrow.mdl", start, end, seconds, flags);
    }
    // Advances every projectile by the given seconds. The list is emptied first, so it holds the
    // models of this frame only.
    void Frame(float seconds) {
        m_list.Clear();
        EXPECT_TRUE(AvProjRenderAll(seconds, &m_list));
    }
    TArray<HGrModel> m_list;
    std::unique_ptr<CAvRecordingDevice> m_device;
};

// The distance is measured horizontally: the same-point case is 50 apart in height and is still
// refused. Both range limits are inclusive, at 12 and 5000. Nothing is shut down between cases, so
// the two accepted shots are still flying when the counts are read.
TEST_F(AvProjTest, RefusesRangesTimesFilesAndPointsOutOfBounds) {
    struct Case {
        const char* name;
        Coord3f start, end;
        float seconds;
        bool made;
    } cases[] = {
        {"11.9 apart", {100, 100, 0}, {111.9f, 100, 0}, 1, false},
        {"12 apart", {100, 100, 0}, {112, 100, 0}, 1, true},
        {"5000 apart", {100, 100, 0}, {100, 5100, 0}, 4, true},
        {"5001 apart", {100, 100, 0}, {100, 5101, 0}, 4, false},
        {"same point", {100, 100, 0}, {100, 100, -50}, 1, false},
        {"zero time", {100, 100, 0}, {600, 100, 0}, 0, false},
        {"infinite time", {100, 100, 0}, {600, 100, 0}, INF, false},
        {"start x infinite", {INF, 100, 0}, {600, 100, 0}, 1, false},
        {"start z NaN", {100, 100, NAN_F}, {600, 100, 0}, 1, false},
        {"end y NaN", {100, 100, 0}, {600, NAN_F, 0}, 1, false},
        {"end z infinite", {100, 100, 0}, {600, 100, -INF}, 1, false},
    };
    for (const Case& c : cases) {
        AvProj* proj = Fire(c.start, c.end, c.seconds);
        EXPECT_EQ(proj != nullptr, c.made) << c.name;
    }
    EXPECT_EQ(AvProjFlyingCount(), 2u);
    EXPECT_EQ(AvProjFreeCount(), 0u); // refused before a record was taken

    AvStandInSetAbsent(u"arrow.mdl", true);
    EXPECT_EQ(Fire({100, 100, 0}, {600, 100, 0}), nullptr);
    AvStandInSetAbsent(u"arrow.mdl", false);
}

// Height follows start + vz0·t + gravity·t², with no half in the last term, so landing at height h
// above a start at 0 after T seconds needs vz0 = h/T - gravity·T. With T 1 and gravity 720, level
// ground gives -720 and an end at -100 gives -820. An end at 50 lies under the ground, so h
// becomes 0 and the result is -720 again.
TEST_F(AvProjTest, FlatArcRisesAndFallsWithDefaultGravity) {
    struct Case {
        Coord3f end;
        float vx, vy, vz0;
    } cases[] = {
        {{1000, 0, 0}, 1000, 0, -720},
        {{300, 400, 0}, 300, 400, -720},
        {{1000, 0, -100}, 1000, 0, -820}, // aimed above the ground: the end's height holds
        {{1000, 0, 50}, 1000, 0, -720},   // aimed under it: the ground's
    };
    for (const Case& c : cases) {
        AvProj* proj = Fire({0, 0, 0}, c.end);
        ASSERT_NE(proj, nullptr);
        EXPECT_NEAR(proj->vx, c.vx, 0.01f);
        EXPECT_NEAR(proj->vy, c.vy, 0.01f);
        EXPECT_FLOAT_EQ(proj->vz0, c.vz0);
        EXPECT_FLOAT_EQ(proj->gravity, PROJ_GRAVITY);
        const AvStandInModel* m = AvStandInGet(proj->model);
        EXPECT_EQ(m->file, u"arrow.mdl");
        EXPECT_EQ(m->createFlags, 2u);
        EXPECT_EQ(m->sequenceId, PROJ_SEQUENCE);
        EXPECT_EQ(m->playFlags, 6u);
        AvProjShutdown();
    }
}

TEST_F(AvProjTest, PlacesTheModelAlongTheArcFacingItsPath) {
    for (uint32_t flags : {0u, uint32_t(PROJ_FLAG_BACKWARDS)}) {
        AvProj* proj = Fire({10, 20, 0}, {1010, 20, 0}, 1, flags);
        ASSERT_NE(proj, nullptr);
        const AvStandInModel* m = AvStandInGet(proj->model);
        // Halfway, the height is -720·0.5 + 720·0.25 = -180 and the vertical speed is -720 +
        // 2·720·0.5 = 0, which is why forward is level here.
        Frame(0.5f); // the top of the arc
        EXPECT_FLOAT_EQ(m->position.x, 510);
        EXPECT_FLOAT_EQ(m->position.y, 20);
        EXPECT_FLOAT_EQ(m->position.z, -180);
        const float sign = flags ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(m->forward.x, sign);
        EXPECT_FLOAT_EQ(m->forward.z, 0);
        EXPECT_FLOAT_EQ(m->up.z, -1); // world up
        EXPECT_EQ(m->updateCount, 1u);
        EXPECT_FLOAT_EQ(m->updateSeconds, 0.5f);
        EXPECT_EQ(m_list.Count(), 1u);

        // The frames add up to 0.75 s, where the vertical speed is 360 downwards. Flying backwards
        // flips both parts of forward, yet up must still point to the sky.
        Frame(0.25f); // falling: forward tips down (+z), up stays perpendicular to it
        const float vz = -720 + 2 * 720 * 0.75f;
        const float len = std::sqrt(1000 * 1000 + vz * vz);
        EXPECT_NEAR(m->forward.x, sign * 1000 / len, 1e-5f);
        EXPECT_NEAR(m->forward.z, sign * vz / len, 1e-5f);
        EXPECT_NEAR(m->forward.x * m->up.x + m->forward.z * m->up.z, 0, 1e-5f);
        EXPECT_LT(m->up.z, 0);
        AvProjShutdown();
    }
}

// Over level ground the arc's height at fraction f is gravity·T²·f·(1-f). A hill of 300 halfway
// through 1 s therefore needs 300 / 0.25 = 1200, and one of 400 in 0.5 s needs 400 / 0.0625 =
// 6400. At the 7200 limit the 0.5 s arc is 450 high halfway, and the shot is still made although
// the hill is 500. A launch speed that is too great refuses the shot instead.
TEST_F(AvProjTest, HillRaisesGravityUpToTheLimit) {
    struct Case {
        float seconds, hillZ;
        bool made;
        float gravity, vz0;
    } cases[] = {
        {1, -100, true, 720, -720},   // the default arc clears it
        {1, -300, true, 1200, -1200}, // just touches the top
        {1, -1500, false, 0, 0},      // g 6000 would need |vz0| 6000
        {0.5f, -400, true, 6400, -3200}, {0.5f, -500, true, 7200, -3600}, // 8000 held at the limit
        {0.25f, -500, true, 720, -180}, // too short to look at the ground
    };
    s_hills = {{0.5f, 0}};
    for (const Case& c : cases) {
        s_hills[0].z = c.hillZ;
        AvProj* proj = Fire({0, 0, 0}, {1000, 0, 0}, c.seconds);
        ASSERT_EQ(proj != nullptr, c.made) << c.hillZ;
        if (proj) {
            EXPECT_FLOAT_EQ(proj->gravity, c.gravity) << c.hillZ;
            EXPECT_FLOAT_EQ(proj->vz0, c.vz0) << c.hillZ;
        }
        AvProjShutdown();
    }
    // A later hill sees the arc the earlier one raised: after 1200, 0.25 along (arc at
    // -225) clears a hill at -200.
    s_hills = {{0.5f, -300}, {0.25f, -200}};
    // On its own the hill at 0.25 would ask for 200 / 0.1875, about 1067, since the default arc is
    // only 135 high there. The result must stay at 1200, so a later hill may not lower the
    // gravity.
    AvProj* proj = Fire({0, 0, 0}, {1000, 0, 0});
    ASSERT_NE(proj, nullptr);
    EXPECT_FLOAT_EQ(proj->gravity, 1200);
}

// Both failures come after a record and a model have been taken: one from the profile query, one
// from a hill that needs too great a launch speed. A single free record after two failed shots
// shows that the second used the first one's record again.
TEST_F(AvProjTest, FailedArcFreesItsRecordAndModel) {
    s_profileFails = true;
    EXPECT_EQ(Fire({0, 0, 0}, {1000, 0, 0}), nullptr);
    s_profileFails = false;
    s_hills = {{0.5f, -1500}};
    EXPECT_EQ(Fire({0, 0, 0}, {1000, 0, 0}), nullptr);
    EXPECT_EQ(AvStandInLiveCount(), 0u);
    EXPECT_EQ(AvProjFreeCount(), 1u); // the record is reused
    EXPECT_EQ(AvProjFlyingCount(), 0u);
}

// Lateness is the total time less the 1 s flight, and the sound needs it above 0 and below 1.
// Second frames of 0.6 and 1.49 are 0.1 and 0.99 late and sound; 1.5 is exactly 1 late and stays
// silent.
TEST_F(AvProjTest, ImpactSoundsOnlyWithinOneSecondOfLanding) {
    struct Case {
        float second; // after a first frame of 0.5 s of a 1 s flight
        bool sounds;
    } cases[] = {{0.5f, false}, {0.6f, true}, {1.49f, true}, {1.5f, false}, {3, false}};
    for (const Case& c : cases) {
        av_test::Snd().events.clear();
        AvProj* proj = Fire({0, 0, -10}, {1000, 0, -10});
        ASSERT_NE(proj, nullptr);
        // Sounds are registered per model handle, so this has to wait until the shot has made its
        // model.
        av_test::Snd().modelSounds[{proj->model, IMPACT_KEY}] = {
            av_test::SndRecorder::Path(IMPACT_FILE)};
        Frame(0.5f);
        Frame(c.second);
        const std::vector<av_test::SndEvent> plays = av_test::Snd().Of('p');
        ASSERT_EQ(plays.size(), c.sounds ? 1u : 0u) << c.second;
        if (c.sounds) {
            EXPECT_EQ(plays[0].file, IMPACT_FILE);
            EXPECT_NEAR(plays[0].x, 1000, 0.01f);
            EXPECT_NEAR(plays[0].z, -10, 0.01f);
            // Let go at once: it plays on by itself.
            EXPECT_EQ(av_test::Snd().Of('d').size(), 1u);
            EXPECT_EQ(av_test::Snd().Of('c').size(), 1u);
        }
        // Exactly at its time it is still placed; after it, gone.
        EXPECT_EQ(AvProjFlyingCount(), c.second == 0.5f ? 1u : 0u) << c.second;
        EXPECT_EQ(AvStandInLiveCount(), c.second == 0.5f ? 1u : 0u) << c.second;
        AvProjShutdown();
    }
}

// The streak begins after the first 0.5 s frame of a 2 s flight, and the second frame must not
// begin another. Spreading 128 segments over the full 2 s would give 24 segments in 0.375 s
// instead of 32, so the vertex count tells the two apart. Projectile frames do not advance the
// streak; only its own render call does.
TEST_F(AvProjTest, StreakStartsOnTheFirstFrameOnlyForTheFlightLeft) {
    AvStandInModel arrow;
    arrow.linkPoints[0] = {{0, 0, 0}}; // the widened point 0 alone
    AvStandInSetFileTemplate(u"arrow.mdl", arrow);
    AvProj* plain = Fire({0, 0, 0}, {1000, 0, 0});
    AvProj* trailed = Fire({0, 100, 0}, {1000, 100, 0}, 2);
    ASSERT_TRUE(plain && trailed);
    AvProjSetStreak(trailed, 21); // 128 segments
    Frame(0.5f);
    Frame(0.5f);
    EXPECT_EQ(AvStreakCount(), 1u);
    EXPECT_EQ(AvStandInGet(trailed->model)->refs, 2);
    // Over the 1.5 s left: 85.3 a second, 32 in 0.375 s.
    TArray<HGrModel> list;
    ASSERT_TRUE(AvStreakRenderAll(0.375f, &list));
    ASSERT_EQ(list.Count(), 1u);
    const CIGrModel* drawn = IGrModelFromHandle(list[0]);
    EXPECT_EQ(IGrDynasetResolve(drawn->m_submodel[0].dynasetRef)->m_vertexCount,
              32 * STREAK_VERTICES_PER_SEGMENT);
}

TEST_F(AvProjTest, FlightOfAMinuteOrMoreTrailsNoStreak) {
    AvStandInModel arrow;
    arrow.linkPoints[0] = {{0, 0, 0}};
    AvStandInSetFileTemplate(u"arrow.mdl", arrow);
    // Far above flat ground, a long flight keeps its lift within bounds.
    struct Case {
        float seconds;
        uint32_t streaks;
    } cases[] = {{60.5f, 0}, {60.25f, 1}};
    for (const Case& c : cases) {
        // The drop of 2592000 nearly cancels the lift that such a long flight needs: 2592000 /
        // 60.5 - 720·60.5 is about -717, where level ground would need -43560 and be refused. The
        // limit applies to the time left after the first frame, so 60 s gets no streak and 59.75 s
        // does.
        AvProj* proj = Fire({0, 0, -2592000}, {1000, 0, 0}, c.seconds);
        ASSERT_NE(proj, nullptr) << c.seconds;
        AvProjSetStreak(proj, 21);
        Frame(0.5f); // 60 s left, then 59.75 s
        EXPECT_EQ(AvStreakCount(), c.streaks) << c.seconds;
        AvStreakShutdown();
        AvProjShutdown();
    }
}

TEST_F(AvProjTest, RenderPassDrawsProjectilesThenStreaksAfterTheAgents) {
    AvStandInModel arrow;
    arrow.linkPoints[0] = {{0, 0, 0}};
    AvStandInSetFileTemplate(u"arrow.mdl", arrow);
    AvProj* proj = Fire({0, 0, 0}, {1000, 0, 0});
    ASSERT_NE(proj, nullptr);
    AvProjSetStreak(proj, 3);
    uint32_t first = 0, count = 0;
    m_list.Clear();
    AvRender(0.25f, &m_list, &first, &count);
    // The agents fill the range given by first and count; the two extra entries are the projectile
    // and the streak that starts within this same pass.
    ASSERT_EQ(m_list.Count(), first + count + 2);
    EXPECT_EQ(m_list[first + count], reinterpret_cast<HGrModel>(proj->model));
    EXPECT_EQ(IGrModelFromHandle(m_list[first + count + 1])->m_renderGroup, STREAK_RENDER_GROUP);
}

TEST_F(AvProjTest, LeavingTheMapEndsProjectilesAndStreaks) {
    AvManagerShutdown();
    AvInitialize();
    AvStandInModel arrow;
    arrow.linkPoints[0] = {{0, 0, 0}};
    AvStandInSetFileTemplate(u"arrow.mdl", arrow);
    AvProj* proj = Fire({0, 0, 0}, {1000, 0, 0});
    ASSERT_NE(proj, nullptr);
    AvProjSetStreak(proj, 3);
    Frame(0.25f);
    ASSERT_EQ(AvStreakCount(), 1u);
    // Neither the projectile nor the streak shutdown is called directly here, so the zero counts
    // below have to come from AvShutdown itself.
    AvShutdown();
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_EQ(AvProjFlyingCount() + AvProjFreeCount(), 0u);
    EXPECT_EQ(AvStandInLiveCount(), 0u);
    AvTestReset();
}

TEST_F(AvProjTest, ShutdownClosesFlyingModels) {
    ASSERT_NE(Fire({0, 0, 0}, {1000, 0, 0}), nullptr);
    ASSERT_NE(Fire({0, 0, 0}, {0, 1000, 0}), nullptr);
    Frame(0.1f);
    AvProjShutdown();
    EXPECT_EQ(AvStandInLiveCount(), 0u);
    EXPECT_EQ(AvProjFlyingCount() + AvProjFreeCount(), 0u);
}

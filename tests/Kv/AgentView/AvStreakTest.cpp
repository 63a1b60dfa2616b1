// Streak trails laid behind a stand-in model's two points, their fading and slots.
#include "AvRecordingDevice.h"
#include "AvTestFixture.h"

#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvStreak.h"
#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Checks streak trails at three levels. The first tests drive a bare trail: Start lays the
// creation points, Move shifts the blade, and each update fades old segments, lays those now due
// and tells whether the trail still lives. The object tests then go through the streak list and
// its handles, reading vertices, bounds and materials back from the graphics models that rendering
// adds to a list. The last test starts streaks through the character code. Times are mostly binary
// fractions, so the expected counts and alphas come out exact.
class AvStreakTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        m_model = AvStandInCreate();
        Move(0);
    }
    void TearDown() override {
        AvStreakTrailShutdown();
        AvModel().close(m_model);
        AvTest::TearDown();
    }
    // The blade from (x, 0, 0) to (x, 0, 10).
    void Move(float x) {
        // Assigning replaces the key's whole point list, so this also repairs points that a test
        // has broken; entries under other keys stay.
        AvStandInGet(m_model)->linkPoints[STREAK_POINT_KEY] = {{x, 0, 0}, {x, 0, 10}};
    }
    // The creation points lie at x = 0 wherever the blade was last moved. Segments come at count /
    // duration a second and alpha falls by alpha / fadeTime a second: Start(8, 2, 1) gives 8
    // segments and 100 alpha a second.
    void Start(uint32_t count, float fadeTime, float duration, uint8_t alpha = 200) {
        const Coord3f points[2] = {{0, 0, 0}, {0, 0, 10}};
        AvStreakTrailInit(&m_trail, {count, fadeTime, 0, 0, 0, 0, alpha}, m_model, duration,
                          points);
    }
    // The pointer goes into the trail's own array, which may move when an update adds a slot, so
    // take it anew after each update.
    const AvStreakVertex* Segment(uint32_t slot) const {
        return &m_trail.vertices[slot * STREAK_VERTICES_PER_SEGMENT];
    }
    static uint32_t Alpha(const AvStreakVertex& v) { return v.color >> 24; }

    HModel m_model = nullptr;
    AvStreakTrail m_trail;
};

TEST_F(AvStreakTest, ClassBytesBecomeMaterialAdjustments) {
    // A negative hue byte is raised by 100 steps: -1 turns by 99, -128 by -28.
    struct Case {
        uint8_t byte;
        float steps;
    } cases[] = {{0, 0}, {99, 99}, {127, 127}, {0xFF, 99}, {0x80, -28}, {0x9C, 0}, {0x9B, -1}};
    // The raise happens once and is no wrap into 0..99: 0x9C is -100 and lands on 0, while 0x9B is
    // -101 and stays at -1.
    for (const Case& c : cases) {
        ConstItemRotation turn;
        // The other two bytes are signed hundredths around 1: 0xF6 is -10, giving 0.9, and 100
        // gives 2.0.
        ConstItemColorRotation(c.byte, 0xF6, 100, &turn);
        EXPECT_FLOAT_EQ(turn.angle, c.steps * 0.06283185631036758f) << +c.byte;
        EXPECT_FLOAT_EQ(turn.y, 0.9f);
        EXPECT_FLOAT_EQ(turn.z, 2.0f);
    }

    // The packed word reads from its top byte down as alpha 0x80, value 0xF6 (-10), saturation 0
    // and hue 0x13.
    const AvStreakClass row = AvStreakGetClass(3); // {128, 0.3, 0, 0x80F60013}
    EXPECT_EQ(row.segmentCount, 128u);
    EXPECT_FLOAT_EQ(row.fadeTime, 0.3f);
    EXPECT_EQ(row.textureFileId, 0u);
    EXPECT_EQ(row.hue, 0x13);
    EXPECT_EQ(row.saturation, 0);
    EXPECT_EQ(row.value, -10);
    EXPECT_EQ(row.alpha, 0x80);
    EXPECT_EQ(AvStreakGetClass(STREAK_CLASSES - 1).textureFileId, 9192u);
}

TEST_F(AvStreakTest, TrailPointsFallBackToTheModelPoint) {
    AvStandInModel* m = AvStandInGet(m_model);
    Coord3f p[2];
    EXPECT_TRUE(AvStreakGetPoints(m_model, false, p));
    EXPECT_FLOAT_EQ(p[1].z, 10);

    m->linkPoints[STREAK_POINT_KEY] = {{1, 2, 3}}; // one is not enough
    m->linkPoints[0] = {{4, 5, 6}};
    EXPECT_FALSE(AvStreakGetPoints(m_model, false, p));
    // The fallback widens the single point (4, 5, 6) by 5 each way along z, hence 1 and 11, and
    // leaves x alone.
    ASSERT_TRUE(AvStreakGetPoints(m_model, true, p));
    EXPECT_FLOAT_EQ(p[0].z, 1);
    EXPECT_FLOAT_EQ(p[1].z, 11);
    EXPECT_FLOAT_EQ(p[1].x, 4);

    // The lone point under the streak key is still there, but the fallback does not use it.
    m->linkPoints.erase(0);
    EXPECT_FALSE(AvStreakGetPoints(m_model, true, p));
}

TEST_F(AvStreakTest, MakesSegmentsAtTheClassRateUpToItsCount) {
    Start(10, 1, 0.5f); // 20 a second
    EXPECT_FLOAT_EQ(m_trail.createRate, 20);
    // Each frame is worth 2.5 segments and the fraction carries over: 2.5, 5, 7.5 and 10 give 2,
    // 5, 7 and 10. The fifth frame would reach 12.5 but is held at the count of 10. It still
    // returns true, as segments with a one second fade are showing.
    const uint32_t expected[] = {2, 5, 7, 10, 10};
    for (uint32_t i = 0; i < 5; ++i) {
        Move(float(i + 1) * 10);
        EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
        EXPECT_EQ(m_trail.segmentsMade, expected[i]) << i;
    }
}

TEST_F(AvStreakTest, LongFrameLaysItsSegmentsAlongTheCurve) {
    Start(8, 2, 1); // 8 a second, alpha 200 fading 100 a second
    Move(10);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
    ASSERT_EQ(m_trail.segmentsMade, 1u);
    const AvStreakVertex* first = Segment(0);
    // B0, A0, A1, B0, A1, B1 from the creation points to the new ones.
    EXPECT_FLOAT_EQ(first[0].position.z, 10);
    EXPECT_FLOAT_EQ(first[1].position.x, 0);
    EXPECT_FLOAT_EQ(first[2].position.x, 10);
    EXPECT_FLOAT_EQ(first[5].position.x, 10);
    EXPECT_FLOAT_EQ(first[5].position.z, 10);
    // The two triangles share an edge, so its corners are stored twice and must agree in every
    // byte, colour and texture coordinates included.
    EXPECT_EQ(std::memcmp(&first[3], &first[0], sizeof(AvStreakVertex)), 0);
    EXPECT_EQ(std::memcmp(&first[4], &first[2], sizeof(AvStreakVertex)), 0);
    EXPECT_EQ(Alpha(first[1]), 200u);
    EXPECT_FLOAT_EQ(first[1].v, 1);
    EXPECT_FLOAT_EQ(first[0].v, 0);
    EXPECT_FLOAT_EQ(first[0].u, 0);
    // u grows by 0.1 a segment, so the third segment runs from 0.2 to 0.3 and the texture
    // continues across the joints.
    EXPECT_FLOAT_EQ(first[2].u, 0.1f);

    Move(30);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f)); // two due: t = 1/2 and 1
    ASSERT_EQ(m_trail.segmentsMade, 3u);
    EXPECT_EQ(Alpha(Segment(0)[2]), 175u); // the array grew: fetch again
    // At t = 1/2 the curve gives 10 + 0.25 x 30 + 0.15625 x (0 - 20 + 30) = 19.0625, a little
    // short of the straight midpoint 20. At t = 1 it gives 10 + 15 + 0.5 x 10 = 30, exactly the
    // point just read.
    const AvStreakVertex* mid = Segment(1);
    const AvStreakVertex* end = Segment(2);
    // P1 + t/2 (Pn - P0) + (0.75 t^2 - 0.25 t^3)(P0 - 2 P1 + Pn) from 0, 10 to 30.
    EXPECT_FLOAT_EQ(mid[2].position.x, 19.0625f);
    EXPECT_FLOAT_EQ(mid[1].position.x, 10); // starts where the last one ended
    EXPECT_EQ(Alpha(mid[1]), 175u);
    // The last edge had faded to 200 - 0.25 x 100 = 175, so halfway to 200 is 187.5. Blending from
    // the faded value avoids a jump in brightness at the joint.
    EXPECT_EQ(Alpha(mid[2]), 188u); // halfway back to the class alpha, rounded
    EXPECT_FLOAT_EQ(end[1].position.x, 19.0625f);
    EXPECT_FLOAT_EQ(end[2].position.x, 30);
    EXPECT_FLOAT_EQ(end[5].position.z, 10);
    EXPECT_EQ(Alpha(end[5]), 200u);
    EXPECT_FLOAT_EQ(end[1].u, 0.2f);
    EXPECT_FLOAT_EQ(end[2].u, 0.3f);
    EXPECT_EQ(m_trail.lastSegment, 2);
    EXPECT_FLOAT_EQ(m_trail.min.x, 10); // from the first points read, not the creation ones
    EXPECT_FLOAT_EQ(m_trail.max.x, 30);
    EXPECT_FLOAT_EQ(m_trail.max.z, 10);
}

TEST_F(AvStreakTest, FadedSegmentsFreeTheirSlotsAndEndTheStreak) {
    // Alpha falls by 800 a second, so one 0.25 s frame takes the full 200. Fading has to come
    // before laying within an update, or the new segment would find no free slot and the array
    // would grow.
    Start(4, 0.25f, 1); // 4 a second; a segment is gone a quarter second after it is made
    for (uint32_t i = 0; i < 4; ++i) {
        Move(float(i + 1) * 20);
        ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f)) << i;
        EXPECT_EQ(m_trail.segmentsMade, i + 1);
        // Each new segment takes the faded one's slot and starts from the stored points.
        EXPECT_EQ(m_trail.vertices.Count(), STREAK_VERTICES_PER_SEGMENT);
        // With no visible segment left to join, the older edge starts at the full class alpha
        // instead of a faded one.
        EXPECT_EQ(Alpha(Segment(0)[1]), 200u);
        EXPECT_FLOAT_EQ(Segment(0)[1].position.x, float(i) * 20);
    }
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.25f)); // none visible, none due
}

TEST_F(AvStreakTest, LivesWhileASegmentShowsOrNoneIsMadeYet) {
    // The rate is 2 / 0.25 = 8 a second, so the first 0.0625 s is worth half a segment and the
    // second completes it.
    Start(2, 0.5f, 0.25f); // 400 alpha a second
    Move(10);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f)); // none due yet
    EXPECT_EQ(m_trail.segmentsMade, 0u);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f));
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
    ASSERT_EQ(m_trail.segmentsMade, 2u);
    // All segments are made by now, so the newest one's alpha alone keeps the trail alive: 0.375 x
    // 400 = 150 leaves 50, and another 0.125 s takes exactly that.
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.375f));  // newest at 200 - 150
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.125f)); // 50 - 50: gone
}

TEST_F(AvStreakTest, UnposedModelEndsTheStreakWhenSegmentsAreDue) {
    Start(8, 1, 1);
    // An infinite coordinate is how a model that is not yet posed shows itself.
    AvStandInGet(m_model)->linkPoints[STREAK_POINT_KEY] = {{HUGE_VALF, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f)); // nothing due: alive
    // Time adds up to 0.1875 s, or 1.5 segments, so one is due and the points are needed. Failing
    // to get them ends the trail without laying anything.
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.125f));
    EXPECT_EQ(m_trail.segmentsMade, 0u);
}

TEST_F(AvStreakTest, HugeFramesFadeWithoutOverflow) {
    Start(1, 1, 0.25f);
    Move(10);
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f));
    // The fade would be 200 x 1e30, far outside any 32-bit integer, so it must be limited before
    // it is converted; the class count limits the segments due in the same way.
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 1e30f)); // a stall fades it whole
}

TEST_F(AvStreakTest, EmptyClassRowFadesAtOnceWithoutOverflow) {
    // Fade time and alpha are both zero, so a plain alpha / fadeTime would be 0 / 0.
    Start(4, 0, 1, 0); // the all-zero row
    Move(10);
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f));
    // An update that lays segments counts as alive even when they cannot be seen; the next one
    // finds none due and none visible.
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 1e30f)); // the rest are laid, invisible
    EXPECT_EQ(m_trail.segmentsMade, 4u);
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 1e30f));
}

namespace av_streak_test {

struct Load {
    uint32_t fileId, flags;
};
// The loader is a plain function without a context argument, so its calls are kept in static
// storage. They outlast a test, which is why SetUp clears them.
std::vector<Load>& Loads() {
    static std::vector<Load> loads;
    return loads;
}
// The three colour channels differ, so a hue turn changes the texture; a grey would come out the
// same.
constexpr uint32_t FILE_COLOR = 0xFF3060A0;
HGrTexture LoadColor(uint32_t fileId, uint32_t flags) {
    Loads().push_back({fileId, flags});
    return GrTextureCreateColorEx(FILE_COLOR, flags);
}

} // namespace av_streak_test

// Streak objects with their graphics models; the class textures are plain colours.
class AvStreakObjectTest : public AvStreakTest {
protected:
    void SetUp() override {
        AvStreakTest::SetUp();
        m_device = std::make_unique<CAvRecordingDevice>();
        av_streak_test::Loads().clear();
        // This has to follow the base SetUp, which installs a plain white loader of its own.
        AvSetTextureLoader(av_streak_test::LoadColor);
        GrTextureResetModificationCount(); // the adjustments run at once
    }
    // A streak can be held by its handle and by the list, and it holds its model. Both holds must
    // go before the base checks for live models, and the device stays until the graphics objects
    // are released.
    void TearDown() override {
        for (HStreak streak : m_handles)
            HandleClose(streak);
        AvStreakShutdown();
        m_device.reset();
        AvStreakTest::TearDown();
    }
    // Handles are kept here for TearDown to close. A test that closes one itself must clear
    // m_handles, or it would be closed twice.
    HStreak Create(uint32_t streakClass, float duration, uint32_t flags = 0, bool fallback = true) {
        HStreak streak = AvStreakCreate(streakClass, m_model, duration, flags, fallback);
        if (streak)
            m_handles.push_back(streak);
        return streak;
    }
    static CIGrModel* Gr(HGrModel model) { return IGrModelFromHandle(model); }
    static const CIGrDynaset* Dynaset(HGrModel model) {
        return IGrDynasetResolve(Gr(model)->m_submodel[0].dynasetRef);
    }
    // The cast holds as long as the vertex format is STREAK_FVF, which the drawing test checks.
    static const AvStreakVertex* Vertices(HGrModel model) {
        return reinterpret_cast<const AvStreakVertex*>(Dynaset(model)->m_vertexData.Ptr());
    }
    // Copies the first eight bytes of the top level, so the texture must have at least that many;
    // without bits the result is empty.
    static std::vector<uint8_t> Level0(CIGrIdObject* texture) {
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims;
        IGrTextureGetData(texture)->GetLevel(0, &bits, &format, &dims);
        return bits ? std::vector<uint8_t>(bits, bits + 8) : std::vector<uint8_t>();
    }
    std::vector<HStreak> m_handles;
    std::unique_ptr<CAvRecordingDevice> m_device;
};

TEST_F(AvStreakObjectTest, CreateNeedsAModelATimeAndPosedPoints) {
    AvStandInModel* m = AvStandInGet(m_model);
    struct Case {
        const char* name;
        bool model;
        float duration;
        bool fallback;
        void (*points)(AvStandInModel*);
    } refused[] = {
        {"no model", false, 1, true, [](AvStandInModel*) {}},
        {"no time", true, 0, true, [](AvStandInModel*) {}},
        {"negative time", true, -1, true, [](AvStandInModel*) {}},
        {"point 0 without fallback", true, 1, false,
         [](AvStandInModel* m) {
             m->linkPoints = {{0, {{1, 2, 3}}}};
         }},
        {"no points", true, 1, true, [](AvStandInModel* m) { m->linkPoints.clear(); }},
        {"not posed", true, 1, true,
         [](AvStandInModel* m) {
             m->linkPoints[STREAK_POINT_KEY] = {{HUGE_VALF, 0, 0}, {0, 0, 0}};
         }},
    };
    for (const Case& c : refused) {
        // Move restores the streak key but leaves point 0 alone. The "no points" case clears the
        // whole map, so the "not posed" case after it has no point 0 to fall back on.
        Move(0);
        c.points(m);
        EXPECT_EQ(AvStreakCreate(3, c.model ? m_model : nullptr, c.duration, 0, c.fallback),
                  nullptr)
            << c.name;
    }
    EXPECT_EQ(AvStreakCount(), 0u);
    // One reference is the fixture's own: a refused creation must not keep the model.
    EXPECT_EQ(m->refs, 1);

    m->linkPoints = {{0, {{1, 2, 3}}}}; // the widened point 0
    const HStreak streak = Create(3, 59.99f);
    ASSERT_NE(streak, nullptr);
    EXPECT_STREQ(streak->typeName, "HStreak");
    EXPECT_EQ(streak->accessKey, STREAK_KEY);
    // A null return is no failure here, since the flag asks for no handle; the count below shows
    // that the streak was made.
    EXPECT_EQ(AvStreakCreate(STREAK_CLASSES - 1, m_model, 1, STREAK_FLAG_NO_HANDLE, true), nullptr);
    EXPECT_EQ(AvStreakCount(), 2u); // the second lives on the list alone
    EXPECT_EQ(m->refs, 3);

    // Death tests run the call in a child process, so the counts in this one stay as they were.
    EXPECT_DEATH(AvStreakCreate(STREAK_CLASSES, m_model, 1, 0, true),
                 "streakClass < STREAK_CLASSES");
    // The limit itself is excluded: 59.99 passed above and 60 does not.
    EXPECT_DEATH(AvStreakCreate(3, m_model, 60, 0, true), "duration < 60.0f");
}

TEST_F(AvStreakObjectTest, DrawsTheTrailInWorldSpaceUntilTheModelIsNoLongerPosed) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The offset is in force only while the streak is created. The drawn model must still have an
    // identity world matrix, because its vertices are world positions already.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {100, 200, 300});
    const HStreak streak = Create(3, 1); // 128 a second; alpha 128 fading in 0.3 s
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    ASSERT_NE(streak, nullptr);
    EXPECT_EQ(AvStandInGet(m_model)->refs, 2);

    // A model already in the list keeps its own frustum.
    const HGrMaterial material = GrMaterialCreateColor(0xFFFFFFFF);
    const HGrModel other = GrBuildQuad({0, 0, 1, 1}, 0, 0, material);
    TArray<HGrModel> list;
    list.Add(other);
    Move(8);
    // Class 3 makes 128 segments over the one second, so 1/128 s is worth exactly one.
    ASSERT_TRUE(AvStreakRenderAll(1.0f / 128, &list)); // one segment
    ASSERT_EQ(list.Count(), 2u);
    const HGrModel drawn = list[1];
    EXPECT_EQ(Gr(drawn)->m_renderGroup, STREAK_RENDER_GROUP);
    EXPECT_EQ(Gr(drawn)->m_frustum, IGrFrustumGetCurrent());
    EXPECT_EQ(Gr(other)->m_frustum, nullptr);
    const GrMatrix* world = Gr(drawn)->m_combiner.GetWorldSlot(0);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(world->m[r][c], r == c ? 1.0f : 0.0f) << r << c;

    const CIGrDynaset* dynaset = Dynaset(drawn);
    EXPECT_EQ(dynaset->m_vertexFvf, STREAK_FVF);
    ASSERT_EQ(dynaset->m_vertexCount, STREAK_VERTICES_PER_SEGMENT);
    const AvStreakVertex* v = Vertices(drawn);
    EXPECT_FLOAT_EQ(v[1].position.x, 0); // from the creation points
    EXPECT_FLOAT_EQ(v[2].position.x, 8); // to the new ones
    EXPECT_FLOAT_EQ(v[5].position.z, 10);
    EXPECT_EQ(v[5].color >> 24, 0x80u);
    // Bounds from the points read (the older edge is left out).
    EXPECT_FLOAT_EQ(dynaset->m_bound.m_centre.x, 8);
    EXPECT_FLOAT_EQ(dynaset->m_bound.m_centre.z, 5);
    EXPECT_FLOAT_EQ(dynaset->m_bound.m_boxExtent.z, 5);

    // Nothing due: drawn again with the faded alphas (1/256 s x 426.7, rounded).
    list.Shrink(0);
    // The streak redraws the same graphics model with rewritten vertices, which is why drawn stays
    // usable: 128 - 1.67 = 126.33, rounded to 0x7E.
    ASSERT_TRUE(AvStreakRenderAll(1.0f / 256, &list));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(Dynaset(drawn)->m_vertexCount, STREAK_VERTICES_PER_SEGMENT);
    EXPECT_EQ(Vertices(drawn)[5].color >> 24, 0x7Eu);

    AvStandInGet(m_model)->linkPoints[STREAK_POINT_KEY] = {{HUGE_VALF, 0, 0}, {0, 0, 0}};
    list.Shrink(0);
    // Another 1/64 s makes two more segments due, the points cannot be read, and the streak leaves
    // the list without being drawn.
    EXPECT_FALSE(AvStreakRenderAll(1.0f / 64, &list));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_EQ(AvStandInGet(m_model)->refs, 2); // the handle still holds it
    EXPECT_NE(HandleGet(streak, STREAK_KEY), nullptr);
    HandleClose(streak);
    m_handles.clear();
    EXPECT_EQ(AvStandInGet(m_model)->refs, 1);
    HandleClose(other);
    HandleClose(material);
}

TEST_F(AvStreakObjectTest, MaterialTurnsTheClassTextureOrASolidOne) {
    const float step = 0.06283185631036758f;
    struct Case {
        uint32_t streakClass, color, file;
        float hue, saturation, value;
    } cases[] = {
        {3, STREAK_SOLID_COLOR, 0, 19 * step, 1.0f, 0.9f},            // 0x80F60013
        {5, av_streak_test::FILE_COLOR, 9192, 35 * step, 1.1f, 1.3f}, // 0xC01E0A23
    };
    // Variables and not literals, because GrMaterialCreate takes the address of each as an array
    // of one.
    const uint32_t op = 7, layer = 0x42;
    for (const Case& c : cases) {
        av_streak_test::Loads().clear();
        ASSERT_NE(Create(c.streakClass, 1), nullptr);
        TArray<HGrModel> list;
        // With no time passed nothing is due, yet the streak still adds its model, which is enough
        // to inspect the material.
        ASSERT_TRUE(AvStreakRenderAll(0, &list));
        // The streak of the previous case is still on the list and is drawn first, so the last
        // model is this case's.
        const CIGrMaterial* made = Gr(list[list.Count() - 1])->m_submodel[0].material;
        if (c.file) {
            ASSERT_EQ(av_streak_test::Loads().size(), 1u);
            EXPECT_EQ(av_streak_test::Loads()[0].fileId, c.file);
            EXPECT_EQ(av_streak_test::Loads()[0].flags, GR_TEXTURE_ENABLE_MODIFICATION);
        } else {
            EXPECT_TRUE(av_streak_test::Loads().empty());
        }

        const HGrTexture plain = GrTextureCreateColorEx(c.color, GR_TEXTURE_ENABLE_MODIFICATION);
        const HGrTexture want = GrTextureCreateColorEx(c.color, GR_TEXTURE_ENABLE_MODIFICATION);
        GrTextureAdjust(want, 0, 1, c.hue, c.saturation, c.value);
        const HGrMaterial wantMaterial =
            GrMaterialCreate(1, &want, &op, &layer, nullptr, nullptr, 0xC2, 0);
        EXPECT_EQ(made->m_shader, IGrMaterialFromHandle(wantMaterial)->m_shader);
        EXPECT_EQ(made->m_flags, IGrMaterialFromHandle(wantMaterial)->m_flags);
        ASSERT_EQ(made->m_collage->m_texture.Count(), 1u);
        const std::vector<uint8_t> bits = Level0(made->m_collage->m_texture[0]);
        // Shows that the adjustment really alters the pixels; otherwise the next comparison would
        // also pass for an unadjusted texture.
        EXPECT_NE(Level0(IGrTextureFromHandle(want)), Level0(IGrTextureFromHandle(plain)));
        EXPECT_EQ(bits, Level0(IGrTextureFromHandle(want))) << c.streakClass;
        HandleClose(wantMaterial);
        HandleClose(want);
        HandleClose(plain);
    }
}

TEST_F(AvStreakObjectTest, TheListHoldsStreaksPastTheirHandlesUntilShutdown) {
    const HModel second = AvStandInCreate(), third = AvStandInCreate();
    AvStandInGet(second)->linkPoints[STREAK_POINT_KEY] = {{100, 0, 0}, {100, 0, 10}};
    AvStandInGet(third)->linkPoints[STREAK_POINT_KEY] = {{200, 0, 0}, {200, 0, 10}};
    const HStreak kept = Create(3, 1);
    // Closing the only handle at once leaves the list as the streak's sole holder.
    HandleClose(AvStreakCreate(3, second, 1, 0, true));
    EXPECT_EQ(AvStreakCreate(3, third, 1, STREAK_FLAG_NO_HANDLE, true), nullptr);
    EXPECT_EQ(AvStreakCount(), 3u);

    // Updated and drawn in the order they were made.
    TArray<HGrModel> list;
    ASSERT_TRUE(AvStreakRenderAll(1.0f / 128, &list));
    ASSERT_EQ(list.Count(), 3u);
    // No blade has moved, so each new edge lies at its own model's x and tells which streak a list
    // entry belongs to.
    const float x[3] = {0, 100, 200};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(Vertices(list[i])[2].position.x, x[i]) << i;

    // Shutdown drops the list's holds: the two streaks without handles go and release their
    // models, while the kept one lives on.
    AvStreakShutdown();
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_EQ(AvStandInGet(second)->refs, 1);
    EXPECT_EQ(AvStandInGet(third)->refs, 1);
    EXPECT_EQ(AvStandInGet(m_model)->refs, 2); // the kept handle's streak
    HandleClose(kept);
    m_handles.clear();
    EXPECT_EQ(AvStandInGet(m_model)->refs, 1);
    // The fixture closes m_model alone, so these two must be closed here or its live count check
    // would fail.
    AvModel().close(second);
    AvModel().close(third);
}

// The characters' weapon streaks: the class and time are the server's, so the bounds the
// streaks assert on are refused with a log; the list alone holds the streak.
TEST_F(AvStreakObjectTest, WeaponStreaksStayWithinTheStreakBounds) {
    // Both ends are tried: the last class passes and the one after it does not, and the time limit
    // is itself refused. NaN compares false with everything, so a check written as "too long"
    // would let it through.
    const struct {
        uint32_t streakClass;
        float seconds;
        bool made;
    } cases[] = {
        {3, 0.5f, true},
        {STREAK_CLASSES - 1, 59.75f, true},
        {STREAK_CLASSES, 0.5f, false},
        {3, STREAK_DURATION_MAX, false},
        {3, std::nanf(""), false},
    };
    uint32_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streakClass);
        SCOPED_TRACE(c.seconds);
        // Empties the log first, so that a message from an earlier case cannot count for this one.
        m_log.Take();
        AvCharStartWeaponStreak(c.streakClass, m_model, c.seconds);
        count += c.made;
        EXPECT_EQ(AvStreakCount(), count);
        EXPECT_EQ(m_log.Take().find("Weapon streak") != std::string::npos, !c.made);
    }
    EXPECT_EQ(AvStandInGet(m_model)->refs, 1 + int(count));
    // A weapon without its two trail points gets no stub at point 0.
    AvStandInGet(m_model)->linkPoints = {{0, {{1, 2, 3}}}};
    // Only point 0 is left, which Create would accept by default; the count must stay as it was.
    AvCharStartWeaponStreak(3, m_model, 0.5f);
    EXPECT_EQ(AvStreakCount(), count);
}

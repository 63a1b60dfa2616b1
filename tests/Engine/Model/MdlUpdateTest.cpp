// The model clock, the per-frame update (detail, submission, fade-in, linked models) and
// the posing pass, on records parsed from the writer's chunks (graphics objects without
// a device).
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"
#include "MdlTestRecords.h"
#include "MdlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

const auto kMdlUpdateExits = ::testing::ExitedWithCode(1);

struct MdlUpdateFile {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
};

class MdlUpdate : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        ModelSwitchesReset();
        // The camera far away unless a test moves it: every model at level 4.
        ModelViewSet(0, 0, 0, 0, 1, 0);
    }
    void TearDown() override {
        ModelSwitchesReset();
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    static HModel Create(const char16_t* name, const MdlUpdateFile& file,
                         const Coord3f& position = {0, 0, 0}, uint32_t classFlags = 0) {
        MdlTestRecords r = MdlTestCacheRecords(name, file.geometry, file.skeleton);
        EXPECT_EQ(r.geomResult, 0u);
        EXPECT_EQ(r.skelResult, 0u);
        r.skel->m_classFlags = classFlags;
        return ModelCreateFromRecords(r.skel, r.geom, 0, position);
    }
    // A model of size 100 (cylinder radius 10, height 100).
    static MdlUpdateFile Sized() {
        MdlUpdateFile file;
        file.skeleton.cylinders.push_back(MdlFileCylinder{0, 10.0f, 100.0f, 0.0f});
        return file;
    }
    static MdlUpdateFile WithPoints(uint32_t points) {
        MdlUpdateFile file;
        for (uint32_t i = 0; i < points; ++i)
            file.skeleton.attachPoints.push_back(MdlFileAttachPoint{i + 1, 0, 0, 0, 0, 0});
        file.skeleton.nodes[0].entry.flags = points << 8;
        return file;
    }
};

uint32_t MdlUpdateLevel(HModel model) {
    return ModelGet(model)->m_flags2 & 0x7;
}

// ----- clock and switches

TEST_F(MdlUpdate, TicksAddTruncatedFloatProductsAndSwitchesNest) {
    int32_t before = ModelClockNow();
    ModelTick(0.015f);
    EXPECT_EQ(ModelClockSince(before), 1500);
    ModelTick(0.0000099f);
    EXPECT_EQ(ModelClockSince(before), 1500);

    EXPECT_EQ(ModelDisableImpostors(true), 1);
    EXPECT_EQ(ModelDisableImpostors(true), 1);
    EXPECT_EQ(ModelDisableImpostors(false), -1);
    EXPECT_EQ(ModelGetImpostorsDisabledCount(), 1);
    ModelForceFullDetail(true);
    EXPECT_EQ(ModelSwitchesGet().forceFullDetail, 1);
    EXPECT_EQ(ModelSwitchesGet().disableImpostors, 1);
    ModelForceFullDetail(false);
    EXPECT_EQ(ModelGetFullDetailCount(), 0);
    ModelSwitchesReset();
    EXPECT_EQ(ModelGetImpostorsDisabledCount(), 0);
}

TEST_F(MdlUpdate, TheSweepRunsWhenTenSecondsOfTicksAreReached) {
    HModel model = Create(u"swept", MdlUpdateFile{});
    HandleClose(model);
    EXPECT_EQ(ModelGetUnusedCount(), 2u);
    TimeAdvance(5000);
    // Start the accumulator from 0: a long tick sweeps, with nothing yet due it frees
    // the records already due.
    ModelTick(10.0f);
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    model = Create(u"swept2", MdlUpdateFile{});
    HandleClose(model);
    TimeAdvance(5000);
    for (int i = 0; i < 19; ++i)
        ModelTick(0.5f);
    ModelTick(0.25f);
    ModelTick(0.125f);
    EXPECT_EQ(ModelGetUnusedCount(), 2u); // 987,500
    ModelTick(0.125f);                    // exactly 1,000,000
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
}

TEST_F(MdlUpdate, ClockHooksGetTheTick) {
    static int32_t s_elapsed;
    static int s_preloads;
    s_elapsed = 0;
    s_preloads = 0;
    IMdlClockSetHooks([] { ++s_preloads; }, [](int32_t elapsed) { s_elapsed += elapsed; });
    ModelTick(0.5f);
    ModelTick(0.25f);
    IMdlClockSetHooks(nullptr, nullptr);
    EXPECT_EQ(s_preloads, 2);
    EXPECT_EQ(s_elapsed, 75000);
}

// ----- level of detail

TEST_F(MdlUpdate, LevelFollowsDistanceOverSize) {
    MdlUpdateFile file = Sized();
    // Three distinct index lists, and a second geoset absent from the lowest level.
    file.geometry.geosets[0].vertexCount = 4;
    file.geometry.geosets[0].indices[1] = {0, 2, 3};
    file.geometry.geosets[0].indices[2] = {1, 2, 3};
    file.geometry.geosets.push_back(MdlTestGeoset{});
    HModel model = Create(u"lod", file);
    CModel* m = ModelGet(model);
    CModelGeom* geom = m->m_geom;
    const_cast<uint8_t*>(geom->m_geoHdrs[1])[2] = 1;
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    struct Case {
        float distance;
        uint32_t level;
    } const cases[] = {{500, 1}, {589, 1}, {590, 2}, {1000, 2}, {1473, 2}, {1474, 4}, {2000, 4}, {10000, 4}};
    for (const Case& c : cases) {
        ModelViewSet(0, c.distance, 0, 0, 1, 0);
        ModelUpdate(model, 0, nullptr, 0);
        EXPECT_EQ(MdlUpdateLevel(model), c.level) << c.distance;
        uint32_t slot = c.level == 1 ? 0 : c.level == 2 ? 1 : 2;
        EXPECT_EQ(gr->m_submodel[0].geoset, IGrGeosetFromHandle(geom->m_geosets[slot * 2]))
            << c.distance;
        EXPECT_EQ(gr->m_submodel[1].visible, c.level != 4 ? 1u : 0u) << c.distance;
    }
    // The same level again: nothing switched, not dirty.
    m->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_FALSE(m->m_flags & MODEL_INSTANCE_FLAG_DIRTY);
    // Full detail by counter or by flag; update flag 2 leaves the level alone.
    ModelForceFullDetail(true);
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_EQ(MdlUpdateLevel(model), 1u);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_DIRTY);
    ModelForceFullDetail(false);
    ModelUpdate(model, 0, nullptr, MODEL_UPDATE_NO_DETAIL);
    EXPECT_EQ(MdlUpdateLevel(model), 1u);
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_EQ(MdlUpdateLevel(model), 4u);
    m->m_flags |= 0x10;
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_EQ(MdlUpdateLevel(model), 1u);
    HandleClose(model);
}

TEST_F(MdlUpdate, HidingFlagsHideAndShowSubmodels) {
    MdlUpdateFile file;
    file.geometry.geosets.push_back(MdlTestGeoset{});
    HModel model = Create(u"hide", file);
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    ASSERT_EQ(gr->m_submodel.Count(), 2u);
    // Submodel 1 stands for a particle cloud: clouds follow the geosets.
    m->m_geom->m_geoCount = 1;
    m->m_geom->m_cloudCount = 1;
    const uint32_t flags = MODEL_UPDATE_NO_DETAIL;
    ModelUpdate(model, 0, nullptr, flags | MODEL_UPDATE_HIDE_CLOUDS | MODEL_UPDATE_HIDE_BASE);
    EXPECT_EQ(gr->m_submodel[0].visible, 0u);
    EXPECT_EQ(gr->m_submodel[1].visible, 0u);
    EXPECT_EQ(m->m_flags2 & 0xC0, 0xC0u);
    ModelUpdate(model, 0, nullptr, flags);
    EXPECT_EQ(gr->m_submodel[0].visible, 1u);
    EXPECT_EQ(gr->m_submodel[1].visible, 1u);
    EXPECT_EQ(m->m_flags2 & 0xC0, 0u);
    ModelUpdate(model, 0, nullptr, flags | MODEL_UPDATE_HIDE_CLOUDS);
    EXPECT_EQ(gr->m_submodel[0].visible, 1u);
    EXPECT_EQ(gr->m_submodel[1].visible, 0u);
    // Stopped emitters hide the base as flag 0x10 does.
    m->m_flags |= MODEL_INSTANCE_FLAG_BASE_HIDDEN;
    ModelUpdate(model, 0, nullptr, flags);
    EXPECT_EQ(gr->m_submodel[0].visible, 0u);
    EXPECT_EQ(gr->m_submodel[1].visible, 1u);
    m->m_geom->m_geoCount = 2;
    m->m_geom->m_cloudCount = 0;
    HandleClose(model);
}

// ----- submission

TEST_F(MdlUpdate, SubmissionPathsAndFlagEight) {
    HModel parent = Create(u"parent", WithPoints(2));
    HModel shown = Create(u"shown", MdlUpdateFile{});
    HModel hidden = Create(u"hidden", MdlUpdateFile{});
    CModel* p = ModelGet(parent);
    CModel* s = ModelGet(shown);
    ModelLink(parent, 1, shown, 0);
    ModelLink(parent, 2, hidden, 0);
    // Played once and held at the end: nothing changes by itself.
    for (HModel held : {parent, shown, hidden})
        ModelSetSequenceIndex(held, 0, MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE | MODEL_PLAY_FROM_END);
    p->m_actionPoints->points[1].shown = 0;
    TArray<HGrModel> list;
    // Dirty parent with flag 8: nothing of its own, its still children all the same.
    ModelGet(shown)->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
    ModelGet(hidden)->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
    ModelUpdate(parent, 0, &list, MODEL_UPDATE_NO_OWN_MODELS);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], s->m_grModel);
    EXPECT_TRUE(ModelIsPosed(parent));
    EXPECT_FALSE(p->m_flags & MODEL_INSTANCE_FLAG_DIRTY);

    // Quick: no top bits; shown points only; alpha 0 leaves the model out.
    list.Clear();
    ModelUpdate(parent, 0, &list, MODEL_UPDATE_NO_OWN_MODELS);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], p->m_grModel);
    EXPECT_EQ(list[1], s->m_grModel);
    list.Clear();
    p->m_alpha = 0;
    ModelUpdate(parent, 0, &list, 0);
    EXPECT_EQ(list.Count(), 1u);
    p->m_alpha = 255;

    // Not dirty, not animated, a top bit set: the full update, yet its own models go in.
    list.Clear();
    p->m_flags |= MODEL_INSTANCE_FLAG_RECOLOR;
    ModelUpdate(parent, 0, &list, MODEL_UPDATE_NO_OWN_MODELS);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], p->m_grModel);
    EXPECT_EXIT(ModelUpdate(nullptr, 0, &list, 0), kMdlUpdateExits, HasSubstr("iModel"));
    HandleClose(shown);
    HandleClose(hidden);
    HandleClose(parent);
}

TEST_F(MdlUpdate, LateMaterialsFadeIn) {
    HModel late = Create(u"late", MdlUpdateFile{});
    HModel prompt = Create(u"prompt", MdlUpdateFile{});
    CModel* m = ModelGet(late);
    CIGrMaterial* mtl = IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[0]);
    TArray<HGrModel> list;
    ModelUpdate(prompt, 0, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(ModelGet(prompt)->m_alpha, 255u);
    EXPECT_FALSE(ModelGet(prompt)->m_flags2 & MODEL_DRAW_FADE_PENDING);

    mtl->m_valid = false;
    list.Clear();
    ModelUpdate(late, 0, &list, 0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(m->m_flags2 & MODEL_DRAW_FADE_PENDING);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_READY);
    ModelTick(1.0f);
    ModelUpdate(late, 0, &list, 0);
    EXPECT_EQ(list.Count(), 0u); // still not ready, not drawn
    mtl->m_valid = true;
    ModelTick(1.0f);
    ModelUpdate(late, 0, &list, 0);
    EXPECT_EQ(m->m_alpha, 0u);
    EXPECT_EQ(list.Count(), 0u);
    struct Step {
        float seconds;
        uint32_t alpha;
        bool pending;
    } const steps[] = {{0.2f, 127, true}, {0.19999f, 254, true}, {0.00001f, 255, false}};
    for (const Step& step : steps) {
        ModelTick(step.seconds);
        list.Clear();
        ModelUpdate(late, 0, &list, 0);
        EXPECT_EQ(m->m_alpha, step.alpha) << step.seconds;
        EXPECT_EQ(bool(m->m_flags2 & MODEL_DRAW_FADE_PENDING), step.pending) << step.seconds;
        EXPECT_EQ(list.Count(), 1u);
    }
    HandleClose(late);
    HandleClose(prompt);
}

// ----- linked models

TEST_F(MdlUpdate, LinkedModelsSkipRulesAndTheExtraFlag) {
    struct Case {
        const char16_t* name;
        uint32_t options, classFlags;
        bool onHidden, dirty;
        uint32_t updateFlags;
        bool appended;
    } const cases[] = {
        {u"plain", 0, 0, false, false, 0, true},
        {u"onhidden", 0, 0, true, false, 0, false},
        {u"option4", 4, 0, true, false, 0, true},
        {u"class4", 0, 4, true, false, 0, true},
        {u"option8", 8, 0, false, false, 0, false},
        // Extra flag 8 under update flag 4 for the class bits 0xF2 (a dirty child).
        {u"cloudlike", 0, 0x2, false, true, MODEL_UPDATE_HIDE_CLOUDS, false},
        {u"cloudlike80", 0, 0x80, false, true, MODEL_UPDATE_HIDE_CLOUDS, false},
        {u"notcloud", 0, 0x1, false, true, MODEL_UPDATE_HIDE_CLOUDS, true},
        {u"noflag4", 0, 0x2, false, true, 0, true},
    };
    for (const Case& c : cases) {
        HModel parent = Create(u"linkparent", WithPoints(2));
        CModel* p = ModelGet(parent);
        p->m_actionPoints->points[1].shown = 0;
        HModel child = Create(c.name, MdlUpdateFile{}, {0, 0, 0}, c.classFlags);
        CModel* ch = ModelGet(child);
        ModelLink(parent, c.onHidden ? 2 : 1, child, c.options);
        if (!c.dirty)
            ch->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
        TArray<HGrModel> list;
        ModelUpdate(parent, 0, &list, c.updateFlags);
        bool found = false;
        for (HGrModel model : list)
            found = found || model == ch->m_grModel;
        EXPECT_EQ(found, c.appended) << std::string(c.name, c.name + 4);
        EXPECT_EQ(list[0], p->m_grModel);
        ModelUnlink(parent, c.onHidden ? 2 : 1, child);
        HandleClose(child);
        HandleClose(parent);
        MdlCacheFlush();
    }
}

TEST_F(MdlUpdate, FinishedTemporaryChildrenLeaveTheirPoint) {
    HModel parent = Create(u"tparent", WithPoints(1));
    CModel* p = ModelGet(parent);
    HModel done = Create(u"done", MdlUpdateFile{});
    HModel running = Create(u"running", MdlUpdateFile{});
    HModel keeper = Create(u"keeper", MdlUpdateFile{});
    CModel* d = ModelGet(done);
    CModel* r = ModelGet(running);
    ModelLink(parent, 1, done, MODEL_LINK_TEMPORARY);
    ModelLink(parent, 1, running, MODEL_LINK_TEMPORARY);
    ModelLink(parent, 1, keeper, 0);
    d->m_seqState[0].time = d->m_seqState[0].seq->end;
    r->m_seqState[0].time = 0;
    HandleClose(done);
    TArray<HGrModel> list;
    ModelUpdate(parent, 0.001f, &list, 0);
    EXPECT_EQ(p->m_linkCount, 2u);
    TArray<CModel*>* linked = p->m_actionPoints->points[0].linked;
    ASSERT_EQ(linked->Count(), 2u);
    // The last one moved into the freed place and was updated all the same.
    EXPECT_EQ((*linked)[0], ModelGet(keeper));
    EXPECT_EQ((*linked)[1], r);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(r->m_seqState[0].time, 100);
    EXPECT_EQ(ModelGetInstanceCount(), 3u);
    HandleClose(running);
    HandleClose(keeper);
    HandleClose(parent);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

// ----- posing

const float kMdlUpdateH = 0.70710678f; // sin and cos of 45 degrees

// Node 0 (pivot (5, 0, 0)) turns about z from 0 to 90 degrees over [0, 100]; node 1
// (pivot (0, 10, 0), a child of node 0) moves from 0 to (0, 0, 5) and holds an
// attachment point at (0, 10, 0). Two bones.
MdlUpdateFile MdlUpdateTwoBones() {
    MdlUpdateFile file;
    MdlTestNode root;
    root.entry.pivot[0] = 5;
    root.times[1] = {0, 100};
    root.values[1] = {0, 0, 0, 1, 0, 0, kMdlUpdateH, kMdlUpdateH};
    MdlTestNode arm;
    arm.entry.pivot[1] = 10;
    arm.entry.flags = 1u << 8;
    arm.times[0] = {0, 100};
    arm.values[0] = {0, 0, 0, 0, 0, 5};
    file.skeleton.nodes = {root, arm};
    file.skeleton.header.nodeStack = 2;
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{9, 0, 10, 0, 1, 0});
    file.geometry.geosets[0].palette = {0, 1};
    file.geometry.geosets[0].groups = {2};
    return file;
}

// Node 0 at half time: 45 degrees about z around its pivot, (x, y) -> (x c + y s,
// -x s + y c); then the placement at (100, 0, 0).
Coord3f MdlUpdateTurn(const Coord3f& p) {
    float x = p.x - 5, y = p.y;
    return {x * kMdlUpdateH + y * kMdlUpdateH + 5 + 100, -x * kMdlUpdateH + y * kMdlUpdateH, p.z};
}

// The same at weight w between 0 and 90 degrees (the blend of the identity and the
// 90-degree quaternion is exact in direction).
Coord3f MdlUpdateTurnBy(float w, const Coord3f& p) {
    float a = std::atan2(w * kMdlUpdateH, (1 - w) + w * kMdlUpdateH) * 2;
    float c = std::cos(a), sn = std::sin(a);
    float x = p.x - 5, y = p.y;
    return {x * c + y * sn + 5 + 100, -x * sn + y * c, p.z};
}

Coord3f MdlUpdateApply(const GrMatrix& m, const Coord3f& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

void MdlUpdateExpectPoint(const Coord3f& got, const Coord3f& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

TEST_F(MdlUpdate, TwoBonesPoseFromTheirKeys) {
    HModel model = Create(u"twobones", MdlUpdateTwoBones(), {100, 0, 0});
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    ASSERT_GE(gr->m_combiner.GetWorldTransformCount(), 2u);
    EXPECT_FALSE(ModelIsPosed(model));
    EXPECT_TRUE(std::isinf(m->m_actionPoints->points[0].position.x));
    m->m_seqState[0].time = 50;
    m->m_seqState[0].seq = nullptr; // held still: no sequence runs on
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    EXPECT_TRUE(ModelIsPosed(model));
    const GrMatrix& bone0 = *IGrModelGetWorldTransform(gr, 0);
    const GrMatrix& bone1 = *IGrModelGetWorldTransform(gr, 1);
    const Coord3f samples[] = {{0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {3, -4, 7}};
    for (const Coord3f& p : samples) {
        MdlUpdateExpectPoint(MdlUpdateApply(bone0, p), MdlUpdateTurn(p), "bone 0");
        // The child's translation at half time, about its pivot (cancelled by -pivot).
        MdlUpdateExpectPoint(MdlUpdateApply(bone1, p), MdlUpdateTurn({p.x, p.y, p.z + 2.5f}), "bone 1");
    }
    // The attachment point is placed in the pivot's frame, before -pivot.
    const LinkPoint& point = m->m_actionPoints->points[0];
    MdlUpdateExpectPoint(point.position, MdlUpdateTurn({0, 20, 2.5f}), "attachment");
    MdlUpdateExpectPoint(point.direction, {kMdlUpdateH, kMdlUpdateH, 0}, "direction");
    EXPECT_EQ(point.key, 9u);
    HandleClose(model);
}

// A streak on bone 0 (node 0, still) from an attachment point of node 1, which rises
// from z = 0 to z = 10 over [0, 100], to one of node 2 (node 1's child), which also
// turns a quarter about z. The directions are turned by the first point's node only.
MdlUpdateFile MdlUpdateStreakFile() {
    MdlUpdateFile file;
    MdlTestNode root, lift, turn;
    lift.entry.flags = 1u << 8;
    lift.times[0] = {0, 100};
    lift.values[0] = {0, 0, 0, 0, 0, 10};
    turn.entry.flags = 1u << 8;
    turn.times[1] = {0, 100};
    turn.values[1] = {0, 0, 0, 1, 0, 0, kMdlUpdateH, kMdlUpdateH};
    file.skeleton.nodes = {root, lift, turn};
    file.skeleton.header.nodeStack = 3;
    file.skeleton.attachPoints = {MdlFileAttachPoint{1, 0, 0, 0, 1, 0},
                                  MdlFileAttachPoint{2, 0, 10, 0, 2, 0}};
    file.geometry.geosets[0].palette = {0, 1};
    file.geometry.geosets[0].groups = {2};
    file.geometry.streakBones = {0};
    file.geometry.streakEmitters = 1;
    MdlTestGeometry::StreakEmitter e;
    e.points[0] = 0;
    e.points[1] = 1;
    e.dirs[0][0] = 1;
    e.dirs[1][2] = 2;
    e.flags = 0x8; // the colour follows the primary sequence
    e.colorKey = 7;
    file.geometry.streakEmitterData = {e};
    file.skeleton.colorAnims = {{7, {0, 100}}};
    return file;
}

TEST_F(MdlUpdate, AStreakFollowsItsTwoPointsFrameByFrame) {
    // Turned a quarter about z: bone 0's space is no translation of the world's.
    HModel model = Create(u"streak", MdlUpdateStreakFile());
    ModelSetPosition(model, {100, 0, 0}, {1, 0, 0}, {0, 0, -1});
    CModel* m = ModelGet(model);
    ASSERT_TRUE(ModelIsValid(model));
    ASSERT_TRUE(m->m_iStreaks);
    CIGrStreak* streak = IGrStreakResolve(m->m_iStreaks->streaks[0]);
    ASSERT_TRUE(streak);
    ASSERT_EQ(streak->m_emitters.Count(), 1u);
    m->m_seqState[0].seq = nullptr; // held still: the test moves the time
    // The colour track (blue, green, red, alpha): red 200 at 0, 100 at 100.
    const uint8_t keys[2][4] = {{0, 0, 200, 255}, {0, 0, 100, 255}};
    std::memcpy(const_cast<uint8_t*>(m->m_skel->m_colorAnims.records[0]) + 8 + 8, keys, 8);
    TArray<HGrModel> list;
    // At time t: node 1 raised to z = t / 10, node 2 turned about z as in MdlUpdateTurnBy.
    const struct {
        int32_t time;
        float z;
    } frames[] = {{0, 0}, {50, 5}, {100, 10}};
    for (const auto& f : frames) {
        m->m_seqState[0].time = f.time;
        m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY; // as a running sequence leaves it
        list.Shrink(0);
        ModelUpdate(model, 0.02f, &list, 0);
        const GrStreakEmitter& e = *streak->m_emitters[0];
        ASSERT_GE(e.count, 1u) << f.time;
        const GrStreakSegment& head = e.At(e.count - 1);
        // In bone 0's space (the placement taken off): the points raised by z, the second
        // turned by node 2; the directions as stored (node 1 only lifts).
        float a = float(f.time) / 100.0f;
        float angle = std::atan2(a * kMdlUpdateH, (1 - a) + a * kMdlUpdateH) * 2;
        float c = std::cos(angle), sn = std::sin(angle);
        MdlUpdateExpectPoint(head.a, {0, 0, f.z}, "first point");
        MdlUpdateExpectPoint(head.b, {10 * sn, 10 * c, f.z}, "second point");
        MdlUpdateExpectPoint(head.velocityA, {1, 0, 0}, "first direction");
        MdlUpdateExpectPoint(head.velocityB, {0, 0, 2}, "second direction");
        EXPECT_EQ(head.life, 1.0f);
        ASSERT_EQ(uint32_t(m->m_alpha), 255u);
        EXPECT_EQ(e.color, 0xFF000000u | uint32_t(200 - f.time) << 16) << f.time;
    }
    HandleClose(model);
}

TEST_F(MdlUpdate, NodesWithoutKeysBonesAndBillboards) {
    MdlUpdateFile file;
    MdlTestNode a, skipped, b;
    a.entry.pivot[0] = 5;                 // no keys: identity relative to its parent
    skipped.entry.flags = 0x10000000;     // no bone matrix
    b.entry.flags = 0x40000000 | 1;       // billboard, sibling of the skipped node
    b.times[2] = {0, 100};
    b.values[2] = {2, 2, 2, 2, 2, 2};
    file.skeleton.nodes = {a, skipped, b};
    file.skeleton.header.nodeStack = 2;
    file.geometry.geosets[0].palette = {0, 1};
    file.geometry.geosets[0].groups = {2};
    HModel model = Create(u"billboard", file);
    CModel* m = ModelGet(model);
    m->m_seqState[0].seq = nullptr;
    // Camera looking along +x: the billboard rows of that view.
    ModelViewSet(-1000, 0, 0, 1, 0, 0);
    const ModelView& view = ModelViewGet();
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    const GrMatrix& bone0 = *IGrModelGetWorldTransform(gr, 0);
    const GrMatrix& bone1 = *IGrModelGetWorldTransform(gr, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bone0.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(bone1.m[r][c], 2.0f * view.billboard[r][c], 1e-2f) << r << c; // fast sqrt
    HandleClose(model);
}

TEST_F(MdlUpdate, BlendedStatesMixTheirKeys) {
    MdlUpdateFile file = MdlUpdateTwoBones();
    file.skeleton.sequences.push_back(MdlFileSequence{0, 2, 0, 1000, 0, 0, 0, 0.0f});
    file.skeleton.texTracks.push_back(MdlTestKeyed{0, {0, 100}});
    file.skeleton.texTracks.push_back(MdlTestKeyed{0, {-100, 0}});
    MdlTestTexTrackData seqTrack;
    seqTrack.base[0] = 1;
    seqTrack.values = {0, 0, 0, 10, 20, 0};
    MdlTestTexTrackData clockTrack;
    clockTrack.flags = 0x8000000 | 0x20000000;
    clockTrack.values = {4, 4, 0, 8, 8, 0};
    file.skeleton.texTracks.push_back(MdlTestKeyed{0, {0, 1000}});
    MdlTestTexTrackData cycleTrack;
    cycleTrack.flags = 0x8000000;
    cycleTrack.values = {0, 0, 0, 1000, 0, 0};
    file.skeleton.texTrackData = {seqTrack, clockTrack, cycleTrack};
    HModel model = Create(u"blend", file, {100, 0, 0});
    CModel* m = ModelGet(model);
    m->m_seqState[0] = {0, 0, nullptr};
    m->m_seqState[1] = {0, 100, &m->m_skel->m_seqs[1]};
    // An explicit blend without ramps, long enough to stay at its ratio.
    m->m_blendWeight = 0.5f;
    m->m_blendElapsed = 1;
    m->m_blendDuration = 1000000;
    m->m_flags |= MODEL_INSTANCE_FLAG_EXPLICIT_BLEND;
    if (ModelClockNow() % 1000 == 0)
        ModelTick(0.0025f);
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    // Rotation half way between 0 and 90 degrees; the child's move half of (0, 0, 5).
    MdlUpdateExpectPoint(MdlUpdateApply(*IGrModelGetWorldTransform(gr, 1), {1, 2, 3}),
                         MdlUpdateTurn({1, 2, 5.5f}), "blended bone");
    uint32_t count = 0;
    const GrMatrix* tex = IGrModelGetTextureTransforms(gr, &count);
    ASSERT_GE(count, 2u);
    // Base + the mean of the translations at 0 and 100, then -0.5.
    EXPECT_NEAR(tex[0].m[0][3], 1 + 5 - 0.5f, 1e-5f);
    EXPECT_NEAR(tex[0].m[1][3], 10 - 0.5f, 1e-5f);
    // On the clock with its last key at 0: t = 0 (the second key), remapped.
    Coord3f corner = MdlUpdateApply(tex[1], {0, 0, 0});
    EXPECT_NEAR(corner.x, 8 - 0.5f + 0.5f, 1e-5f);
    EXPECT_NEAR(corner.y, 8 - 0.5f + 0.5f, 1e-5f);
    Coord3f unit = MdlUpdateApply(tex[1], {1, 1, 0});
    EXPECT_NEAR(unit.x - corner.x, 0.5f, 1e-5f);
    EXPECT_NEAR(unit.y - corner.y, -0.5f, 1e-5f);
    // On the clock with a period of 1000: the clock modulo the period, one unit a tick.
    ASSERT_GE(count, 3u);
    EXPECT_NEAR(tex[2].m[0][3], float(uint32_t(ModelClockNow()) % 1000) - 0.5f, 1e-2f);
    // A quarter of the way to the secondary state.
    m->m_blendWeight = 0.25f;
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    ModelUpdate(model, 0, &list, 0);
    tex = IGrModelGetTextureTransforms(gr, &count);
    EXPECT_NEAR(tex[0].m[0][3], 1 + 2.5f - 0.5f, 1e-5f);
    MdlUpdateExpectPoint(MdlUpdateApply(*IGrModelGetWorldTransform(gr, 1), {1, 2, 3}),
                         MdlUpdateTurnBy(0.25f, {1, 2, 3 + 1.25f}), "quarter bone");
    HandleClose(model);
}

TEST_F(MdlUpdate, LinkedModelsFollowTheirPoint) {
    HModel parent = Create(u"follow", MdlUpdateTwoBones(), {100, 0, 0});
    CModel* p = ModelGet(parent);
    p->m_seqState[0] = {0, 50, nullptr};
    HModel child = Create(u"follower", MdlUpdateFile{});
    HModel placed = Create(u"placed", MdlUpdateFile{});
    ModelLink(parent, 9, child, 0);
    ModelLink(parent, 9, placed, MODEL_LINK_PLACE_ONLY);
    ModelSetScale(child, 2.0f);
    TArray<HGrModel> list;
    ModelUpdate(parent, 0, &list, 0);
    CModel* c = ModelGet(child);
    CIGrModel* gr = IGrModelFromHandle(c->m_grModel);
    // The point's frame, then the child's scale.
    MdlUpdateExpectPoint(MdlUpdateApply(*IGrModelGetWorldTransform(gr, 0), {1, 0, 0}),
                         MdlUpdateTurn({2, 20, 2.5f}), "linked");
    EXPECT_EQ(c->m_position.x, 100.0f);
    // Placed in the world and oriented, not updated with the parent.
    CModel* w = ModelGet(placed);
    MdlUpdateExpectPoint(w->m_position, MdlUpdateTurn({0, 20, 2.5f}), "placed");
    MdlUpdateExpectPoint(w->m_forward, {kMdlUpdateH, kMdlUpdateH, 0}, "placed forward");
    EXPECT_TRUE(w->m_flags & MODEL_INSTANCE_FLAG_ORIENTED);
    EXPECT_EQ(list.Count(), 2u);
    ModelUnlink(parent, 9, child);
    ModelUnlink(parent, 9, placed);
    HandleClose(child);
    HandleClose(placed);
    HandleClose(parent);
}

TEST_F(MdlUpdate, SkeletonsBeyondTheStackAreLoggedNotPosed) {
    MdlUpdateFile file;
    MdlTestNode bad;
    bad.entry.flags = 2; // goes back further than the pass went down
    file.skeleton.nodes = {MdlTestNode{}, bad};
    HModel model = Create(u"badlevels", file);
    CGrLogCapture log;
    TArray<HGrModel> list;
    // The files' layerless material logs too; only the posing messages count here.
    auto stackLogs = [&] {
        size_t n = 0;
        for (const auto& m : log.Messages())
            n += std::string(m).find("transform stack") != std::string::npos;
        return n;
    };
    auto stackAt = [&] {
        size_t i = 0;
        while (std::string(log.Messages()[i]).find("transform stack") == std::string::npos)
            ++i;
        return i;
    };
    ModelUpdate(model, 0, &list, 0);
    ASSERT_EQ(stackLogs(), 1u);
    EXPECT_THAT(log.Messages()[stackAt()], HasSubstr("node levels exceed the transform stack"));
    HandleClose(model);
    MdlUpdateFile deep;
    deep.skeleton.nodes.assign(27, MdlTestNode{});
    model = Create(u"deep", deep);
    ModelUpdate(model, 0, &list, 0);
    EXPECT_EQ(stackLogs(), 2u);
    HandleClose(model);
    deep.skeleton.nodes.resize(26);
    model = Create(u"deepok", deep);
    ModelUpdate(model, 0, &list, 0);
    EXPECT_EQ(stackLogs(), 2u);
    HandleClose(model);
}

// ----- the local pass of plain skeletons

// A node with a pivot, and translation or rotation keys of uneven values (the second
// rotation key lies on the far hemisphere of the first, so the blend flips it).
MdlTestNode MdlUpdateLocalNode(float seed, uint32_t flags, bool move, bool turn) {
    MdlTestNode n;
    n.entry.flags = flags;
    n.entry.pivot[0] = 0.37f * seed;
    n.entry.pivot[1] = seed - 1.3f;
    n.entry.pivot[2] = 0.11f;
    if (move) {
        n.times[0] = {0, 40, 100};
        n.values[0] = {seed, 0.5f, -0.25f, 0.1f * seed, 3.3f, 1, -2, 0.7f, seed};
    }
    if (turn) {
        float a = 0.3f * seed + 0.2f, b = a + 2.9f;
        n.times[1] = {-10, 60, 100};
        n.values[1] = {0.6f * std::sin(a), 0.8f * std::sin(a), 0, std::cos(a),
                       0, 0.6f * std::sin(b), 0.8f * std::sin(b), std::cos(b),
                       0.48f, 0.6f, 0, 0.64f};
    }
    return n;
}

// Nine nodes, eight bones: chains and siblings (levels going back 1, 2 and 3), nodes
// with both tracks, one of them, or none, and a node without a bone.
MdlUpdateFile MdlUpdateLocalFile() {
    MdlUpdateFile file;
    file.skeleton.nodes = {
        MdlUpdateLocalNode(1, 0, true, true),
        MdlUpdateLocalNode(2, 0, true, false),
        MdlUpdateLocalNode(3, 0, false, true),
        MdlUpdateLocalNode(4, 1, false, false),
        MdlUpdateLocalNode(5, MDL_NODE_NO_BONE, true, true),
        MdlUpdateLocalNode(6, 2, true, true),
        MdlUpdateLocalNode(7, 0, false, true),
        MdlUpdateLocalNode(8, 3, true, true),
        MdlUpdateLocalNode(9, 0, false, true),
    };
    // The root turns by the identity: its rows hold exact zeros, which the half-turn
    // placement below turns into sums of negative zeros.
    file.skeleton.nodes[0].values[1] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    file.skeleton.header.nodeStack = 4;
    MdlTestGeoset& geoset = file.geometry.geosets[0];
    geoset.palette = {0, 1, 2, 3, 4, 5, 6, 7};
    geoset.groups = {4, 4};
    geoset.storedFvf = 0x1 | 0x2;
    geoset.vertexCount = 2;
    geoset.vertexGroups = {0, 1};
    geoset.indices[0] = {0, 1, 0};
    return file;
}

// The bone matrices of one pose, as bytes.
std::vector<uint8_t> MdlUpdatePoseBytes(CModel* m, const GrMatrix& world, int32_t time,
                                        bool local) {
    IMdlPoseSetLocalPass(local);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    uint32_t count = gr->m_combiner.GetWorldTransformCount();
    // Slots cleared to a mark: a bone the pass misses shows.
    for (uint32_t b = 0; b < count; ++b)
        std::memset(IGrModelGetWorldTransform(gr, b), 0x5A, sizeof(GrMatrix));
    m->m_seqState[0].time = time;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, world);
    IMdlPoseSkeleton(m, 0.0f);
    // Either pass leaves the stack where it found it.
    EXPECT_EQ(std::memcmp(GrTransformGetMatrix(GR_TRANSFORM_WORLD), &world, sizeof world), 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    IMdlPoseSetLocalPass(true);
    std::vector<uint8_t> bytes(size_t(count) * sizeof(GrMatrix));
    for (uint32_t b = 0; b < count; ++b)
        std::memcpy(&bytes[b * sizeof(GrMatrix)], IGrModelGetWorldTransform(gr, b),
                    sizeof(GrMatrix));
    return bytes;
}

TEST_F(MdlUpdate, PlainSkeletonsPoseOnALocalStackToTheSameBits) {
    // Each variant either stays plain (the local pass poses it) or puts in what only
    // the world stack does: the two passes must agree bit for bit either way.
    struct Variant {
        const char* what;
        void (*change)(MdlUpdateFile&);
        bool plain;
        int32_t badBone = -1; // replaced by the identity once its translation is too far
    };
    const Variant variants[] = {
        {"plain", [](MdlUpdateFile&) {}, true},
        {"translation beyond the combiner's limit",
         [](MdlUpdateFile& f) {
             f.skeleton.nodes[6].times[0] = {0, 100};
             f.skeleton.nodes[6].values[0] = {0, 0, 0, 2e6f, 0, 0};
         },
         true, 5},
        {"scale track",
         [](MdlUpdateFile& f) {
             f.skeleton.nodes[2].times[2] = {0, 100};
             f.skeleton.nodes[2].values[2] = {1, 1, 1, 1.5f, 0.75f, 2};
         },
         false},
        {"billboard", [](MdlUpdateFile& f) { f.skeleton.nodes[3].entry.flags |= MDL_NODE_BILLBOARD; }, false},
        {"upright", [](MdlUpdateFile& f) { f.skeleton.nodes[6].entry.flags |= MDL_NODE_UPRIGHT; }, false},
        {"light", [](MdlUpdateFile& f) { f.skeleton.nodes[1].entry.flags |= MDL_NODE_LIGHT; }, false},
        {"attachment point",
         [](MdlUpdateFile& f) {
             f.skeleton.nodes[5].entry.flags |= 1u << MDL_NODE_ATTACH_SHIFT;
             f.skeleton.attachPoints.push_back(MdlFileAttachPoint{4, 0.5f, 1, 2, 0, 0});
         },
         false},
    };
    // Placements: none; turned, scaled and moved; a half turn written with negative
    // zeros, whose sums keep their sign only when added as the general pass adds them.
    GrMatrix turned;
    GrMatrixFromRows(&turned, GrMatrixRows{{0, -1.5f, 0, 100}, {1.5f, 0, 0, -40}, {0, 0, 1.5f, 7}});
    const GrMatrix halfTurn = {{{-1, -0.0f, -0.0f, -0.0f}, {-0.0f, -1, -0.0f, -0.0f}, {-0.0f, -0.0f, 1, -0.0f}},
                               GR_MATRIX_ROTATION};
    const GrMatrix worlds[] = {GR_MATRIX_IDENTITY, turned, halfTurn};
    const int32_t times[] = {-20, 0, 25, 40, 59, 60, 99, 100, 150};
    for (const Variant& v : variants) {
        MdlUpdateFile file = MdlUpdateLocalFile();
        v.change(file);
        HModel model = Create(u"local", file);
        CModel* m = ModelGet(model);
        ASSERT_TRUE(ModelIsValid(model)) << v.what;
        ASSERT_EQ(IGrModelFromHandle(m->m_grModel)->m_combiner.GetWorldTransformCount(), 8u);
        m->m_seqState[0].seq = nullptr;
        CGrLogCapture log;
        for (const GrMatrix& world : worlds)
            for (int32_t t : times) {
                uint32_t before = IMdlPoseGetLocalPasses();
                std::vector<uint8_t> local = MdlUpdatePoseBytes(m, world, t, true);
                EXPECT_EQ(IMdlPoseGetLocalPasses() - before, v.plain ? 1u : 0u) << v.what;
                std::vector<uint8_t> general = MdlUpdatePoseBytes(m, world, t, false);
                EXPECT_EQ(IMdlPoseGetLocalPasses() - before, v.plain ? 1u : 0u) << v.what;
                ASSERT_EQ(local, general) << v.what << " at " << t;
                if (v.badBone >= 0 && t >= 100) {
                    EXPECT_EQ(std::memcmp(&local[size_t(v.badBone) * sizeof(GrMatrix)],
                                          &GR_MATRIX_IDENTITY, sizeof(GrMatrix)),
                              0);
                }
            }
        HandleClose(model);
    }
}

// Whether one pose at weight w took the local pass; with w 0, also that both passes
// give the same bits.
bool MdlUpdatePosedLocally(CModel* m, float w) {
    uint32_t before = IMdlPoseGetLocalPasses();
    if (w == 0.0f) {
        std::vector<uint8_t> local = MdlUpdatePoseBytes(m, GR_MATRIX_IDENTITY, 45, true);
        bool taken = IMdlPoseGetLocalPasses() - before == 1;
        EXPECT_EQ(local, MdlUpdatePoseBytes(m, GR_MATRIX_IDENTITY, 45, false));
        return taken;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    IMdlPoseSkeleton(m, w);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return IMdlPoseGetLocalPasses() - before == 1;
}

TEST_F(MdlUpdate, TheLocalPassFollowsEveryChangeOfWhatMakesASkeletonPlain) {
    // One skeleton posed again and again: its plainness is worked out once, and each
    // change below must be seen. The rule: one state, no deformers, and no node of
    // the skeleton a light, an attachment point or turned, and none of the nodes the
    // source gives it turned or with scale keys.
    HModel model = Create(u"plainness", MdlUpdateLocalFile());
    CModel* m = ModelGet(model);
    ASSERT_TRUE(ModelIsValid(model));
    CModelSkel* skel = m->m_skel;
    // Animation files: nine nodes as the skeleton's, with scale keys on node 2; with a
    // billboard on node 4; plain; and ten nodes whose tenth alone has scale keys.
    std::vector<MdlTestSkeleton> anims(4, MdlUpdateLocalFile().skeleton);
    anims[0].nodes[2].times[2] = {0, 100};
    anims[0].nodes[2].values[2] = {1, 1, 1, 2, 2, 2};
    anims[1].nodes[4].entry.flags |= MDL_NODE_BILLBOARD;
    anims[3].nodes.push_back(MdlUpdateLocalNode(10, 0, true, true));
    anims[3].nodes[9].times[2] = {0, 100};
    anims[3].nodes[9].values[2] = {1, 1, 1, 2, 2, 2};
    const char16_t* names[] = {u"plainness_a0", u"plainness_a1", u"plainness_a2", u"plainness_a3"};
    skel->m_animFiles.count = 4;
    skel->m_lineage = static_cast<CModelSkel**>(MemAlloc(sizeof(CModelSkel*) * 4, MEM_FLAG_ZERO));
    for (uint32_t k = 0; k < 4; ++k) {
        MdlTestRecords r = MdlTestCacheRecords(names[k], MdlTestGeometry{}, anims[k]);
        ASSERT_EQ(r.skelResult, 0u);
        skel->m_lineage[k] = r.skel;
        ++r.skel->m_instanceCount;
    }
    MdlSequence fromFile = {};
    CGrLogCapture log;

    m->m_seqState[0].seq = nullptr;
    EXPECT_TRUE(MdlUpdatePosedLocally(m, 0.0f));
    EXPECT_TRUE(MdlUpdatePosedLocally(m, 0.0f)) << "the second pose asks the same";
    EXPECT_TRUE(IMdlPoseIsPlain(skel, skel));
    EXPECT_FALSE(MdlUpdatePosedLocally(m, 0.5f)) << "two states";
    m->m_activeSeqs.Add(ModelDeformer{{0, 10, nullptr}, 1, 0.5f});
    EXPECT_FALSE(MdlUpdatePosedLocally(m, 0.0f)) << "a deformer";
    m->m_activeSeqs.Clear();
    EXPECT_TRUE(MdlUpdatePosedLocally(m, 0.0f));

    struct Source {
        uint32_t animIndex;
        bool plain;
        const char* what;
    };
    const Source sources[] = {
        {1, false, "scale keys in the animation file"},
        {2, false, "a billboard in the animation file"},
        {3, true, "a plain animation file"},
        {4, true, "scale keys past the skeleton's nodes"},
        {0, true, "the skeleton's own keys"},
        {1, false, "scale keys in the animation file, again"},
    };
    for (const Source& source : sources) {
        fromFile.animIndex = source.animIndex;
        m->m_seqState[0].seq = &fromFile;
        EXPECT_EQ(MdlUpdatePosedLocally(m, 0.0f), source.plain) << source.what;
        const CModelSkel* from = source.animIndex ? skel->m_lineage[source.animIndex - 1] : skel;
        EXPECT_EQ(IMdlPoseIsPlain(skel, from), source.plain) << source.what;
    }
    EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
    HandleClose(model);
}

// ----- kept poses

// World slot 0 gets this over its translation: a pose kept leaves it, a new pose
// replaces it.
constexpr float kMdlUpdateMark = 12345.0f;

GrMatrix* MdlUpdateWorld0(HModel model) {
    return IGrModelGetWorldTransform(IGrModelFromHandle(ModelGet(model)->m_grModel), 0);
}

// Marks world slot 0, updates the model a step into its sequence and answers whether
// it was posed again.
bool MdlUpdatePosedAgain(HModel model) {
    MdlUpdateWorld0(model)->m[0][3] = kMdlUpdateMark;
    TArray<HGrModel> list;
    ModelUpdate(model, 0.003f, &list, 0);
    EXPECT_EQ(list.Count(), 1u);
    return MdlUpdateWorld0(model)->m[0][3] != kMdlUpdateMark;
}

// Sequence 1 on the skeleton, sequence 2 on its animation file (one keyed node),
// deformers for sequence 1 on node 1.
MdlUpdateFile MdlUpdateKeyless() {
    MdlUpdateFile file;
    file.skeleton.cylinders.push_back(MdlFileCylinder{0, 10.0f, 100.0f, 0.0f});
    file.skeleton.sequences = {MdlFileSequence{0, 1, 0, 1000, 0, 0, 0, 0.0f},
                               MdlFileSequence{0, 2, 0, 1000, 0, 0, 0, 0.0f}};
    MdlTestDeformer d;
    d.nodes = {1};
    file.skeleton.deformers = {d};
    file.skeleton.nodes[0].entry.pivot[0] = 5;
    return file;
}

void MdlUpdateLendAnimation(HModel model, const char16_t* name) {
    MdlTestSkeleton keyed;
    keyed.nodes[0].times[0] = {0, 1000};
    keyed.nodes[0].values[0] = {0, 0, 0, 0, 0, 50};
    MdlTestRecords r = MdlTestCacheRecords(name, MdlTestGeometry{}, keyed);
    ASSERT_EQ(r.skelResult, 0u);
    CModelSkel* skel = ModelGet(model)->m_skel;
    // Held as the loader holds an animation file; sequence 2 plays from it.
    skel->m_animFiles.count = 1;
    const_cast<MdlSequence*>(skel->m_seqs)[1].animIndex = 1;
    skel->m_lineage = static_cast<CModelSkel**>(MemAlloc(sizeof(CModelSkel*), MEM_FLAG_ZERO));
    skel->m_lineage[0] = r.skel;
    ++r.skel->m_instanceCount;
}

TEST_F(MdlUpdate, AFixedPoseIsKeptAndEqualsAFreshOne) {
    HModel model = Create(u"keep", MdlUpdateKeyless());
    const Coord3f at = {100, -40, 7}, forward = {0.6f, 0.8f, 0}, up = {0, 0, -1};
    ModelSetPosition(model, at, forward, up);
    ModelSetScale(model, 1.5f);
    TArray<HGrModel> list;
    ModelUpdate(model, 0.003f, &list, 0);
    const GrMatrix fresh = *MdlUpdateWorld0(model);
    EXPECT_NEAR(fresh.m[0][3], at.x, 1e-3f);
    const GrMatrix stack = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Frames on: the sequence runs, the pose stays where it was stored, and the world
    // stack ends at the placement as after posing.
    for (int i = 0; i < 3; ++i) {
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        ModelUpdate(model, 0.003f, &list, 0);
        EXPECT_EQ(std::memcmp(GrTransformGetMatrix(GR_TRANSFORM_WORLD), &stack, sizeof stack), 0);
    }
    EXPECT_EQ(ModelGet(model)->m_seqState[0].time, 1200 % 1000);
    EXPECT_EQ(std::memcmp(MdlUpdateWorld0(model), &fresh, sizeof fresh), 0);
    EXPECT_FALSE(MdlUpdatePosedAgain(model));
    // The same placement again poses anew, bit for bit what was kept.
    ModelSetPosition(model, at, forward, up);
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    EXPECT_EQ(std::memcmp(MdlUpdateWorld0(model), &fresh, sizeof fresh), 0);
    // The combiner's group transform follows what was kept.
    uint32_t count = 0;
    CIGrModel* gr = IGrModelFromHandle(ModelGet(model)->m_grModel);
    IGrModelRefresh(gr);
    const GrMatrix* group = IGrModelGetSubmodelTransforms(gr, 0, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::memcmp(group->m, fresh.m, sizeof fresh.m), 0);
    HandleClose(model);
}

TEST_F(MdlUpdate, EveryChangeOfWhatThePoseReadsPosesAgain) {
    struct Case {
        const char* what;
        void (*change)(HModel model, HModel parent);
        bool posed;
    } const cases[] = {
        {"nothing", [](HModel, HModel) {}, false},
        {"move",
         [](HModel m, HModel) { ModelSetPosition(m, {1, 2, 3}, {0, 1, 0}, {0, 0, -1}); },
         true},
        {"position only", [](HModel m, HModel) { ModelSetPositionOnly(m, {0, 0, 0}); }, true},
        {"scale", [](HModel m, HModel) { ModelSetScale(m, 2.0f); }, true},
        {"sequence of an animation file",
         [](HModel m, HModel) { ModelSetSequence(m, 2, MODEL_PLAY_NO_FADE); }, true},
        {"blend with an animation file",
         [](HModel m, HModel) { ModelBlendSequence(m, 1, 0, 1.0f, 0, 0, 0.5f); }, true},
        {"deformers", [](HModel m, HModel) { ModelPlayDeformers(m, 1, 1.0f, 0); }, true},
        {"linked and unlinked",
         [](HModel m, HModel p) {
             ModelLink(p, 1, m, 0);
             ModelUnlink(p, 1, m);
         },
         true},
        {"detail level", [](HModel, HModel) { ModelViewSet(0, 0, 0, 0, 1, 0); }, true},
        // World transform 0 stored over the posed bone by an update that does not pose.
        {"stored without a pose",
         [](HModel m, HModel) {
             CModel* ptr = ModelGet(m);
             const ModelSeqState held = ptr->m_seqState[0];
             const uint32_t flags = ptr->m_flags;
             ptr->m_seqState[0].seq = nullptr;
             ptr->m_flags = (flags & ~uint32_t(MODEL_INSTANCE_FLAG_DIRTY |
                                               MODEL_INSTANCE_FLAG_ANIMATED_PARTS)) |
                            MODEL_INSTANCE_FLAG_IMPOSTOR;
             TArray<HGrModel> list;
             ModelUpdate(m, 0.003f, &list, 0);
             ptr->m_seqState[0] = held;
             ptr->m_flags = flags | MODEL_INSTANCE_FLAG_DIRTY;
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::u16string name = u"keepcase" + std::u16string(1, char16_t(u'a' + n)),
                       anim = name + u"_anim", point = name + u"_parent";
        ++n;
        // Far: the lowest level until a case comes near.
        ModelViewSet(0, 10000, 0, 0, 1, 0);
        HModel model = Create(name.c_str(), MdlUpdateKeyless());
        MdlUpdateLendAnimation(model, anim.c_str());
        HModel parent = Create(point.c_str(), WithPoints(1));
        TArray<HGrModel> list;
        ModelUpdate(model, 0.003f, &list, 0);
        ASSERT_FALSE(MdlUpdatePosedAgain(model)) << c.what;
        c.change(model, parent);
        EXPECT_EQ(MdlUpdatePosedAgain(model), c.posed) << c.what;
        HandleClose(parent);
        HandleClose(model);
    }
}

// A new build (as the composite rebuild makes) gives a new graphics model without a pose.
TEST_F(MdlUpdate, ABuildAgainPosesAgain) {
    HModel model = Create(u"keepbuild", MdlUpdateKeyless());
    TArray<HGrModel> list;
    ModelUpdate(model, 0.003f, &list, 0);
    ASSERT_FALSE(MdlUpdatePosedAgain(model));
    // What the composite rebuild releases before it builds again.
    CModel* m = ModelGet(model);
    IMdlTexReleaseInstanceSets(m);
    HandleCloseIfValid(m->m_grModel);
    m->m_grModel = nullptr;
    m->m_grObject = nullptr;
    m->m_alphaSubmodels.Clear();
    m->Build();
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    HandleClose(model);
}

// The pose is kept again only from an update that posed under the same rules.
TEST_F(MdlUpdate, PosesUnderOtherRulesAreNotKept) {
    HModel model = Create(u"keepback", MdlUpdateKeyless());
    MdlUpdateLendAnimation(model, u"keepback_anim");
    TArray<HGrModel> list;
    ModelUpdate(model, 0.003f, &list, 0);
    ModelPlayDeformers(model, 1, 1.0f, 0);
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    ModelStopDeformers(model, 1);
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    EXPECT_FALSE(MdlUpdatePosedAgain(model));
    ModelSetSequence(model, 2, MODEL_PLAY_NO_FADE);
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    ModelSetSequence(model, 1, MODEL_PLAY_NO_FADE);
    EXPECT_TRUE(MdlUpdatePosedAgain(model));
    EXPECT_FALSE(MdlUpdatePosedAgain(model));
    HandleClose(model);
}

// Skeletons whose pose reads more than the placement are posed every frame.
TEST_F(MdlUpdate, PosesThatReadMoreThanThePlacementAreNotKept) {
    struct Case {
        const char* what;
        void (*make)(MdlUpdateFile* file);
    } const cases[] = {
        {"translation keys", [](MdlUpdateFile* f) { f->skeleton.nodes[0].times[0] = {0, 1000}; }},
        {"rotation keys",
         [](MdlUpdateFile* f) {
             f->skeleton.nodes[0].times[1] = {0, 1000};
             f->skeleton.nodes[0].values[1] = {0, 0, 0, 1, 0, 0, kMdlUpdateH, kMdlUpdateH};
         }},
        {"scale keys",
         [](MdlUpdateFile* f) {
             f->skeleton.nodes[0].times[2] = {0, 1000};
             f->skeleton.nodes[0].values[2] = {1, 1, 1, 2, 2, 2};
         }},
        {"billboard", [](MdlUpdateFile* f) { f->skeleton.nodes[0].entry.flags = 0x40000000; }},
        {"upright", [](MdlUpdateFile* f) { f->skeleton.nodes[0].entry.flags = 0x80000000; }},
        {"light node", [](MdlUpdateFile* f) { f->skeleton.nodes[0].entry.flags = 0x4000000; }},
        {"attachment point",
         [](MdlUpdateFile* f) {
             f->skeleton.attachPoints.push_back(MdlFileAttachPoint{1, 0, 0, 0, 0, 0});
             f->skeleton.nodes[0].entry.flags = 1u << 8;
         }},
        // The combiner's run averages the group over the slot of one of its bones.
        {"group of two bones",
         [](MdlUpdateFile* f) {
             f->skeleton.nodes.push_back(MdlTestNode{});
             f->skeleton.header.nodeStack = 2;
             f->geometry.geosets[0].palette = {0, 1};
             f->geometry.geosets[0].groups = {2};
         }},
        {"texture track",
         [](MdlUpdateFile* f) {
             f->skeleton.texTracks.push_back(MdlTestKeyed{0, {0, 100}});
             f->skeleton.texTrackData = {MdlTestTexTrackData{}};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        MdlUpdateFile file = MdlUpdateKeyless();
        c.make(&file);
        std::u16string name = u"keepnot" + std::u16string(1, char16_t(u'a' + n++));
        HModel model = Create(name.c_str(), file);
        TArray<HGrModel> list;
        ModelUpdate(model, 0.003f, &list, 0);
        EXPECT_TRUE(MdlUpdatePosedAgain(model)) << c.what;
        HandleClose(model);
    }
}

} // namespace

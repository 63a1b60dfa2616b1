// The model handle functions, placement, model views and collision, on records parsed
// from the writer's chunks (graphics objects without a device, the mute sound device).
#include "Engine/Model/MdlModel.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Sound/Snd.h"
#include "MdlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

// Predicate shared by the EXPECT_EXIT checks below. The statement runs in a child process that
// must end with status 1, and the matcher text must appear on its stderr, so state changed there
// never reaches the running test.
const auto kMdlApiExits = ::testing::ExitedWithCode(1);

// Input for Create. Default members give a model without attachment points, sounds or collision
// layers, so a test fills in just the parts it checks.
struct MdlApiFile {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    std::vector<std::u16string> soundPaths;
};

// Fixture for the model tests. It fixes the clock and selects the silent sound device, so results
// depend neither on the time of the run nor on audio hardware.
class MdlApi : public GrTest {
protected:
    // The graphics fixture comes up first. The context clock is selected before the time is set,
    // and the silent device is chosen before SndInit, so both choices are in place when they are
    // used.
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
    }
    // Undoes SetUp from the top down: models go first, then the record cache they draw on, then
    // sound and the clock, and the graphics fixture last because the models hold graphics objects.
    void TearDown() override {
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    // Builds a model without a file on disk: it adds a geometry and a skeleton record under the
    // name to the cache, fills them by parsing the writer's bytes, and instances them. The start
    // position (1, 2, 3) matters, since the bounding sphere test reads it back. Use a fresh name
    // for each distinct set of records within a test.
    static HModel Create(const char16_t* name, const MdlApiFile& file, bool valid = true) {
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes g = MdlWriteGeometry(file.geometry);
        EXPECT_EQ(MdlParseGeometry(geom, g.data(), uint32_t(g.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        // Sound bindings name their path by index, so the order of soundPaths is part of the test
        // data. The list is stored on the skeleton before the bindings are parsed.
        MdlBytes sounds = MdlWriteNames(file.soundPaths);
        MdlNameList list{};
        MdlReadNameList(skel, sounds.data(), uint32_t(sounds.size()), &list);
        skel->m_soundPathCount = list.count;
        skel->m_soundPaths = list.names;
        MdlBytes s = MdlWriteSkeleton(file.skeleton);
        EXPECT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        // A skeleton without sequences makes ModelIsValid return false and the instance a
        // placeholder. The count is cleared after the parse, which would otherwise have the last
        // word on it.
        if (!valid)
            skel->m_seqCount = 0;
        return ModelCreateFromRecords(skel, geom, 0, {1, 2, 3});
    }
    // A file with attachment points of the keys, in order.
    static HModel WithPoints(const char16_t* name, std::vector<uint32_t> keys, bool valid = true) {
        MdlApiFile file;
        for (uint32_t key : keys)
            file.skeleton.attachPoints.push_back(MdlFileAttachPoint{key, 0, 0, 0, 0, 0});
        return Create(name, file, valid);
    }
};

// A horizontal triangle at depth z around (0, 0), in model space.
HGrGeoset MdlApiFloor(float z, float size = 100.0f) {
    // With size 100 the triangle spans x from -50 to 50 at y = 0, so the origin lies well inside
    // and a query at x = 5000 misses. The caller owns the returned handle.
    const float points[3][3] = {{-size, -size, z}, {0, size, z}, {size, -size, z}};
    const uint16_t indices[3] = {0, 1, 2};
    return GrGeosetCreate(3, GR_FVF_POSITION, points, 3, indices, 0);
}

// Collision layers as given (the writer's own positions are collinear).
void MdlApiSetLayers(HModel model, std::vector<float> depths) {
    // Replaces the geosets on the shared geometry record, not on the instance, so other models
    // made from that record would see them too. The old handle is closed before its slot is
    // overwritten. A failed ASSERT here leaves this helper only, and the calling test carries on.
    CModelGeom* geom = ModelGet(model)->m_geom;
    ASSERT_EQ(geom->m_collisionCount, depths.size());
    for (uint32_t i = 0; i < depths.size(); ++i) {
        HandleClose(geom->m_collisionGeosets[i]);
        geom->m_collisionGeosets[i] = MdlApiFloor(depths[i]);
    }
}

// ----- placement and views

TEST_F(MdlApi, PlacementToleranceAndTheForwardOnlyForm) {
    HModel model = WithPoints(u"place", {});
    CModel* ptr = ModelGet(model);
    struct Case {
        Coord3f forward;
        bool logged;
    } const cases[] = {{{0, 1.004f, 0}, false},
                       {{0, 1.006f, 0}, true},
                       {{0, 0.996f, 0}, false},
                       {{0, 0.994f, 0}, true}};
    // The length check works on the squared length: 1.004 gives 1.008 and 0.996 gives 0.992, which
    // pass, while 1.006 gives 1.012 and 0.994 gives 0.988, which are logged. The limit therefore
    // lies between 0.008 and 0.012 away from 1.
    for (const Case& c : cases) {
        CGrLogCapture log;
        // Placing by position alone drops the orientation flag. The dirty flag is then cleared by
        // hand, so the checks after ModelSetPosition prove that this call raised both.
        ModelSetPositionOnly(model, {0, 0, 0});
        EXPECT_FALSE(ptr->m_flags & MODEL_INSTANCE_FLAG_ORIENTED);
        ptr->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
        ModelSetPosition(model, {4, 5, 6}, c.forward, {0, 0, -1});
        EXPECT_EQ(ptr->m_position.x, 4.0f);
        EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_ORIENTED);
        EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_DIRTY);
        // A vector within tolerance is stored as given, not normalized, so 1.004 stays 1.004. One
        // outside it is replaced by the default forward (0, 1, 0).
        EXPECT_EQ(ptr->m_forward.y, c.logged ? 1.0f : c.forward.y) << c.forward.y;
        ASSERT_EQ(log.Messages().size(), c.logged ? 1u : 0u) << c.forward.y;
        if (c.logged) {
            EXPECT_THAT(log.Messages()[0],
                        HasSubstr("ModelSetPosition: Invalid forward(0.000000,"));
        }
    }
    {
        // A bad up resets both vectors.
        CGrLogCapture log;
        // The forward is a valid unit vector here, yet it is dropped along with the up vector. The
        // logged magnitude of 4 for an up of length 2 is the squared length.
        ModelSetPosition(model, {0, 0, 0}, {1, 0, 0}, {0, 0, -2});
        EXPECT_EQ(ptr->m_forward.x, 0.0f);
        EXPECT_EQ(ptr->m_forward.y, 1.0f);
        EXPECT_EQ(ptr->m_up.z, -1.0f);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0],
                    HasSubstr("mag 1.000000 or up(0.000000,0.000000,-2.000000) mag 4.000000"));
    }
    {
        CGrLogCapture log;
        // The form without an up vector behaves differently: it logs the bad forward but still
        // stores it, and the up vector is (0, 0, -1).
        ModelSetPosition(model, {0, 0, 0}, {2, 0, 0});
        EXPECT_EQ(ptr->m_forward.x, 2.0f);
        EXPECT_EQ(ptr->m_up.z, -1.0f);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0],
                    HasSubstr("ModelSetPosition: Invalid forward(2.000000,0.000000,0.000000)"));
    }
    // Both ends of the scale range are exclusive: 9999.5 is accepted, while 10000 and 0 end the
    // process.
    ModelSetScale(model, 9999.5f);
    EXPECT_EQ(ModelGetScale(model), 9999.5f);
    EXPECT_EXIT(ModelSetScale(model, 10000.0f), kMdlApiExits, HasSubstr("scale<10000.0f"));
    EXPECT_EXIT(ModelSetScale(model, 0.0f), kMdlApiExits, HasSubstr("scale>0"));
    HandleClose(model);
}

TEST_F(MdlApi, BasisRowsAndTheWorldTransform) {
    float rows[3][4];
    // Each row holds the scaled basis in its first three columns and the translation in the
    // fourth. Forward +y with up -z is the identity orientation, so scale 2 leaves plain twos on
    // the diagonal.
    ModelBuildTransform({7, 8, 9}, {0, 1, 0}, {0, 0, -1}, 2.0f, rows[0], rows[1], rows[2]);
    const float identity2[3][4] = {{2, 0, 0, 7}, {0, 2, 0, 8}, {0, 0, 2, 9}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[r][c], identity2[r][c]) << r << c;
    // Facing +x: model forward (y) goes to world +x, model x to world -y.
    ModelBuildTransform({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 1.0f, rows[0], rows[1], rows[2]);
    EXPECT_EQ(rows[0][1], 1.0f);
    EXPECT_EQ(rows[1][0], -1.0f);

    HModel model = WithPoints(u"world", {});
    ModelSetPosition(model, {10, 20, 30}, {1, 0, 0}, {0, 0, -1});
    ModelSetScale(model, 2.0f);
    ModelGet(model)->LoadWorldTransform();
    // Facing +x, model y becomes world x and model z stays z. With scale 2 the point goes to x =
    // 10 + 2 = 12, y = 20 and z = 30 + 2 = 32.
    Coord3f point = {0, 1, 1};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &point);
    EXPECT_FLOAT_EQ(point.x, 12.0f);
    EXPECT_FLOAT_EQ(point.y, 20.0f);
    EXPECT_FLOAT_EQ(point.z, 32.0f);
    // The position-only form forgets the facing but keeps the scale: (1, 0, 0) lands at (12, 20).
    // Had the old facing stayed, it would land at (10, 18).
    ModelSetPositionOnly(model, {10, 20, 30});
    ModelGet(model)->LoadWorldTransform();
    point = {1, 0, 0};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &point);
    EXPECT_FLOAT_EQ(point.x, 12.0f);
    EXPECT_FLOAT_EQ(point.y, 20.0f);
    HandleClose(model);
}

// A placeholder is listed on every update, but its transform is stored again only after a
// move: a map full of missing models must not cost a full update each frame.
TEST_F(MdlApi, PlaceholderStoresItsTransformOnlyAfterAMove) {
    HModel model = WithPoints(u"missing", {}, false);
    ASSERT_FALSE(ModelIsValid(model));
    CModel* m = ModelGet(model);
    TArray<HGrModel> list;
    // Reads the x translation stored in the graphics model, not the instance's own position, so it
    // shows whether the update really wrote the transform.
    auto translation = [&] {
        return IGrModelGetWorldTransform(IGrModelFromHandle(m->m_grModel), 0)->m[0][3];
    };
    ModelSetPosition(model, {10, 20, 30}, {0, 1, 0}, {0, 0, -1});
    // The list is never cleared, and ModelUpdate appends to it, so its count equals the frame
    // number. The full update flags must be down after the first frame and stay down while the
    // model rests.
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        ModelUpdate(model, 0.1f, &list, 0);
        ASSERT_EQ(list.Count(), frame);
        EXPECT_EQ(list[frame - 1], m->m_grModel);
        EXPECT_EQ(m->m_flags & MODEL_INSTANCE_FLAGS_FULL_UPDATE, 0u) << frame;
        EXPECT_EQ(translation(), 10.0f);
    }
    ModelSetPosition(model, {40, 50, 60}, {0, 1, 0}, {0, 0, -1});
    // The move has to raise a full update flag again, or the next update would list the
    // placeholder at its old place.
    EXPECT_NE(m->m_flags & MODEL_INSTANCE_FLAGS_FULL_UPDATE, 0u);
    ModelUpdate(model, 0.1f, &list, 0);
    EXPECT_EQ(translation(), 40.0f);
    EXPECT_EQ(list.Count(), 4u);
    HandleClose(model);
}

TEST_F(MdlApi, ModelViewRowsAndStackBounds) {
    // The stack starts with one entry, which serves as the current view. The push and pop limits
    // checked at the end count from there.
    ASSERT_EQ(ModelViewCount(), 1u);
    ModelViewSet(1, 2, 3, 0, -1, 0); // looking along -y: d = (0, 1, 0)
    // Taken as a copy, because the next ModelViewSet overwrites the current entry and the test
    // compares the rows from before and after.
    ModelView before = ModelViewGet();
    EXPECT_EQ(before.camera.z, 3.0f);
    const float billboard[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float upright[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(before.billboard[r][c], billboard[r][c]) << r << c;
            EXPECT_EQ(before.upright[r][c], upright[r][c]) << r << c;
        }
    ModelViewSet(5, 6, 7, 0, 0, 1); // straight down: the camera alone
    const ModelView& after = ModelViewGet();
    EXPECT_EQ(after.camera.x, 5.0f);
    // A vertical direction has no horizontal part to derive a heading from, so the rows of the
    // previous call stay in force byte for byte.
    EXPECT_EQ(std::memcmp(after.billboard, before.billboard, sizeof(before.billboard)), 0);
    ModelViewSet(0, 0, 0, -3, 0, 0); // d = (1, 0, 0): h = (0, -1)
    // The entry is exactly 1 although the direction passed in has length 3, so the length has been
    // divided out.
    EXPECT_EQ(ModelViewGet().upright[0][1], 1.0f);
    EXPECT_EQ(ModelViewGet().billboard[0][1], 1.0f);

    // A push duplicates the current view, so the camera still reads 0. Changes made after it touch
    // the copy, and the pop brings the earlier view back.
    ModelViewPush();
    EXPECT_EQ(ModelViewGet().camera.x, 0.0f);
    ModelViewSet(9, 9, 9, 0, 1, 0);
    ModelViewPop();
    EXPECT_EQ(ModelViewGet().camera.x, 0.0f);
    // The marker is printed after the eighth push, so finding it together with exit status 1 shows
    // that eight pushes succeed on top of the first entry and the ninth ends the process. The next
    // check matches the message of that failure.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 8; ++i)
                ModelViewPush();
            fprintf(stderr, "eight pushed\n");
            ModelViewPush();
        },
        kMdlApiExits, HasSubstr("eight pushed"));
    EXPECT_EXIT(
        {
            for (int i = 0; i < 9; ++i)
                ModelViewPush();
        },
        kMdlApiExits, HasSubstr("s_modelView.Count()<MODEL_VIEW_ABUSE"));
    // Pushes and pops are balanced at this point, so a single entry is left, and that one must not
    // be popped.
    EXPECT_EXIT(ModelViewPop(), kMdlApiExits, HasSubstr("s_modelView.Count()"));
}

// ----- linking

TEST_F(MdlApi, LinkOptionsBecomeChildFlags) {
    // For each option value, set lists the child flags that must be up after the link and clear
    // those that must be down. Options 1, 4 and 8 raise a flag of their own, while 2 and 0x10 work
    // the other way round and take away 0x2000 and 0x4000, which are otherwise set.
    struct Case {
        uint32_t options, set, clear;
    } const cases[] = {
        {0, 0x2000 | 0x4000, 0x80000 | 0x200000 | 0x8000},
        {1, 0x80000 | 0x2000 | 0x4000, 0x200000 | 0x8000},
        {2, 0x4000, 0x2000},
        {4, 0x200000 | 0x2000 | 0x4000, 0x8000},
        {8, 0x8000 | 0x2000 | 0x4000, 0x200000},
        {0x10, 0x2000, 0x4000},
    };
    // Key 7 appears twice on purpose, so the loop can tell which of two equal points receives the
    // child. Key 5 in front makes the right answer index 1 rather than 0.
    HModel parent = WithPoints(u"parent", {5, 7, 7});
    CModel* p = ModelGet(parent);
    for (const Case& c : cases) {
        // The index of the case gives each child its own name, and so its own records in the
        // cache.
        std::u16string name = u"child" + std::u16string(1, char16_t('a' + (&c - cases)));
        HModel child = WithPoints(name.c_str(), {});
        CModel* ptr = ModelGet(child);
        p->m_flags &= ~MODEL_INSTANCE_FLAG_DIRTY;
        ModelLink(parent, 7, child, c.options);
        EXPECT_EQ(ptr->m_flags & (c.set | MODEL_INSTANCE_FLAG_LINKED),
                  c.set | MODEL_INSTANCE_FLAG_LINKED)
            << c.options;
        EXPECT_EQ(ptr->m_flags & c.clear, 0u) << c.options;
        EXPECT_TRUE(p->m_flags & MODEL_INSTANCE_FLAG_DIRTY);
        // The first point with the key takes it.
        ASSERT_TRUE(p->m_actionPoints->points[1].linked);
        EXPECT_EQ(p->m_actionPoints->points[1].linked->Count(), 1u);
        EXPECT_FALSE(p->m_actionPoints->points[2].linked);
        // One reference is the test's handle and the other belongs to the link. Unlinking gives
        // the second one back, which the later check for 1 confirms.
        EXPECT_EQ(ptr->RefCount(), 2);
        ModelUnlink(parent, 7, child);
        EXPECT_EQ(ptr->m_flags & (0x800000 | 0x80000 | 0x8000 | 0x4000 | 0x2000), 0u);
        // Unlike the other option flags, 0x200000 survives the unlink, so a child linked with
        // option 4 still carries it afterwards.
        EXPECT_EQ(ptr->m_flags & 0x200000, c.options & 4 ? 0x200000u : 0u);
        EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_DIRTY);
        EXPECT_EQ(ptr->RefCount(), 1);
        EXPECT_EQ(p->m_linkCount, 0u);
        HandleClose(child);
    }
    HandleClose(parent);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

TEST_F(MdlApi, LinkRefusalsAndTheListOrder) {
    HModel parent = WithPoints(u"parent", {7});
    HModel a = WithPoints(u"a", {7});
    HModel b = WithPoints(u"b", {});
    HModel c = WithPoints(u"c", {});
    HModel invalid = WithPoints(u"invalid", {}, false);
    CModel* p = ModelGet(parent);
    {
        CGrLogCapture log;
        // An unknown key is ignored without a message. The child must be neither flagged nor
        // referenced, or it would leak.
        ModelLink(parent, 8, a, 0); // no such key
        EXPECT_FALSE(ModelGet(a)->m_flags & MODEL_INSTANCE_FLAG_LINKED);
        EXPECT_EQ(ModelGet(a)->RefCount(), 1);
        EXPECT_TRUE(log.Messages().empty());
    }
    ModelLink(parent, 7, a, 0);
    ModelLink(parent, 7, b, 0);
    ModelLink(parent, 7, c, 0);
    {
        CGrLogCapture log;
        ModelLink(parent, 7, b, 0);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0],
                    HasSubstr("ModelLink(): Trying to link model that is already linked"));
        EXPECT_EQ(p->m_linkCount, 3u);
    }
    {
        // Under itself or its own child: refused, nothing changes.
        CGrLogCapture log;
        // Removal fills the gap with the last entry, so the list a, b, c becomes c, b. Taking a
        // out also frees it for the link attempts that follow.
        ModelUnlink(parent, 7, a);
        ModelLink(a, 7, a, 0);
        // This link succeeds, since a is no longer below parent, and makes a the parent of parent.
        // The next call would close a ring and is refused. The two messages come from that call
        // and from linking a to itself.
        ModelLink(a, 7, parent, 0);
        ModelLink(parent, 7, a, 0);
        EXPECT_EQ(ModelGet(a)->m_linkCount, 1u);
        ASSERT_EQ(log.Messages().size(), 2u);
        EXPECT_THAT(log.Messages()[1], HasSubstr("below itself"));
        EXPECT_FALSE(ModelGet(a)->m_flags & MODEL_INSTANCE_FLAG_LINKED);
        // Undoes the reversed link first. While parent hangs below a, a cannot go back under
        // parent.
        ModelUnlink(a, 7, parent);
        ModelLink(parent, 7, a, 0);
    }
    // a went and came back: c b a; unlinking b moves the last entry into its place.
    TArray<CModel*>& list = *p->m_actionPoints->points[0].linked;
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0], ModelGet(c));
    EXPECT_EQ(list[2], ModelGet(a));
    ModelUnlink(parent, 7, b);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], ModelGet(c));
    EXPECT_EQ(list[1], ModelGet(a));
    {
        // A temporary link needs a valid child; the refused one is not listed or held.
        CGrLogCapture log;
        ModelLink(parent, 7, invalid, 1);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0],
                    HasSubstr("Model invalid: invalid model file cannot be linked"));
        EXPECT_EQ(list.Count(), 2u);
        EXPECT_FALSE(ModelGet(invalid)->m_flags & MODEL_INSTANCE_FLAG_LINKED);
        EXPECT_EQ(ModelGet(invalid)->RefCount(), 1);
    }
    // The parent keeps a linked child alive after the caller's handle goes.
    CModel* cPtr = ModelGet(c);
    // The remaining reference is the one held by the link. Five instances are still alive: parent,
    // a, b, c and invalid.
    HandleClose(c);
    EXPECT_EQ(cPtr->RefCount(), 1);
    EXPECT_EQ(ModelGetInstanceCount(), 5u);
    ModelUnlink(parent, 7, a);
    ModelUnlink(parent, 7, a); // not linked any more: nothing
    HandleClose(a);
    HandleClose(b);
    HandleClose(invalid);
    // The two left are parent and c, which lives through its link alone. Closing parent releases c
    // as well, so the count drops to 0.
    EXPECT_EQ(ModelGetInstanceCount(), 2u);
    HandleClose(parent);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

TEST_F(MdlApi, OpacityFollowsLinkedChildren) {
    HModel parent = WithPoints(u"parent", {7});
    HModel follows = WithPoints(u"follows", {7});
    HModel grandchild = WithPoints(u"grand", {});
    HModel own = WithPoints(u"own", {});
    HModel placeholder = WithPoints(u"ph", {}, false);
    ModelLink(parent, 7, follows, 0);
    ModelLink(follows, 7, grandchild, 0);
    ModelLink(parent, 7, own, MODEL_LINK_OWN_OPACITY);
    // Cleared beforehand so that the check after ModelSetOpacity shows the call raising both bits.
    ModelGet(parent)->m_flags &= ~0x24000000u;
    // Only the low byte counts: 0x180 is stored as 0x80. The value passes down through follows to
    // grandchild, while the child linked with its own opacity keeps 255.
    ModelSetOpacity(parent, 0x180);
    EXPECT_EQ(ModelGet(parent)->m_opacity, 0x80u);
    EXPECT_EQ(ModelGet(parent)->m_flags & 0x24000000u, 0x24000000u);
    EXPECT_EQ(ModelGet(follows)->m_opacity, 0x80u);
    EXPECT_EQ(ModelGet(grandchild)->m_opacity, 0x80u);
    EXPECT_EQ(ModelGet(own)->m_opacity, 255u);
    ModelGet(placeholder)->m_flags &= ~0x24000000u;
    // A placeholder ignores the call entirely: the opacity stays at 255 and the two flags stay
    // down.
    ModelSetOpacity(placeholder, 0x40);
    EXPECT_EQ(ModelGet(placeholder)->m_opacity, 255u);
    EXPECT_EQ(ModelGet(placeholder)->m_flags & 0x24000000u, 0u);
    // A newly linked follower takes the parent's opacity.
    ModelUnlink(parent, 7, own);
    ModelLink(parent, 7, own, 0);
    EXPECT_EQ(ModelGet(own)->m_opacity, 0x80u);
    for (HModel model : {follows, grandchild, own, placeholder})
        HandleClose(model);
    HandleClose(parent);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

// ----- queries

TEST_F(MdlApi, BoundingSphereAndLinkPointQueries) {
    const uint32_t key = MODEL_SPHERE_POINT_KEY;
    MdlApiFile file;
    file.skeleton.attachPoints = {MdlFileAttachPoint{3, 0, 0, 0, 0, 0},
                                  MdlFileAttachPoint{key, 0, 0, 0, 0, 0}};
    // The first field is the cylinder's index, followed by radius, height and offset. Index 1 is
    // left out on purpose, so the queries meet a gap between two filled entries.
    file.skeleton.cylinders = {MdlFileCylinder{0, 20.0f, 30.0f, 1.0f},
                               MdlFileCylinder{2, 50.0f, 90.0f, 4.0f}};
    HModel one = Create(u"one", file);
    Coord3f center = {};
    float radius = -1;
    // Index 0 has a cylinder of radius 20 but still gives no sphere, and index 1 has no cylinder.
    // A refused query leaves its outputs alone, which the preset radius of -1 shows. Index 2
    // succeeds with its radius of 50.
    EXPECT_FALSE(ModelGetBoundingSphere(one, 0, &center, &radius));
    EXPECT_FALSE(ModelGetBoundingSphere(one, 1, &center, &radius));
    EXPECT_EQ(radius, -1.0f);
    ASSERT_TRUE(ModelGetBoundingSphere(one, 2, &center, &radius));
    EXPECT_EQ(radius, 50.0f);
    EXPECT_EQ(center.x, 1.0f); // unposed: the model's position
    EXPECT_EQ(center.z, 3.0f);
    float h = 0, o = 0;
    ModelGetBoundingCylinder(one, 0, &radius, &h, &o);
    EXPECT_EQ(radius, 20.0f);
    EXPECT_EQ(h, 30.0f);
    EXPECT_EQ(o, 1.0f);
    EXPECT_EXIT(ModelGetBoundingCylinder(one, 3, &radius, &h, &o), kMdlApiExits,
                HasSubstr("index < 3"));

    // Posed: the points' own entries.
    CModel* ptr = ModelGet(one);
    // The flag decides where link point queries read from. Setting it by hand and filling the
    // entry stands in for a real pose, so the result must be the entry's values and not the
    // model's position.
    ptr->m_flags |= MODEL_INSTANCE_FLAG_POSED;
    ptr->m_actionPoints->points[1].position = {9, 8, 7};
    ptr->m_actionPoints->points[1].direction = {1, 0, 0};
    TArray<Coord3f> positions, directions;
    ModelQueryLinkPoints(one, key, &positions, &directions);
    ASSERT_EQ(positions.Count(), 1u);
    EXPECT_EQ(positions[0].x, 9.0f);
    EXPECT_EQ(directions[0].x, 1.0f);
    ptr->m_flags &= ~MODEL_INSTANCE_FLAG_POSED;
    // The query appends to the arrays, so the second answer is at index 1. Without a pose it
    // reports the model's own position and forward, here x = 1 and (0, 1, 0).
    ModelQueryLinkPoints(one, key, &positions, &directions);
    ASSERT_EQ(positions.Count(), 2u);
    EXPECT_EQ(positions[1].x, 1.0f);
    EXPECT_EQ(directions[1].y, 1.0f);
    // Before the first pose the entries themselves stay at +infinity.
    EXPECT_TRUE(std::isinf(ModelGet(one)->m_actionPoints->points[0].position.x));
    TArray<uint32_t> keys;
    ModelGetLinkPointKeys(one, &keys);
    ASSERT_EQ(keys.Count(), 2u);
    EXPECT_EQ(keys[1], key);

    // The sphere needs exactly one point with this key. A second one makes the query fail, and so
    // does having none, although the cylinder at index 2 is still there.
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{key, 0, 0, 0, 0, 0});
    HModel two = Create(u"two", file);
    EXPECT_FALSE(ModelGetBoundingSphere(two, 2, &center, &radius));
    file.skeleton.attachPoints.clear();
    HModel none = Create(u"none", file);
    EXPECT_FALSE(ModelGetBoundingSphere(none, 2, &center, &radius));
    HModel invalid = WithPoints(u"invalid", {key}, false);
    // Emptied because the query appends: a count of 0 afterwards shows that an invalid model adds
    // nothing, even with a matching point.
    positions.Clear();
    ModelQueryLinkPoints(invalid, key, &positions);
    EXPECT_EQ(positions.Count(), 0u);
    for (HModel model : {one, two, none, invalid})
        HandleClose(model);
}

TEST_F(MdlApi, SoundFilesTexturesAndRecordValues) {
    MdlApiFile file;
    file.soundPaths = {u"a.wav", u"b.wav", u"c.wav"};
    // Each binding is a path index, a middle value and the key, listed in ascending key order. Key
    // 5 occurs twice and yields paths 2 and 1 in binding order, so c.wav comes before b.wav. Keys
    // 0, 4 and 10 probe before, between and after the stored keys.
    file.skeleton.soundBindings = {MdlFileSoundBinding{0, 0, 3}, MdlFileSoundBinding{2, 0, 5},
                                   MdlFileSoundBinding{1, 0, 5}, MdlFileSoundBinding{0, 0, 9}};
    file.skeleton.header.linkPoint = 0x1234;
    HModel model = Create(u"sounds", file);
    struct Case {
        uint32_t key;
        std::vector<std::u16string> names;
    } const cases[] = {
        {5, {u"c.wav", u"b.wav"}}, {3, {u"a.wav"}}, {9, {u"a.wav"}}, {4, {}}, {10, {}}, {0, {}}};
    for (const Case& c : cases) {
        TArray<const char16_t*> files;
        ModelGetSoundFiles(model, c.key, &files);
        ASSERT_EQ(files.Count(), c.names.size()) << c.key;
        for (uint32_t i = 0; i < files.Count(); ++i)
            EXPECT_EQ(std::u16string(files[i]), c.names[i]) << c.key;
    }
    EXPECT_EQ(ModelGetLinkPoint(model), 0x1234u);
    EXPECT_EQ(ModelGetLinkScale(model), 1.0f);
    // The file flags are the skeleton's; no stored bit makes a model pitch with the ground.
    EXPECT_EQ(ModelGetFileFlags(model), 0u); // a still skeleton
    MdlApiFile composited;
    composited.skeleton.header.skeletonFlags = 0x1;
    HModel flagged = Create(u"flagged", composited);
    EXPECT_EQ(ModelGetFileFlags(flagged), uint32_t(MODEL_SKELETON_FLAG_COMPOSITED));
    HandleClose(flagged);
    // A buffer of four characters holds three and the terminator, so "sounds" is cut to "sou"
    // rather than written past the end.
    char16_t name[4];
    ModelGetFileName(model, 4, name);
    EXPECT_EQ(std::u16string(name), u"sou");

    // Preset to a non-null dummy so that the null results prove the function wrote both outputs.
    // The value is never used as a handle.
    HGrTexture blit = reinterpret_cast<HGrTexture>(1), second = reinterpret_cast<HGrTexture>(1);
    ModelGetTexture(model, 5, &blit, &second);
    EXPECT_EQ(blit, nullptr);
    EXPECT_EQ(second, nullptr);
    ModelResetTexture(model, 5); // nothing to copy into: nothing
    // Blit id 5 is accepted just above and 6 is refused, so 5 is the last valid one.
    EXPECT_EXIT(ModelResetTexture(model, 6), kMdlApiExits,
                HasSubstr("blitTexId < MODEL_NUM_TEX_BLITIDS"));
    EXPECT_EXIT(ModelGetTexture(model, 6, &blit, nullptr), kMdlApiExits,
                HasSubstr("blitTexId < MODEL_NUM_TEX_BLITIDS"));
    HandleClose(model);
}

// ----- collision

TEST_F(MdlApi, CollisionGeosetIsRebuiltOnlyWhenThePointsChange) {
    MdlApiFile file;
    file.geometry.collisions = {MdlTestCollision{}};
    HModel model = Create(u"floor", file);
    MdlApiSetLayers(model, {50});
    ModelSetPositionOnly(model, {0, 0, 0});
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0, changed = 9;
    // Layers are numbered from 1 in this call: 1 is the only layer here, and 2 fails the bounds
    // check further down. The return value and the changed output both report a rebuild.
    EXPECT_TRUE(ModelGetCollisionGeoset(model, {0, 0, 0}, 1, 1.0f, &geoset, &checksum, &changed));
    EXPECT_EQ(changed, 1u);
    ASSERT_TRUE(geoset);
    // The fold: the count, then (sum << 4) ^ x ^ y ^ z over the world points.
    const float points[3][3] = {{-100, -100, 50}, {0, 100, 50}, {100, -100, 50}};
    // Seeded with the number of points. The shift before each step makes the result depend on the
    // order of the points, and the floats are folded by their raw bits, so the world positions
    // must match exactly.
    uint32_t expect = 3;
    for (const auto& pt : points) {
        uint32_t bits[3];
        std::memcpy(bits, pt, sizeof(bits));
        expect = (expect << 4) ^ bits[0] ^ bits[1] ^ bits[2];
    }
    EXPECT_EQ(checksum, expect);
    HGrGeoset first = geoset;
    // Geoset and checksum go in as well as out. With the same points the call returns false and
    // leaves the handle as it was, so a caller can skip its own rebuild.
    EXPECT_FALSE(ModelGetCollisionGeoset(model, {0, 0, 0}, 1, 1.0f, &geoset, &checksum, &changed));
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(geoset, first);
    // Moved: new points, a new geoset in world space.
    ModelSetPositionOnly(model, {10, 0, 0});
    // The move by 10 turns the x values into -90, 10 and 110, which changes the checksum and
    // forces a rebuild.
    EXPECT_TRUE(ModelGetCollisionGeoset(model, {10, 0, 0}, 1, 1.0f, &geoset, &checksum, &changed));
    EXPECT_NE(checksum, expect);
    // Nothing below: emptied, each time.
    for (int i = 0; i < 2; ++i) {
        // An empty result counts as changed even when it was already empty, so a caller cannot
        // take the return value to mean that something differs.
        EXPECT_TRUE(
            ModelGetCollisionGeoset(model, {5000, 0, 0}, 1, 1.0f, &geoset, &checksum, &changed));
        EXPECT_EQ(geoset, nullptr);
        EXPECT_EQ(checksum, 0u);
        EXPECT_EQ(changed, 1u);
    }
    EXPECT_EXIT(ModelGetCollisionGeoset(model, {0, 0, 0}, 2, 1.0f, &geoset, &checksum, &changed),
                kMdlApiExits, HasSubstr("layer < m_collisionCount"));
    HandleClose(model);
}

TEST_F(MdlApi, CollisionGeosetKeepsWholeTrianglesWithinSixteenBitIndices) {
    MdlApiFile file;
    file.geometry.collisions = {MdlTestCollision{}};
    HModel model = Create(u"wide", file);
    ModelSetPositionOnly(model, {0, 0, 0});
    const float corners[3][3] = {{-100, -100, 50}, {0, 100, 50}, {100, -100, 50}};
    // Each triangle contributes three points of its own: 21844 give 65532 and 21845 give 65535.
    // With 21846 it would be 65538, too many for 16-bit indices, so the last triangle is left out
    // whole and the count stays at 65535.
    struct Case {
        uint32_t triangles, points;
    } const cases[] = {{21844, 65532}, {21845, 65535}, {21846, 65535}};
    for (const Case& c : cases) {
        // One floor triangle, listed again and again: every copy lies below the point.
        std::vector<uint16_t> indices(size_t(c.triangles) * 3);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint16_t(i % 3);
        CModelGeom* geom = ModelGet(model)->m_geom;
        HandleClose(geom->m_collisionGeosets[0]);
        // The source geoset stays valid at any index count, since its indices name just three
        // vertices. Only the rebuilt geoset, which does not share vertices, comes near the limit.
        geom->m_collisionGeosets[0] = GrGeosetCreate(3, GR_FVF_POSITION, corners,
                                                     uint32_t(indices.size()), indices.data(), 0);
        HGrGeoset geoset = nullptr;
        uint32_t checksum = 0, changed = 0;
        EXPECT_TRUE(
            ModelGetCollisionGeoset(model, {0, 0, 0}, 1, 1.0f, &geoset, &checksum, &changed));
        ASSERT_TRUE(geoset) << c.triangles;
        EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), c.points) << c.triangles;
        // The same fold as in the test above, over the points that were kept. A partly copied
        // triangle or a count taken before the cut would give another value.
        uint32_t expect = c.points;
        for (uint32_t i = 0; i < c.points; ++i) {
            uint32_t bits[3];
            std::memcpy(bits, corners[i % 3], sizeof(bits));
            expect = (expect << 4) ^ bits[0] ^ bits[1] ^ bits[2];
        }
        EXPECT_EQ(checksum, expect) << c.triangles;
        // The returned geoset belongs to the caller. Each case starts again from a null handle and
        // a zero checksum.
        HandleClose(geoset);
    }
    HandleClose(model);
}

TEST_F(MdlApi, PickTakesTheFirstLayerAndHeightsComeFromAbove) {
    MdlApiFile file;
    file.geometry.collisions = {MdlTestCollision{}, MdlTestCollision{}};
    HModel model = Create(u"layers", file);
    // Layer 1 lies below layer 2 (z grows downwards): the ray from above hits 2 first.
    MdlApiSetLayers(model, {80, 40});
    ModelSetPositionOnly(model, {0, 0, 0});
    float dist = 1000;
    uint32_t layer = 9;
    // On input dist is the reach of the ray, on output the distance to the hit. Layers are tried
    // in order and the first hit wins, so the answer is layer 1 at 80 although layer 2 at 40 is
    // closer.
    ASSERT_TRUE(ModelPickCollision(model, {0, 0, 0}, {0, 0, 1}, 0, &dist, &layer));
    EXPECT_EQ(layer, 1u);
    EXPECT_NEAR(dist, 80.0f, 1e-3f);
    // A reach of 10 ends before both floors. The miss sets the layer to 0, which is free for that
    // purpose because layers count from 1.
    dist = 10;
    EXPECT_FALSE(ModelPickCollision(model, {0, 0, 0}, {0, 0, 1}, 0, &dist, &layer));
    EXPECT_EQ(layer, 0u);

    float height = -1;
    // The query point at z = 500 lies beneath both floors and still finds layer 2 at 40, so its
    // own depth does not limit the search.
    ASSERT_TRUE(ModelQueryCollisionHeight(model, {0, 0, 500}, 2, 0, &height));
    EXPECT_NEAR(height, 40.0f, 1e-2f);
    // The height is in world space: layer 1 at 80 plus the model's z of 5 gives 85.
    ModelSetPositionOnly(model, {0, 0, 5});
    ASSERT_TRUE(ModelQueryCollisionHeight(model, {0, 0, 500}, 1, 0, &height));
    EXPECT_NEAR(height, 85.0f, 1e-2f);
    height = -1;
    // A layer past the last one is a plain miss here, whereas ModelGetCollisionGeoset ends the
    // process. On both misses the height output keeps its preset -1.
    EXPECT_FALSE(ModelQueryCollisionHeight(model, {0, 0, 0}, 3, 0, &height));
    EXPECT_FALSE(ModelQueryCollisionHeight(model, {5000, 0, 0}, 1, 0, &height));
    EXPECT_EQ(height, -1.0f);
    HandleClose(model);
}

// ----- collision data

MdlBytes MdlApiWords(std::vector<uint32_t> words, uint32_t pad = 0) {
    // The pad adds zero bytes behind the words, so a chunk can end inside a word. Two words with a
    // pad of 3 make 11 bytes, one short of the three words a flags chunk needs.
    MdlBytes bytes(words.size() * 4 + pad);
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    return bytes;
}

// {version, count, count entries of four words} with `extra` further bytes.
MdlBytes MdlApiEntries(uint32_t version, uint32_t count, uint32_t entries, uint32_t extra = 0) {
    // The count in the header and the number of entries written are separate arguments, so a
    // header can promise more than the chunk holds. Entries take 16 bytes, and their words run on
    // from 100.
    std::vector<uint32_t> words = {version, count};
    for (uint32_t i = 0; i < entries * 4; ++i)
        words.push_back(100 + i);
    return MdlApiWords(words, extra);
}

TEST_F(MdlApi, CollisionInfoChunksAtAndPastTheirBounds) {
    // Each case gives the chunks of one file and what must be read from it. A chunk with a wrong
    // version or too little data counts as absent: three paths promised with 47 of their 48 bytes
    // present give none, not two. Spare bytes after the last entry do no harm.
    struct Case {
        const char* what;
        std::map<uint32_t, MdlBytes> chunks;
        // The flags chunk stores the geometry value before the skeleton value, so the words 1,
        // 0x22, 0x33 give skel 0x33 and geom 0x22.
        uint32_t skel, geom, paths, cylinders;
    } const cases[] = {
        {"all",
         {{4012, MdlApiWords({1, 0x22, 0x33})},
          {4004, MdlApiEntries(2, 2, 2)},
          {4007, MdlApiEntries(1, 1, 1)}},
         0x33,
         0x22,
         2,
         1},
        {"flags 11 bytes", {{4012, MdlApiWords({1, 0x22}, 3)}}, 0, 0, 0, 0},
        {"flags version 2", {{4012, MdlApiWords({2, 0x22, 0x33})}}, 0, 0, 0, 0},
        {"paths one short", {{4004, MdlApiEntries(2, 3, 2, 15)}}, 0, 0, 0, 0},
        {"paths exact with room", {{4004, MdlApiEntries(2, 2, 2, 15)}}, 0, 0, 2, 0},
        {"paths version 1", {{4004, MdlApiEntries(1, 1, 1)}}, 0, 0, 0, 0},
        {"paths none", {{4004, MdlApiEntries(2, 0, 0)}}, 0, 0, 0, 0},
        {"cylinders none", {{4007, MdlApiEntries(1, 0, 0)}}, 0, 0, 0, 0},
        {"cylinders past", {{4007, MdlApiEntries(1, 2, 1)}}, 0, 0, 0, 0},
        {"header short", {{4007, MdlApiWords({1})}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> bytes;
        MdlWriteFile(MDL_RIFF_TYPE, c.chunks, &bytes);
        // Preset to 7 so that an expected 0 shows the function clearing its outputs when the flags
        // chunk is missing or refused.
        uint32_t skel = 7, geom = 7;
        TArray<ModelPathPoint> paths;
        TArray<ModelCylinderEntry> cylinders;
        MdlReadCollisionInfo(bytes.Ptr(), bytes.Count(), &skel, &geom, &paths, &cylinders);
        EXPECT_EQ(skel, c.skel) << c.what;
        EXPECT_EQ(geom, c.geom) << c.what;
        EXPECT_EQ(paths.Count(), c.paths) << c.what;
        EXPECT_EQ(cylinders.Count(), c.cylinders) << c.what;
        if (paths.Count() == 2) {
            // The last word of the second entry is number 1 * 4 + 3 = 7, hence 100 + 7.
            EXPECT_EQ(paths[1].words[3], 107u) << c.what;
        }
    }
    // Not a model chunk file: nothing, not even the zeroing.
    TArray<uint8_t> other;
    MdlWriteFile(MDL_RIFF_TYPE_UI, {{4012, MdlApiWords({1, 2, 3})}}, &other);
    uint32_t skel = 7;
    MdlReadCollisionInfo(other.Ptr(), other.Count(), &skel, nullptr, nullptr, nullptr);
    EXPECT_EQ(skel, 7u);
}

TEST_F(MdlApi, PlaneGroupsMapKindsAndStopAtTheEnd) {
    // Appends one group: its kind, its plane count and four floats of 1.0 for each plane. A count
    // of 0 leaves just the two header words.
    auto group = [](std::vector<uint32_t>* words, uint32_t kind, uint32_t count) {
        words->push_back(kind);
        words->push_back(count);
        for (uint32_t i = 0; i < count * 4; ++i)
            words->push_back(0x3F800000);
    };
    // Version 1 and seven groups: kinds 0 to 4, the unknown kind 5, and kind 1 once more. Skipping
    // the unknown one leaves six groups, with 1 + 1 + 0 + 1 + 1 + 2 = 6 planes.
    std::vector<uint32_t> words = {1, 7};
    for (uint32_t kind = 0; kind < 5; ++kind)
        group(&words, kind, kind == 2 ? 0 : 1);
    group(&words, 5, 2); // unknown kind: skipped
    group(&words, 1, 2);
    // Both cuts hit the last group. One missing byte or all 32 bytes of its two planes have the
    // same effect: the group is dropped whole, leaving five groups and four planes.
    struct Case {
        const char* what;
        int32_t trim; // bytes cut from the end
        uint32_t groups;
    } const cases[] = {
        {"exact", 0, 6}, {"one plane byte short", 1, 5}, {"last planes gone", 32, 5}};
    for (const Case& c : cases) {
        MdlBytes chunk = MdlApiWords(words);
        chunk.resize(chunk.size() - c.trim);
        TArray<uint8_t> bytes;
        MdlWriteFile(MDL_RIFF_TYPE, {{4011, chunk}}, &bytes);
        TArray<uint32_t> flags, counts;
        TArray<ModelPlane> planes;
        CGrLogCapture log;
        MdlReadPlanes(bytes.Ptr(), bytes.Count(), &flags, &counts, &planes);
        ASSERT_EQ(flags.Count(), c.groups) << c.what;
        // Kinds 0 to 4 map to 12, 13, 14, 4 and 8. The final 13 is the group behind the unknown
        // one, so the reader must step over that group's planes to find it.
        const uint32_t kinds[] = {12, 13, 14, 4, 8, 13};
        for (uint32_t i = 0; i < flags.Count(); ++i)
            EXPECT_EQ(flags[i], kinds[i]) << c.what << i;
        EXPECT_EQ(counts[2], 0u);
        EXPECT_EQ(planes.Count(), c.groups == 6 ? 6u : 4u) << c.what;
        EXPECT_EQ(planes[0].p[3], 1.0f);
        ASSERT_EQ(log.Messages().size(), 1u) << c.what;
        EXPECT_THAT(log.Messages()[0], HasSubstr("kind 5"));
    }
    // Headers that give no groups: a count of zero, an unsupported version, and a chunk that ends
    // before the count.
    for (std::vector<uint32_t> head : {std::vector<uint32_t>{1, 0}, {2, 1, 0, 0}, {1}}) {
        TArray<uint8_t> bytes;
        MdlWriteFile(MDL_RIFF_TYPE, {{4011, MdlApiWords(head)}}, &bytes);
        TArray<uint32_t> flags, counts;
        TArray<ModelPlane> planes;
        MdlReadPlanes(bytes.Ptr(), bytes.Count(), &flags, &counts, &planes);
        EXPECT_EQ(flags.Count(), 0u);
    }
}

} // namespace

namespace {

TEST_F(MdlApi, CreationFlagsTexturesAndTheSkeletonOnlyForm) {
    HModel keeper = WithPoints(u"body", {7}); // caches the records of "body"
    HGrTexture texs[MODEL_NUM_TEX_BLITIDS] = {};
    // Only slot 1 is filled. The null entries in the other slots mean no texture there.
    texs[1] = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, 0);
    const Coord3f at = {4, 5, 6};
    HModel model = ModelCreate(u"body", &at, 0x100, texs);
    CModel* ptr = ModelGet(model);
    EXPECT_TRUE(ModelIsValid(model));
    EXPECT_EQ(ptr->m_flags & 0x100, 0x100u);
    EXPECT_EQ(ptr->m_position.y, 5.0f);
    HGrTexture blit = nullptr, second = nullptr;
    ModelGetTexture(model, 1, &blit, &second);
    // The two handles may differ, so the objects behind them are compared. ModelGetTexture hands
    // out a reference of its own, which the test has to close.
    EXPECT_EQ(HandleGet(blit, HandleKey("grtx")), HandleGet(texs[1], HandleKey("grtx")));
    EXPECT_EQ(second, nullptr);
    HandleClose(blit);
    HandleClose(texs[1]); // the model keeps its own
    EXPECT_NE(ptr->m_blitTexs[1], nullptr);
    HandleClose(model);

    HModel composed = ModelCreateFromSkeleton(u"body", &at);
    CModel* c = ModelGet(composed);
    EXPECT_FALSE(ModelIsValid(composed)); // the placeholder until its geometry is set
    EXPECT_TRUE(c->m_flags & MODEL_CREATE_NO_IMPOSTOR);
    // The composed model gets its own skeleton record with the cached one as parent, and a new
    // geometry record without a file name, so geometry set on it later does not alter the records
    // of "body".
    EXPECT_EQ(c->m_skel->m_parent, ModelGet(keeper)->m_skel);
    EXPECT_NE(c->m_geom, ModelGet(keeper)->m_geom);
    EXPECT_EQ(c->m_geom->m_fileName[0], u'\0');
    TArray<uint32_t> keys;
    ModelGetLinkPointKeys(composed, &keys);
    EXPECT_EQ(keys.Count(), 1u);
    HandleClose(composed);
    HandleClose(keeper);
    ModelSweepUnused();
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

TEST_F(MdlApi, DisplayModeTwoColoursByPartCount) {
    // The part counts sit at the ends of the colour ramps. From 1 to 5 red and blue fall from CC
    // to 00, from 5 to 10 red rises to FF with 33 at 6, and from 10 to 15 green falls to 00 with
    // CC at 11. At 16 the colour stays at plain red.
    struct Case {
        uint32_t geosets, color;
    } const cases[] = {{1, 0xFFCCFFCC},  {5, 0xFF00FF00},  {6, 0xFF33FF00}, {10, 0xFFFFFF00},
                       {11, 0xFFFFCC00}, {15, 0xFFFF0000}, {16, 0xFFFF0000}};
    for (const Case& c : cases) {
        MdlApiFile file;
        file.geometry.geosets.assign(c.geosets, MdlTestGeoset{});
        // A name for each case, so that each part count is parsed into a geometry record of its
        // own.
        std::u16string name = u"mode" + std::u16string(1, char16_t('a' + (&c - cases)));
        HModel model = Create(name.c_str(), file);
        CModel* ptr = ModelGet(model);
        ModelSetDisplayMode(model, 2);
        EXPECT_EQ(ptr->m_displayMode, 2u);
        EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE);
        CIGrModel* gr = static_cast<CIGrModel*>(HandleGet(ptr->m_grModel, GR_MODEL_KEY));
        EXPECT_EQ(gr->m_submodel[0].color, c.color) << c.geosets;
        // An unknown mode is ignored without ending the process, and the mode set before stays in
        // force.
        ModelSetDisplayMode(model, 3); // no such mode: nothing
        EXPECT_EQ(ptr->m_displayMode, 2u);
        ModelSetDisplayMode(model, 0); // only mode 2 touches the flag
        EXPECT_EQ(ptr->m_displayMode, 0u);
        EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE);
        HandleClose(model);
    }
}

} // namespace

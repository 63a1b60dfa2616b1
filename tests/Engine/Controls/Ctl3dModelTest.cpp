// The 3-D model view (light, model, camera and the draw pass) and the drag model, on
// the recording back end with models parsed from the model tests' writer.
#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Sound/Snd.h"
#include "../Model/MdlTestRecords.h"
#include "../Model/MdlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A model file of one triangle and one looping sequence (id 1, 0 to 1000 ms).
void Ctl3dModelRecords(const char16_t* name) {
    // Both model files get these sequences, so a test can switch to id 2 whichever model is set.
    MdlTestSkeleton skeleton;
    skeleton.sequences = {MdlFileSequence{0, 1, 0, 1000, 0, 0, 0, 0.5f},
                          MdlFileSequence{0, 2, 0, 5000, 0, 0, 0, 0.5f}};
    MdlTestRecords r = MdlTestCacheRecords(name, MdlTestGeometry{}, skeleton);
    // ASSERT macros return without a value, so they need a void function, and they leave only this
    // helper, not its caller.
    ASSERT_EQ(r.geomResult, 0u);
    ASSERT_EQ(r.skelResult, 0u);
}

// Byte equality without tolerance: the expected matrix must come from the same operations as the
// drawn one, and even 0.0 and -0.0 count as different.
bool Ctl3dModelSame(const GrMatrix& a, const GrMatrix& b) {
    return std::memcmp(&a, &b, sizeof(GrMatrix)) == 0;
}

} // namespace

// One 3-D model view in a frame of its own. The tests set its model, camera and light through the
// control's calls and messages, then read the result from the control's object, from the graphics
// objects behind its handles, or from the packets the recorder holds after a flush.
class Ctl3dModelTest : public FrameDrawTest {
protected:
    // The base fixture comes first, as the frame and the recorder depend on it. The silent device
    // is chosen before sound starts, and both model files are cached before a test can ask for
    // them by name.
    void SetUp() override {
        FrameDrawTest::SetUp();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        Ctl3dModelRecords(u"viewed");
        Ctl3dModelRecords(u"other");
        m_view = FrameCreate(0, FRAME_STYLE_NORMALIZED_MOUSE, 0, Ctl3dModelProc, nullptr, nullptr);
        FrameSetRect(m_view, {256, 192}, {256, 192});
        Update();
    }
    // The view goes first, while the model, sound and graphics layers its contents belong to are
    // still up; the base fixture goes last.
    void TearDown() override {
        FrameDestroy(m_view);
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        FrameDrawTest::TearDown();
    }
    // The slot is an untyped pointer to the CtlInstanceBase part, so it is cast to that type first
    // and only then down to the control. A direct cast to the control would be right only if the
    // base part lay at its very start.
    Ctl3dModelObject* View() const {
        return static_cast<Ctl3dModelObject*>(
            static_cast<CtlInstanceBase*>(F(m_view)->msg.m_classes[0].slot));
    }
    // The direction has length 2 on purpose: the light is expected to hold it at length 1. Pure
    // red and pure blue let a test tell the two colours apart and see the channel order.
    void Light(float intensityA, float intensityB) {
        const uint8_t a[3] = {255, 0, 0}, b[3] = {0, 0, 255};
        Ctl3dModelSetLight(m_view, {0, 0, 2}, a, intensityA, b, intensityB);
    }
    // Sends the draw message straight to the frame's classes, so that a test can compare the state
    // just before and just after a single pass.
    void Draw(float seconds) {
        FrameDrawMsg msg{{0.25f, 0.25f, 0.5f, 0.5f}, seconds};
        FrameMsgSendToClasses(F(m_view), FRAME_MSG_DRAW, &msg, nullptr);
    }

    FrameId m_view = 0;
};

TEST_F(Ctl3dModelTest, LightRecordsMakeOneDisabledDirectionalLight) {
    struct Case {
        float a, b;
        bool made;
    };
    // One intensity above zero is enough for a light; only when both are zero is none made.
    const Case cases[] = {{1.0f, 0.5f, true}, {0.0f, 0.5f, true}, {0.5f, 0.0f, true}, {0.0f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        // A light already there is replaced (its zone with it) or taken away.
        Light(1.0f, 1.0f);
        HGrLight before = View()->m_light;
        ASSERT_TRUE(before);
        Light(c.a, c.b);
        // Set even when both intensities are zero. That keeps a view told to have no light, which
        // draws unlit, apart from one never given a light, which asserts when drawn.
        EXPECT_TRUE(View()->m_lightSet);
        if (!c.made) {
            EXPECT_FALSE(View()->m_light);
            EXPECT_FALSE(View()->m_zone);
            continue;
        }
        ASSERT_TRUE(View()->m_light);
        CIGrLight* light = IGrLightResolve(View()->m_light);
        EXPECT_EQ(light->m_type, 0u);
        EXPECT_EQ(light->m_zone, IGrLightZoneResolve(View()->m_zone));
        // A new light starts disabled; the draw pass switches it on for its own models only.
        EXPECT_EQ(light->m_enabled, 0u);
        // Colour A is red scaled by A, colour B blue scaled by B (blue, green, red).
        EXPECT_FLOAT_EQ(light->m_color[2], c.a);
        EXPECT_FLOAT_EQ(light->m_color[0], 0.0f);
        // For the first case blue 255 counts as 1.0, and 1.0 times 0.5 leaves 0.5 in element 0.
        EXPECT_FLOAT_EQ(light->m_color2[0], c.b);
        EXPECT_FLOAT_EQ(light->m_color2[2], 0.0f);
        EXPECT_FLOAT_EQ(light->m_position.z, 1.0f);
    }
}

TEST_F(Ctl3dModelTest, SettingTheModelKeepsCameraAndLight) {
    Ctl3dModelSetEye(m_view, {1, 2, 3});
    Coord3f target = {4, 5, 6};
    FrameSendMessage(m_view, CTL_3DMODEL_MSG_SET_TARGET, &target, nullptr);
    Light(1.0f, 0.5f);
    HGrLight light = View()->m_light;

    Ctl3dModelSetModel(m_view, u"viewed");
    ASSERT_TRUE(View()->m_model);
    EXPECT_TRUE(ModelIsValid(View()->m_model));
    // All three bits of the mask (0x20, 0x10 and 0x02) must be set; comparing with zero would
    // accept any one of them.
    EXPECT_EQ(ModelGet(View()->m_model)->m_flags & 0x32u, 0x32u);
    ASSERT_GE(View()->m_models.Count(), 1u);
    // The list the view draws from starts with the graphics model of the model just set.
    EXPECT_EQ(View()->m_models[0], ModelGet(View()->m_model)->m_grModel);

    // A second model replaces the first; camera and light stay.
    Ctl3dModelSetModel(m_view, u"other");
    // One instance in all shows that the first model was released, not merely dropped from the
    // view.
    EXPECT_EQ(ModelGetInstanceCount(), 1u);
    EXPECT_EQ(View()->m_eye.x, 1.0f);
    EXPECT_EQ(View()->m_eye.z, 3.0f);
    EXPECT_EQ(View()->m_target.y, 5.0f);
    // The same handle, so the light was kept and not made anew.
    EXPECT_EQ(View()->m_light, light);

    Ctl3dModelSetSequence(m_view, 2, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(ModelGet(View()->m_model)->m_seqState[0].seq->id, 2u);
}

TEST_F(Ctl3dModelTest, DrawingLooksFromTheEyeWithTheViewsLightAndRestoresTheStacks) {
    Ctl3dModelSetModel(m_view, u"viewed");
    // Eye and target differ only in y, so the line of sight is at right angles to the up vector
    // {0, 0, -1} used below.
    Ctl3dModelSetEye(m_view, {1, -50, 1});
    Coord3f target = {1, 0, 1};
    FrameSendMessage(m_view, CTL_3DMODEL_MSG_SET_TARGET, &target, nullptr);
    Light(1.0f, 0.5f);

    // What the stacks hold before drawing must hold afterwards.
    GrTransformTranslate(GR_TRANSFORM_PROJECTION, {1, 2, 3});
    GrTransformTranslate(GR_TRANSFORM_VIEW, {4, 5, 6});
    // Copies, not pointers: the stacks change again before the comparison.
    GrMatrix projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    GrMatrix view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);

    // The camera the draw must use.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    // Starting from identity keeps the translations above out of the expected camera. The draw
    // must do the same, or its matrices will not match.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1, -50, 1}, target, {0, 0, -1});
    FrameSetPerspective(m_view, 0.5235988f, 1000.0f, 0);
    // Both results have to be copied before the pops below discard them.
    GrMatrix wantProjection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    GrMatrix wantView = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    // Drops what the set-up recorded, so that the packets examined below come from this draw
    // alone.
    m_recorder->Clear();
    Draw(0.25f);
    EXPECT_TRUE(Ctl3dModelSame(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), projection));
    EXPECT_TRUE(Ctl3dModelSame(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), view));
    ASSERT_GE(View()->m_models.Count(), 1u);
    // The stacks are back to their old contents by now, so the frustum kept by the model is where
    // the camera used for drawing can still be seen.
    CIGrModel* model = IGrModelFromHandle(View()->m_models[0]);
    ASSERT_TRUE(model->m_frustum);
    EXPECT_TRUE(Ctl3dModelSame(model->m_frustum->m_view, wantView));
    EXPECT_TRUE(Ctl3dModelSame(model->m_frustum->m_projection, wantProjection));
    EXPECT_EQ(model->m_lightZone, IGrLightZoneResolve(View()->m_zone));
    EXPECT_EQ(IGrLightResolve(View()->m_light)->m_enabled, 0u);

    // Packets are looked at only after a flush has sent the queued work to the recording back end.
    ASSERT_TRUE(GrDeviceFlush(m_device));
    std::vector<uint32_t> types = m_recorder->Types();
    // The first clear must come before the first batch, or it would wipe the depth the model has
    // just written.
    auto clear = std::find(types.begin(), types.end(), uint32_t(DDI_CLEAR));
    auto batch = std::find(types.begin(), types.end(), uint32_t(DDI_DRAW_BATCH));
    ASSERT_NE(clear, types.end());
    ASSERT_NE(batch, types.end());
    EXPECT_LT(clear, batch);
    DdiClear packet;
    // The packet is raw bytes; copying it into a struct avoids reading it through a pointer of the
    // wrong type or alignment.
    std::memcpy(&packet, m_recorder->PacketsOf(DDI_CLEAR)[0].bytes.data(), sizeof(packet));
    // Equality, not a bit test: the colour must not be cleared, so what was drawn behind the view
    // remains.
    EXPECT_EQ(packet.flags, DDI_CLEAR_DEPTH);
}

// The light is on while the models draw and off again afterwards. A debug set makes every
// submodel gather the lights of its zone, so an enabled light reaches the device.
TEST_F(Ctl3dModelTest, TheLightIsOnOnlyWhileTheModelsDraw) {
    Ctl3dModelSetModel(m_view, u"viewed");
    Light(1.0f, 0.5f);
    ImgBltStartup(); // the set's materials are made from images
    GrDeviceSetDebugMode(m_device, 2);
    m_recorder->Clear();
    Draw(0.0f);
    // The light is already off here, so only the recorded packet checked at the end can show that
    // it was on during the draw.
    EXPECT_EQ(IGrLightResolve(View()->m_light)->m_enabled, 0u);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    std::vector<uint32_t> types = m_recorder->Types();
    GrDeviceSetDebugMode(m_device, 0);
    EXPECT_NE(std::find(types.begin(), types.end(), uint32_t(DDI_SET_LIGHT)), types.end());
}

TEST_F(Ctl3dModelTest, AViewLeftWithoutLightDrawsUnlit) {
    Ctl3dModelSetModel(m_view, u"viewed");
    // Zero for both counts as setting the light, which the draw demands, yet makes no light and no
    // zone.
    Light(0.0f, 0.0f);
    m_recorder->Clear();
    Draw(0.0f);
    CIGrModel* model = IGrModelFromHandle(View()->m_models[0]);
    EXPECT_EQ(model->m_lightZone, nullptr);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    std::vector<uint32_t> types = m_recorder->Types();
    // The model is still drawn; only the light packet is missing.
    EXPECT_NE(std::find(types.begin(), types.end(), uint32_t(DDI_DRAW_BATCH)), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), uint32_t(DDI_SET_LIGHT)), types.end());
}

using Ctl3dModelDeathTest = Ctl3dModelTest;

// Each death statement runs in a child process, so the test carries on with the view intact. With
// neither set the assertion names the model, so the model is checked before the light.
TEST_F(Ctl3dModelDeathTest, DrawingNeedsModelAndLight) {
    EXPECT_DEATH(Draw(0), "m_model");
    Ctl3dModelSetModel(m_view, u"viewed");
    EXPECT_DEATH(Draw(0), "m_light");
}

// ----- drag model

class CtlDragModelTest : public FrameDrawTest {
protected:
    // The model is taken from layer 0 of a scratch frame once Update has painted it. Duplicating
    // the handle before the frame is destroyed keeps the model alive for the tests.
    void SetUp() override {
        FrameDrawTest::SetUp();
        // A quad model painted by a scratch frame.
        FrameId scratch = MakeAt(0, 0, 0, 10, 10);
        g_frameDrawLayers[scratch] = {0};
        Update();
        m_model = HandleDuplicate(F(scratch)->content.m_layers[0][0]);
        FrameDestroy(scratch);
    }
    void TearDown() override {
        HandleClose(m_model);
        FrameDrawTest::TearDown();
    }
    // Here the slot points at the control's record itself, so one cast is enough.
    static CtlDragModelProp* Prop(FrameId id) {
        return static_cast<CtlDragModelProp*>(F(id)->msg.m_classes[0].slot);
    }
    // The creation parameter is a pointer to a handle; a null pointer makes a control without a
    // model.
    FrameId Make(const HGrModel* model) {
        FrameId id = FrameCreate(0, 0, 0, CtlDragModelProc, model, nullptr);
        FrameSetRect(id, {100, 100}, {50, 50});
        Update();
        return id;
    }

    // The fixture's own handle, closed in TearDown; the controls under test hold duplicates.
    HGrModel m_model = nullptr;
};

TEST_F(CtlDragModelTest, HoldsADuplicateInLayerFourAndTakesNoMouse) {
    FrameId plain = Make(nullptr);
    EXPECT_EQ(F(plain)->mouse.m_mask, 0u);
    EXPECT_EQ(Prop(plain)->model, nullptr);
    EXPECT_EQ(ModelCount(plain, CTL_DRAGMODEL_LAYER), 0u);

    int32_t refs = IGrModelFromHandle(m_model)->RefCount();
    FrameId shown = Make(&m_model);
    // A different handle that leads to the same model, as the check on the layer shows: the caller
    // keeps its own handle and may close it.
    EXPECT_NE(Prop(shown)->model, m_model);
    ASSERT_EQ(ModelCount(shown, CTL_DRAGMODEL_LAYER), 1u);
    EXPECT_EQ(IGrModelFromHandle(F(shown)->content.m_layers[CTL_DRAGMODEL_LAYER][0]), IGrModelFromHandle(m_model));

    // Message 71 shows a model in a frame created without one, and null takes it away.
    FrameSendMessage(plain, CTL_DRAGMODEL_MSG_SET_MODEL, &m_model, nullptr);
    Update();
    EXPECT_EQ(ModelCount(plain, CTL_DRAGMODEL_LAYER), 1u);
    // The message takes the address of a handle, so taking the model away means pointing at a null
    // handle.
    const HGrModel none = nullptr;
    FrameSendMessage(shown, CTL_DRAGMODEL_MSG_SET_MODEL, &none, nullptr);
    Update();
    EXPECT_EQ(ModelCount(shown, CTL_DRAGMODEL_LAYER), 0u);
    EXPECT_EQ(Prop(shown)->model, nullptr);
    // The held handle given again stays valid.
    FrameSendMessage(plain, CTL_DRAGMODEL_MSG_SET_MODEL, &Prop(plain)->model, nullptr);
    Update();
    EXPECT_EQ(ModelCount(plain, CTL_DRAGMODEL_LAYER), 1u);
    FrameDestroy(plain);
    FrameDestroy(shown);
    // Both frames are gone, and the count is back at its first value only if each duplicate,
    // replaced ones included, was released.
    EXPECT_EQ(IGrModelFromHandle(m_model)->RefCount(), refs);
}

TEST_F(CtlDragModelTest, OnlyARebuiltLayerFourTakesTheModel) {
    FrameId id = Make(&m_model);
    // Bit n stands for layer n: 0x20 clears layer 5 alone, 0x10 layer 4, and 0x30 both. The count
    // must be 1 each time: a cleared layer 4 gets its model back, and an untouched one does not
    // get a second.
    for (uint32_t layers : {0x20u, 0x10u, 0x30u}) {
        FrameContentClearLayers(id, layers);
        Update();
        EXPECT_EQ(ModelCount(id, CTL_DRAGMODEL_LAYER), 1u) << layers;
    }
    FrameDestroy(id);
}

TEST_F(CtlDragModelTest, DrawingNeedsTheRecord) {
    // The procedure is called directly, without a frame, to reach two states: first a header with
    // no slot pointer at all, then one whose slot is empty. Both end in the same assertion.
    FrameMsgHdr hdr{1, CTL_DRAGMODEL_MSG_SET_MODEL, nullptr, 0, 0, 0};
    void* slot = nullptr;
    EXPECT_DEATH(CtlDragModelProc(&hdr, &m_model, nullptr), "prop");
    hdr.param = &slot;
    EXPECT_DEATH(CtlDragModelProc(&hdr, &m_model, nullptr), "prop");
}

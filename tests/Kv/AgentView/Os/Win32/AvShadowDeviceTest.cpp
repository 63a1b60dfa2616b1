// A texture shadow drawn on a real Direct3D 9 device (Wine's under Xvfb): the posed
// model reaches the shadow's texture through the scratch target; the texture is then
// shown over the back buffer and read back.
#include "Kv/AgentView/AvShadow.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/support/AvModelStandIn.h"
#include "support/DeviceSkip.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t SIDE = 128;

void Drain() {
    MSG msg;
    // Removes messages without waiting, so leftovers of one test or of the closed device do not
    // reach later code.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class AvShadowDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(SIDE, SIDE, false); }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        Drain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        AvStandInInstall();
        MapStandInCreate({0, 0, 8192, 8192});
        const MapLights none = {};
        AvShadowSetLights(&none, &none);
    }
    void TearDown() override {
        // A skipped SetUp still leads here, with no archive or context made.
        if (!s_device)
            return;
        AvShadowShutdown();
        // The detail level is set by the test body, so it is put back here for whatever runs next.
        AvShadowSetDetail(0);
        AvShadowSetLights(nullptr, nullptr);
        AvStandInRemove();
        MapStandInDestroy();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        HandleClose(m_archive);
        Drain();
    }

    static HGrDevice s_device;
    PropContext* m_context = nullptr;
    // Destroyed with the fixture, after TearDown has closed the archive that lies in this folder.
    CIoTestFolder m_folder{"avshadowdev"};
    HArchive m_archive = nullptr;
};
HGrDevice AvShadowDeviceTest::s_device = nullptr;

TEST_F(AvShadowDeviceTest, ThePosedModelReachesTheShadowTexture) {
    // A device without these capabilities fails the test; only a missing device skips it.
    ASSERT_TRUE(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & AV_SHADOW_CAPS_TARGETS);
    AvShadowSetDetail(2);
    AvShadowInitialize();
    // A white plate 40 units across, 50 above the ground (up is -z), as the posed model.
    HGrMaterial white = GrMaterialCreateColorEx(0xFFFFFFFF, 0x3E0, 0); // unlit, both faces
    HGrModel plate = GrBuildQuad({-20, -20, 20, 20}, -50, 1, white);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(plate, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    auto* m = static_cast<CIGrModel*>(HandleGet(plate, GR_MODEL_KEY));
    // The bound is written straight into the model's submodel. The plate's corners are about 28.3
    // from its centre, the root of 20 * 20 + 20 * 20, so they lie within the 30.
    m->m_submodel[0].bound = {{0, 0, -50}, 30, {20, 20, 1}};
    HModel model = AvStandInCreate();
    AvStandInGet(model)->cylinders[0] = {20, 50, 0};
    AvStandInGet(model)->posedModels = {plate};
    HShadow shadow = AvShadowCreate(model, {0, 0, 0}, true);
    AvShadowState state;
    AvShadowGetState(shadow, &state);
    // The texture is fetched below by group 0, so the shadow must have landed there.
    ASSERT_EQ(state.group, 0);
    ASSERT_TRUE(state.overlay);
    // Set again so that the update starts from these values, whatever the calls since have done to
    // the model.
    m->m_submodel[0].bound = {{0, 0, -50}, 30, {20, 20, 1}};
    // Starts false, so the assertion after the update shows that the update itself set it.
    bool rendered = false;
    AvShadowUpdate(shadow, model, {0, 0, 0}, 0, 0.01f, 1, 0, &rendered);
    ASSERT_TRUE(rendered);

    // The shadow's texture over the whole back buffer.
    HGrTexture texture = AvShadowGetGroupTexture(0);
    const uint32_t op = GR_TEXOP_LOAD, layer = 18;
    // With a count of 1, the addresses of single values serve as the arrays.
    HGrMaterial shown = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0x3E0, 0);
    // A quad 40 units ahead that just fills the view.
    const float half = 40.0f * std::tan(0.6f);
    // Half is 40 * tan(0.6), about 27.4, matching the 1.2 radian view angle set below. With
    // identity view and world transforms the quad stays 40 units ahead.
    HGrModel quad = GrBuildQuad({-half, -half, half, half}, 40.0f, 1, shown);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetFrustum(quad);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    const uint32_t blue = 0xFF0000FF;
    // Blue is neither white nor black, so a pixel the quad failed to cover counts as neither lit
    // nor dark.
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &blue);
    GrDeviceRenderModels(nullptr, 1, &quad, 0);
    std::vector<uint32_t> pixels(SIDE * SIDE, 0);
    ASSERT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {SIDE, SIDE}, pixels.data()));
    GrDeviceEndFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

    // The plate is drawn white into the shadow's texture (seen from the sun it covers a
    // part of it); the rest keeps the scratch target's cleared black.
    uint32_t lit = 0, dark = 0;
    // Both matches are exact once alpha is masked off; blended edge pixels add to neither count.
    for (uint32_t p : pixels) {
        lit += (p & 0xFFFFFF) == 0xFFFFFF;
        dark += (p & 0xFFFFFF) == 0;
    }
    // Each count must exceed 16384 / 8 = 2048 pixels, so neither an all-white nor an all-black
    // texture passes. A failure prints the centre pixel here and the first pixel below.
    EXPECT_GT(lit, SIDE * SIDE / 8) << std::hex << pixels[SIDE * SIDE / 2 + SIDE / 2];
    EXPECT_GT(dark, SIDE * SIDE / 8) << std::hex << pixels[0];

    HandleClose(quad);
    HandleClose(shown);
    HandleClose(shadow);
    AvModel().close(model);
    HandleClose(plate);
    HandleClose(white);
}

} // namespace

// The stylist's and the dye window's previews drawn on a real Direct3D 9 device (Wine's
// under Xvfb) over a white backdrop and read back after a change: the doll's scene fills
// the preview's rectangle and nothing beyond it.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "../../../../../../Engine/Model/MdlTestRecords.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmDyeWnd.h"
#include "Kv/Ui/Game/Style/GmStylist.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"

#include <gtest/gtest.h>

namespace {

// Filled by SetUp before the call table is installed. The table's captureless lambdas become plain
// function pointers, so they can reach the records only at file scope.
MdlTestRecords s_stylistDeviceModel;
// Balance of composite references: creating a player and the call that returns its own argument
// each add one, and the HComposite call below them takes one away. TearDown expects zero.
int s_stylistDeviceLive = 0;

// A player composite that is an empty model: the doll draws its background alone.
const GmDollCalls s_stylistDeviceCalls = {
    [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model,
       float* scale) -> HCompositePlayer {
        *model = ModelCreateFromRecords(s_stylistDeviceModel.skel, s_stylistDeviceModel.geom, 0,
                                        {0, 0, 0});
        *scale = 1;
        ++s_stylistDeviceLive;
        // A non-null token, not a real object. No function in this table dereferences it, so any
        // other entry added here must not do so either.
        return reinterpret_cast<HCompositePlayer>(uintptr_t(0x5000));
    },
    [](HCompositePlayer, uint32_t, float*) { return true; },
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, const GuildCliTabard*, uint32_t) {},
    [](HCompositePlayer, uint32_t) {},
    [](HCompositePlayer) {},
    [](HComposite, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {},
    [](HComposite composite) {
        ++s_stylistDeviceLive;
        return composite;
    },
    [](HComposite) { --s_stylistDeviceLive; },
    [](HComposite) -> HModel {
        // Builds a new model from the shared records on every call, as the create call does, and
        // leaves the live count alone because that counts composites only.
        return ModelCreateFromRecords(s_stylistDeviceModel.skel, s_stylistDeviceModel.geom, 0,
                                      {0, 0, 0});
    },
    [](uint32_t) { return true; },
    [](HModel, uint32_t, Coord3f*, float*) { return false; },
};

} // namespace

class GmStyleDeviceTest : public UiKitDeviceTest {
protected:
    void SetUp() override {
        // The character and item contexts are registered ahead of the base SetUp, so their
        // procedures are already in place when it runs.
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_ITEM_CLI, ItemCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ITEM_CLI, ItemCliContextDestroy);
        UiKitDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here. m_ready then stays false and TearDown leaves the frames and the model
        // state alone.
        if (IsSkipped() || HasFatalFailure())
            return;
        ModelSetKeepUnused(1);
        MdlTestSkeleton skeleton;
        s_stylistDeviceModel = MdlTestCacheRecords(u"stylist", MdlTestGeometry{}, skeleton);
        ASSERT_EQ(s_stylistDeviceModel.geomResult, 0u);
        GmDollTestSetCalls(&s_stylistDeviceCalls);
        m_backdrop = FrameCreate(m_parent, 0, 50, CtlImgProc, nullptr, nullptr);
        HGrMaterial white = GrMaterialCreateColor(0xFFFFFFFF);
        CtlImgSetImage(m_backdrop, white, {1, 1}, {1, 1}, {0, 0});
        HandleClose(white);
        // The backdrop spans the whole device area, so a pixel that the preview leaves untouched
        // reads back as 0xFFFFFF.
        FrameSetRect(m_backdrop, {0, 0}, {UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY});
        m_ready = true;
    }
    void OpenPreview(FrameProc proc, uint32_t style) {
        m_preview = FrameCreate(m_parent, style, 4, proc, nullptr, nullptr);
        FrameSetRect(m_preview, {312, 184}, {400, 400});
        FrameSetLayer(m_preview, 1);
    }
    // The preview covers 312..712 x 184..584; the doll's scene replaces the backdrop there.
    void ExpectSceneInItsRectangle() {
        // Two opposite corners, each 4 pixels inside (312 + 4 = 316, 584 - 4 = 580), and the
        // centre.
        for (const auto& [x, y] : {std::pair{316u, 188u}, std::pair{708u, 580u}, std::pair{512u, 384u}})
            EXPECT_NE(Rgb(x, y), 0xFFFFFFu) << "inside " << x << ", " << y;
        // One point 6 pixels beyond each edge: 312 - 6 = 306, 712 + 6 = 718, 184 - 6 = 178, 584 +
        // 6 = 590. A shift smaller than these margins goes unnoticed.
        for (const auto& [x, y] : {std::pair{306u, 384u}, std::pair{718u, 384u}, std::pair{512u, 178u},
                                   std::pair{512u, 590u}})
            EXPECT_EQ(Rgb(x, y), 0xFFFFFFu) << "outside " << x << ", " << y;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp skipped or failed. m_preview is also still 0
        // when a test ended before OpenPreview.
        if (m_ready) {
            if (m_preview)
                FrameDestroy(m_preview);
            FrameDestroy(m_backdrop);
        }
        UiKitDeviceTest::TearDown();
        // The stub calls stay installed until the frames and the base fixture are gone, so that
        // composites released on the way still lower the live count checked at the end.
        if (m_ready) {
            GmDollTestSetCalls(nullptr);
            ModelSetKeepUnused(0);
            ModelShutdown();
            MdlCacheFlush();
            EXPECT_EQ(s_stylistDeviceLive, 0);
        }
    }
    FrameId m_backdrop = 0, m_preview = 0;
    bool m_ready = false;
};

TEST_F(GmStyleDeviceTest, StylistPreviewDrawsItsDollInItsRectangle) {
    OpenPreview(GmHairStylePreviewProc, 0x1040);
    // The point 100, 100 lies outside the preview, so it shows white once the backdrop is drawn,
    // whatever the doll does.
    ASSERT_EQ(RenderUntil(100, 100, 0xFFFFFF), 0xFFFFFFu) << "the white backdrop";
    // A change (the fade restarts) and its whole second of fade ticks.
    FrameSendMessage(m_preview, GM_HAIR_PREVIEW_MSG_FACE,
                     reinterpret_cast<const void*>(uintptr_t(2)), nullptr);
    // Sixty ticks of 0.01666 s make 0.9996 s, just short of the second, so the 61st is the one
    // that ends the fade and turns the clock negative.
    for (int i = 0; i < 61; ++i)
        Turn(GM_HAIR_FADE_TICK);
    EXPECT_LT(GmHairStyleTestGetFadeClock(m_preview), 0.0f);
    Render();
    ExpectSceneInItsRectangle();
}

TEST_F(GmStyleDeviceTest, DyePreviewDrawsItsDollInItsRectangle) {
    OpenPreview(GmDyePreviewProc, 0x1040);
    ASSERT_EQ(RenderUntil(100, 100, 0xFFFFFF), 0xFFFFFFu) << "the white backdrop";
    // Two colours mixed: the preview's background follows the mix.
    FrameSendMessage(m_preview, GM_DYE_PREVIEW_MSG_MIX, reinterpret_cast<const void*>(uintptr_t(0x32)),
                     nullptr);
    // No fade clock is checked here: a single 0.1 s turn follows the mix message before the frame
    // is drawn and read.
    Turn(0.1f);
    Render();
    ExpectSceneInItsRectangle();
}

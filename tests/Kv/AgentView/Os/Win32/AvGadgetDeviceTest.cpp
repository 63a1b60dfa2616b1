// A gadget and the item it drops drawn on a real Direct3D 9 device (Wine's under Xvfb):
// the manager's render queues the gadget's posed model at once and the item's only after
// the gadget's open event; the frames are read back from the back buffer.
#include "Kv/AgentView/AvTestFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "support/DeviceSkip.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t SCENE_SIDE = 128;
constexpr uint32_t SCENE_GADGET_COLOR = 0xFF00FF00;
constexpr uint32_t SCENE_ITEM_COLOR = 0xFFFF0000;
constexpr float SCENE_OPEN_EVENT = 0.25f;

void SceneDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

std::u16string ScenePath(uint32_t file) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    return path;
}

// A flat quad 40 units ahead of the camera over the rectangle of the view's half width.
HGrModel SceneQuad(float x0, float x1, HGrMaterial material) {
    const float half = 40.0f * std::tan(0.6f);
    HGrModel quad = GrBuildQuad({x0 * half, -half, x1 * half, half}, 40.0f, 1, material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return quad;
}

} // namespace

class AvGadgetDeviceTest : public AvTest {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(SCENE_SIDE, SCENE_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        SceneDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        AvTest::SetUp();
        // The device's frames read the context's clock.
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        AvTriggerReset();
        GadgetCliTestReset();
        ItemCliTestReset();
    }
    void TearDown() override {
        if (!s_device)
            return;
        AvManagerShutdown();
        AvItemViewShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        GadgetCliTestReset();
        ItemCliTestReset();
        AvTest::TearDown();
        SceneDrain();
    }
    // The agents' frame on the device: pixels of the gadget's and of the item's colour.
    static void DrawFrame(uint32_t* gadget, uint32_t* item) {
        TArray<HGrModel> list;
        AvManagerRender(0.01f, &list);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrModelSetFrustumList(list.Count(), list.Ptr());
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
        const uint32_t blue = 0xFF0000FF;
        GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &blue);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        std::vector<uint32_t> pixels(SCENE_SIDE * SCENE_SIDE, 0);
        ASSERT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {SCENE_SIDE, SCENE_SIDE},
                                           pixels.data()));
        GrDeviceEndFrame(nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        *gadget = *item = 0;
        for (uint32_t p : pixels) {
            *gadget += (p | 0xFF000000) == SCENE_GADGET_COLOR;
            *item += (p | 0xFF000000) == SCENE_ITEM_COLOR;
        }
    }

    static HGrDevice s_device;
};
HGrDevice AvGadgetDeviceTest::s_device = nullptr;

TEST_F(AvGadgetDeviceTest, TheDroppedItemAppearsAtTheOpenEvent) {
    // Unlit, both faces: the gadget's posed model fills the left half, the item's the right.
    HGrMaterial green = GrMaterialCreateColorEx(SCENE_GADGET_COLOR, 0x3E0, 0);
    HGrMaterial red = GrMaterialCreateColorEx(SCENE_ITEM_COLOR, 0x3E0, 0);
    HGrModel gadgetQuad = SceneQuad(-1, 0, green), itemQuad = SceneQuad(0, 1, red);
    AvStandInModel gadgetModel;
    gadgetModel.sequences = {{AV_GADGET_SEQ_OPEN, 1, {{AV_GADGET_EVENT, SCENE_OPEN_EVENT}}},
                             {AV_GADGET_SEQ_IDLE, 1, {}}};
    gadgetModel.posedModels = {gadgetQuad};
    gadgetModel.cylinders[1] = {20, 50, 0}; // a view without a size is in no partition cell
    AvStandInSetFileTemplate(ScenePath(801), gadgetModel);
    AvStandInModel itemModel;
    itemModel.posedModels = {itemQuad};
    itemModel.cylinders[1] = {10, 10, 0};
    AvStandInSetFileTemplate(ScenePath(901), itemModel);

    GadgetCliTestDescribe(1, 801, 0x2, 100, u"chest");
    MakeAgent(10, 100, 100);
    AvCreateGadget(10, 1);
    ItemCliTestAdd(1, 7, 1);
    ItemCliData data = {};
    data.modelFileId = 901;
    data.type = 7;
    data.flags = ITEM_FLAG_NO_SPARKLE;
    ItemCliTestSetData(1, data);
    AvItemViewAddPending(20);
    AvItemViewHold(AV_ITEM_HOLDER_GADGET, 20, 10);
    MakeAgent(20, 120, 100);
    AvItemViewCreate(20, 1);

    uint32_t gadget = 0, item = 0;
    DrawFrame(&gadget, &item);
    const uint32_t half = SCENE_SIDE * SCENE_SIDE / 2;
    EXPECT_GT(gadget, half * 9 / 10);
    EXPECT_EQ(item, 0u);

    AvGadgetSetActive(10, 0);
    AvTriggerUpdate(SCENE_OPEN_EVENT - 0.05f);
    DrawFrame(&gadget, &item);
    EXPECT_EQ(item, 0u);
    AvTriggerUpdate(0.1f);
    DrawFrame(&gadget, &item);
    EXPECT_GT(gadget, half * 9 / 10);
    EXPECT_GT(item, half * 9 / 10);

    AvManagerShutdown(); // the views' references to the quads go first
    HandleClose(gadgetQuad);
    HandleClose(itemQuad);
    HandleClose(green);
    HandleClose(red);
}

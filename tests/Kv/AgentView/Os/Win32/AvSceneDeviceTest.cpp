// Fifty agent views in one scene on a real Direct3D 9 device (Wine's under Xvfb): characters,
// ground items and mannequins go through AvUpdate and AvRender; the draw list is drawn,
// read back, and picked through the camera the views were given.
#include "Kv/AgentView/AvTestFixture.h"

#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace av_scene_test {

constexpr uint32_t SIDE = 128;
constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF;
constexpr float CX = 4000, CY = 4000; // the scene's centre
constexpr float HALF = 40;            // a drawn plate's half side

void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Plates: a flat coloured quad just above the ground at a point, drawn for a model.
struct Scene {
    HGrMaterial red = nullptr, green = nullptr;
    std::vector<HHandle> plates;
    std::vector<HModel> models;
};
Scene& S() {
    static Scene scene;
    return scene;
}

HModel PlateModel(const Coord3f& at, HGrMaterial material) {
    HGrModel plate = GrBuildQuad({at.x - HALF, at.y - HALF, at.x + HALF, at.y + HALF}, -2, 1,
                                 material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(plate, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    S().plates.push_back(plate);
    HModel model = AvStandInCreate();
    AvStandInGet(model)->cylinders[1] = {HALF, 60, 0};
    AvStandInGet(model)->posedModels = {plate};
    return model;
}

const AvItemCalls kItemCalls = {
    [](uint32_t, const Coord3f&) {},
    [](uint32_t, const Coord3f& at) { return PlateModel(at, S().red); },
    [](HModel, uint32_t, HModel) {},
    [](HModel, uint32_t, HModel) {},
};
const AvMannequinCalls kMannequinCalls = {
    [](uint32_t, uint32_t, const Coord3f& at, HModel* model) -> void* {
        *model = PlateModel(at, S().green);
        return *model;
    },
    [](void*, uint32_t, uint32_t, uint32_t) {},
    [](void*, TArray<uint32_t>*) {},
    [](void*) {},
};

class AvSceneDeviceTest : public AvTest {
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
        AvTest::SetUp();
        TimeUseContextClock(); // the device asks the time
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        AvManagerShutdown();
        AvSelectShutdown();
        AvInitialize();
        S().red = GrMaterialCreateColorEx(RED, 0x3E0, 0); // unlit, both faces
        S().green = GrMaterialCreateColorEx(GREEN, 0x3E0, 0);
        ItemCliTestReset();
        AvItemSetCalls(&kItemCalls);
        AvMannequinSetCalls(&kMannequinCalls);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        m_started = true;
    }
    void TearDown() override {
        if (!m_started)
            return;
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        AvShutdown();
        AvTestReset();
        AvItemSetCalls(nullptr);
        AvMannequinSetCalls(nullptr);
        ItemCliTestReset();
        for (HHandle plate : S().plates)
            HandleClose(plate);
        S().plates.clear();
        HandleClose(S().red);
        HandleClose(S().green);
        AvTest::TearDown();
        Drain();
    }
    // The camera the views are given, and the same as the device's transforms.
    static void Camera(const Coord3f& eye, const Coord3f& at) {
        AvSetCamera(eye, at);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 10000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, {0, 0, -1});
    }
    // Screen coordinates (-1..1) of a world point.
    static Coord2f Screen(const Coord3f& p) {
        Coord3f v[1] = {p};
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, v);
        float q[1][4] = {{v[0].x, v[0].y, v[0].z, 1}};
        GrTransformProjectPoints(1, q);
        return {q[0][0] / q[0][3], q[0][1] / q[0][3]};
    }
    static uint32_t Pixel(const std::vector<uint32_t>& pixels, const Coord2f& s) {
        const auto x = uint32_t((s.x + 1) * 0.5f * SIDE), y = uint32_t((1 - s.y) * 0.5f * SIDE);
        return x < SIDE && y < SIDE ? pixels[y * SIDE + x] | 0xFF000000 : 0;
    }

    static HGrDevice s_device;
    bool m_started = false;
};
HGrDevice AvSceneDeviceTest::s_device = nullptr;

TEST_F(AvSceneDeviceTest, FiftyViewsDrawTheirModelsAndTheCharactersArePicked) {
    // A 10 x 5 grid 150 units apart: columns 0-3 characters, 4-7 items, 8-9 mannequins.
    std::vector<AgentId> chars, items;
    std::vector<Coord3f> charAt, itemAt, mannequinAt;
    for (uint32_t i = 0; i < 50; ++i) {
        const uint32_t column = i % 10, row = i / 10;
        const Coord3f at = {CX - 675 + 150 * float(column), CY - 300 + 150 * float(row), 0};
        const AgentId agent = 100 + i;
        if (column < 4) {
            MakeAgent(agent, at.x, at.y);
            AvCreateChar(agent, 0x20000001, 3);
            HModel model = AvStandInCreate(); // draws nothing: the shape is the cylinder
            AvStandInGet(model)->cylinders[1] = {30, 100, 0};
            AvStandInGet(model)->draws = false;
            AvCharGetView(agent)->SetModel(model);
            AvModel().close(model);
            chars.push_back(agent);
            charAt.push_back(at);
        } else if (column < 8) {
            ItemCliTestAdd(i, 7, 1);
            ItemCliData data = {};
            data.type = 7;
            data.flags = ITEM_FLAG_COMPOSITE | ITEM_FLAG_NO_SPARKLE;
            ItemCliTestSetData(i, data);
            MakeAgent(agent, at.x, at.y);
            AvCreateItem(agent, i);
            items.push_back(agent);
            itemAt.push_back(at);
        } else {
            const uint32_t index = uint32_t(mannequinAt.size());
            AvMannequinPlace(index, {1, 0}, at);
            AvMannequinSet(index, 1, 0, nullptr, nullptr, nullptr);
            mannequinAt.push_back(at);
        }
    }
    ASSERT_EQ(chars.size(), 20u);
    ASSERT_EQ(items.size(), 20u);
    ASSERT_EQ(mannequinAt.size(), 10u);

    // From the south-west, above: every view within reach of the eye.
    Camera({CX - 1200, CY, -1400}, {CX, CY, 0});
    AvUpdate(0.05f);
    TArray<HGrModel> list;
    uint32_t first = 99, count = 99;
    AvRender(0.05f, &list, &first, &count);
    EXPECT_EQ(first, 0u);   // no footprints or ghosts in this scene
    EXPECT_EQ(count, 30u);  // the items' and the mannequins' plates
    ASSERT_EQ(list.Count(), 30u);

    GrModelSetFrustumList(list.Count(), list.Ptr());
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &BLUE);
    GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
    std::vector<uint32_t> pixels(SIDE * SIDE, 0);
    ASSERT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {SIDE, SIDE}, pixels.data()));
    GrDeviceEndFrame(nullptr);

    uint32_t red = 0, green = 0;
    for (uint32_t p : pixels) {
        red += (p | 0xFF000000) == RED;
        green += (p | 0xFF000000) == GREEN;
    }
    EXPECT_GT(red, 100u);
    EXPECT_GT(green, 50u);
    // Each kind where it stands; the characters' places stay clear.
    EXPECT_EQ(Pixel(pixels, Screen(itemAt[5])), RED);
    EXPECT_EQ(Pixel(pixels, Screen(mannequinAt[5])), GREEN);
    EXPECT_EQ(Pixel(pixels, Screen(charAt[5])), BLUE);

    // The game view's pick at a character's body and at an item's plate.
    for (uint32_t i : {0u, 9u, 19u}) {
        const Coord3f body = {charAt[i].x, charAt[i].y, -50};
        const Coord2f s = Screen(body);
        EXPECT_EQ(AvPick(AV_PICK_MASK, s.x, s.y), chars[i]) << i;
    }
    const Coord2f s = Screen({itemAt[10].x, itemAt[10].y, -10});
    EXPECT_EQ(AvPick(AV_PICK_MASK, s.x, s.y), items[10]);
    EXPECT_EQ(AvPick(AV_PICK_MASK, -0.99f, 0.99f), 0u); // the sky

    // Removed, the item is no longer picked there.
    AvRemoveItem(items[10]);
    EXPECT_NE(AvPick(AV_PICK_MASK, s.x, s.y), items[10]);
}

} // namespace av_scene_test

// The store's background scene on a real Direct3D 9 device (Wine's under Xvfb), read back
// from the back buffer: the store frame's rectangle cleared to the colour spring's value
// as it glides, nothing outside it, and the textured quad from the bottom edge up to the
// catalogue page's top offset.
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"
#include "../../StoreTestSeams.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/Store/StoreScene.h"
#include "support/DeviceSkip.h"
#include "uifixture/UiFixtureGen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Shared by the device's back buffer, the window-size event and the read-back. The three have to
// agree, or Rgb would index a buffer laid out differently from what was drawn.
constexpr uint32_t STORE_DEVICE_SIDE = 256;
constexpr uint32_t STORE_DEVICE_QUAD_RGB = 0x3070E0; // the fixture's texture 200556
// The last finished frame, one ARGB value per pixel with the top row first. StoreDeviceBackground
// fills it during a draw and Rgb reads it afterwards.
std::vector<uint32_t> s_storeDevicePixels;

int StoreDeviceBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_RENDER_END:
        // Sizes the buffer and blacks it out first, so a read-back that writes nothing can't pass
        // off the previous frame's pixels as this one's.
        s_storeDevicePixels.assign(STORE_DEVICE_SIDE * STORE_DEVICE_SIDE, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {STORE_DEVICE_SIDE, STORE_DEVICE_SIDE},
                               s_storeDevicePixels.data());
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

// The null window handle takes messages for every window of the calling thread. It returns once
// the queue is empty and doesn't wait for more.
void StoreDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Stubs that do nothing, so the store can call out without effect. They are matched by position,
// so their order must follow the members of StoreFrameProcs.
const StoreFrameProcs s_storeDeviceProcs = {
    [](uint32_t) {}, []() {}, []() {}, [](const StoreNewAccountRecord*) {}, [](const StoreLinkRecord*) {},
    [](const StorePurchaseRecord*) {}, []() {}, [](FrameId, int32_t, uint32_t, uint32_t) {},
    [](FrameId, int32_t, uint32_t) {}, [](FrameId, const char16_t*) {}, [](uint32_t, uint32_t) {}, []() {},
    []() {}, []() {}, [](uint32_t) {}, []() {}, []() {},
};

// Compares blue, green and red separately and ignores alpha. With tolerance 2, 0x3070E0 and
// 0x3272E0 match (differences 2, 2 and 0), while 0x3370E0 fails on red. The casts to int keep a
// negative difference from wrapping.
bool StoreDeviceNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

} // namespace

class StoreSceneDeviceTest : public ::testing::Test {
protected:
    // One device serves all tests of the suite; the frames, archive and account are made anew for
    // each test.
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(STORE_DEVICE_SIDE, STORE_DEVICE_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        StoreDeviceDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        uint32_t error = 0;
        std::vector<uifix::File> files;
        for (const uifix::Entry& entry : uifix::Entries())
            files.push_back(uifix::Make(entry));
        ASSERT_TRUE(uifix::WriteArchive(m_folder.Path(u"Kv.dat").c_str(), files, &error)) << error;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_TRUE(m_archive);
        // The default archive is set before any frame exists, because the store's models and
        // texture are read from it.
        ArchiveSetDefault(m_archive);
        ImgStartup();
        m_text = std::make_unique<UiCtlTestTextContext>();
        // Points a global at a member of this fixture, so TearDown has to null it before the
        // fixture is destroyed.
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreFrameSetProcs(&s_storeDeviceProcs);
        GrDeviceSetCurrent(s_device);
        // Empty means no frame has been drawn yet in this test, which the colour test checks after
        // each turn.
        s_storeDevicePixels.clear();
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{STORE_DEVICE_SIDE, STORE_DEVICE_SIDE};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        // The frame system needs the viewport before FrameGetScreenSize is asked for the scale
        // below.
        FrameOnViewport(&info, &size);
        // Frame units per device pixel: multiply to place frames, divide to turn a frame distance
        // into pixels.
        m_unit = FrameGetScreenSize().x / STORE_DEVICE_SIDE;
        m_background = FrameCreate(0, 0, 0, StoreDeviceBackground, nullptr, nullptr);
        FrameSetRect(m_background, {0, 0}, FrameGetScreenSize());
        // Without this subscription the read-back case would not run and the pixel buffer would
        // stay empty.
        FrameSubscribe(m_background, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a skip in SetUp, and then there is nothing to undo.
        if (!s_device)
            return;
        // Frames go first, while the procs, account and archive they use are still in place.
        FrameShutdown();
        FrameIdReleasePending();
        StoreDeviceDrain();
        // The models' and the texture's reads end before their archive closes.
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
        StoreFrameSetProcs(nullptr);
        StoreShopSetProcs(nullptr);
        g_storeTestAccount = nullptr;
        m_text.reset();
        HandleClose(m_archive);
    }
    // One 16 ms step: the tick advances the frames, then the draw ends in FRAME_MSG_RENDER_END,
    // which refreshes the pixels. Rgb therefore shows the state after this turn.
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        StoreDeviceDrain();
    }
    // Here y counts up from the bottom, while the buffer starts at the top. Rgb(128, 40) reads row
    // 255 - 40 = 215, index 215 * 256 + 128 = 55168. On an empty buffer at() throws.
    static uint32_t Rgb(uint32_t x, uint32_t y) {
        return s_storeDevicePixels.at((STORE_DEVICE_SIDE - 1 - y) * STORE_DEVICE_SIDE + x) & 0xFFFFFF;
    }
    void Event(uint32_t code, const void* data, uint32_t bytes) {
        FrameAppEventMsg msg{0, code, bytes, data};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    // The store at (32, 32) to (224, 224) in device pixels, on its start page.
    FrameId OpenStore() {
        const StoreCreateParam param = {77, 0, 0};
        // The store fills its parent (the Game frame in the product).
        FrameId game = FrameCreate(m_background, 0, 0, FrameDefProc, nullptr, nullptr);
        // The second pair is a size, not a corner: 32 + 192 = 224.
        FrameSetRect(game, {32 * m_unit, 32 * m_unit}, {192 * m_unit, 192 * m_unit});
        FrameId store = FrameCreate(game, 64, 4, StoreFrameProc, &param, nullptr);
        Turn();
        uint32_t ok = 0;
        Event(NET_EVENT_STORE_RESULT, &ok, 4);
        auto record = std::make_unique<KcStoreCatalogRecord>();
        *record = {};
        record->a = 1;
        Event(NET_EVENT_STORE_CATALOG, record.get(), sizeof(*record));
        return store;
    }

    static HGrDevice s_device;
    CIoTestFolder m_folder{"storescenedev"};
    HArchive m_archive = nullptr;
    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    FrameId m_background = 0;
    float m_unit = 1;
    EventDrawResult m_drawResult{};
};

HGrDevice StoreSceneDeviceTest::s_device;

TEST_F(StoreSceneDeviceTest, TheClearColourFollowsTheSpringInTheFrameOnly) {
    FrameId store = OpenStore();
    FrameBroadcast(STORE_MSG_SHOW_PROMO, nullptr, nullptr); // no quad on the promotion page
    uint32_t item = 7;                                      // target blue 95, green 66, red 22
    FrameBroadcast(STORE_MSG_SHOW_ITEM, &item, nullptr);
    const StoreScene* scene = StoreFrameGetScene(store);
    ASSERT_TRUE(scene);
    uint32_t previous = 0;
    for (int i = 0; i < 6; ++i) {
        Turn();
        ASSERT_FALSE(s_storeDevicePixels.empty());
        // Taken after the turn, so it is the colour just drawn; a tolerance of 1 allows for
        // rounding.
        const uint32_t want = StoreSceneClearColour(*scene) & 0xFFFFFF;
        EXPECT_TRUE(StoreDeviceNear(Rgb(200, 100), want, 1)) << std::hex << Rgb(200, 100) << " " << want;
        // Keeps the first turn's colour. Five turns later it must have changed, which a jump
        // straight to the target would not show.
        if (i == 0)
            previous = want;
    }
    EXPECT_NE(StoreSceneClearColour(*scene) & 0xFFFFFF, previous) << "gliding";
    for (int i = 0; i < 300; ++i)
        Turn();
    // (The promotion page's panels lie over the lower left.) Most of the way to blue 95, green 66, red 22 after five seconds, and drawn as it is.
    const uint32_t now = StoreSceneClearColour(*scene) & 0xFFFFFF;
    // 0x16425F is red 22, green 66, blue 95. The tolerance of 3 leaves room for a spring that has
    // not quite settled.
    EXPECT_TRUE(StoreDeviceNear(now, 0x16425F, 3)) << std::hex << now;
    EXPECT_TRUE(StoreDeviceNear(Rgb(200, 100), now, 1)) << std::hex << Rgb(200, 100);
    EXPECT_TRUE(StoreDeviceNear(Rgb(128, 200), now, 1)) << std::hex << Rgb(128, 200);
    // One point each beyond the lower-left corner, the right edge and the top edge of the store.
    for (const auto& [x, y] : {std::pair{10u, 10u}, std::pair{240u, 128u}, std::pair{128u, 240u}})
        EXPECT_EQ(Rgb(x, y), 0u) << "outside the store " << x << ", " << y;
}

TEST_F(StoreSceneDeviceTest, TheQuadReachesTheCatalogueTopOffset) {
    OpenStore();
    uint32_t category = 0;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    // The texture loads in the background.
    uint32_t low = 0;
    // Stops at the first frame that shows the texture 8 pixels above the store's bottom edge, and
    // gives up after 200 turns.
    for (int i = 0; i < 200 && !StoreDeviceNear(low, STORE_DEVICE_QUAD_RGB, 2); ++i) {
        Turn();
        low = Rgb(128, 40);
    }
    EXPECT_TRUE(StoreDeviceNear(low, STORE_DEVICE_QUAD_RGB, 2)) << std::hex << low;
    // The quad ends 105 units below the frame's top (224 - 105 = 119 pixels up).
    const uint32_t top = uint32_t(224 - 105 / m_unit);
    // With one unit per pixel, top is 119, so this samples 116 and the next check 122, both clear
    // of the edge itself.
    EXPECT_TRUE(StoreDeviceNear(Rgb(128, top - 3), STORE_DEVICE_QUAD_RGB, 2)) << std::hex << Rgb(128, top - 3);
    // The wide tolerance makes this stricter: some channel must differ by more than 20, so a
    // slightly shaded quad would still fail.
    EXPECT_FALSE(StoreDeviceNear(Rgb(128, top + 3), STORE_DEVICE_QUAD_RGB, 20)) << std::hex << Rgb(128, top + 3);
    EXPECT_TRUE(StoreDeviceNear(Rgb(34, 34), STORE_DEVICE_QUAD_RGB, 2)) << "the bottom-left corner";
    EXPECT_EQ(Rgb(20, 40), 0u) << "outside the store";
}

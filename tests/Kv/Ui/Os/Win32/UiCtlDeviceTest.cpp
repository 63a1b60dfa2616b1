// The game controls drawn on a real Direct3D 9 device (Wine's under Xvfb), read back from
// the back buffer: a dialog border, a hovered button, an action bar and mission images,
// over art of known colours.
#include "Kv/Ui/UiCtlTest.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/UiMissionImage.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t UI_DEVICE_SIDE = 128;
std::vector<uint32_t> s_uiDevicePixels;

// The black background; it reads the pixels back at the end of each render pass.
int UiDeviceBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        return 0;
    case FRAME_MSG_RENDER_END:
        s_uiDevicePixels.assign(UI_DEVICE_SIDE * UI_DEVICE_SIDE, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {UI_DEVICE_SIDE, UI_DEVICE_SIDE},
                               s_uiDevicePixels.data());
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

void UiDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

} // namespace

class UiCtlDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(UI_DEVICE_SIDE, UI_DEVICE_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        UiDeviceDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        for (const UiCtlTestArt& a : UiCtlTestArtTable()) {
            std::vector<uint8_t> bytes = UiCtlTestBmp(a.width, a.height, a.argb);
            HFile out = FileOpenArchiveId(m_archive, a.art, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out);
            FileWrite(out, bytes.data(), uint32_t(bytes.size()));
            HandleClose(out);
        }
        ArchiveSetDefault(m_archive);
        ImgStartup();
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        ParamReset();
        PrefInitialize();
        GrDeviceSetCurrent(s_device);
        s_uiDevicePixels.clear();
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{UI_DEVICE_SIDE, UI_DEVICE_SIDE};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        m_unit = FrameGetScreenSize().x / UI_DEVICE_SIDE;
        FrameId background = FrameCreate(0, 0, 0, UiDeviceBackground, nullptr, nullptr);
        FrameSetRect(background, {0, 0}, FrameGetScreenSize());
        FrameSubscribe(background, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        UiDeviceDrain();
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        ParamReset();
        HandleClose(m_archive);
    }
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        UiDeviceDrain();
    }
    // Turns until the pixel (in device pixels from the bottom-left) is the colour, or 120
    // turns have passed (the art loads in the background); the last colour read.
    uint32_t TurnUntil(uint32_t x, uint32_t y, uint32_t rgb) {
        uint32_t got = 0;
        for (int i = 0; i < 120; ++i) {
            Turn();
            got = Rgb(x, y);
            if (got == rgb)
                break;
        }
        return got;
    }
    static uint32_t Rgb(uint32_t x, uint32_t y) {
        return s_uiDevicePixels.at((UI_DEVICE_SIDE - 1 - y) * UI_DEVICE_SIDE + x) & 0xFFFFFF;
    }
    // A rectangle in device pixels as UI units.
    FrameId Place(FrameId id, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        FrameSetRect(id, {x * m_unit, y * m_unit}, {w * m_unit, h * m_unit});
        return id;
    }

    static HGrDevice s_device;
    CIoTestFolder m_folder{"uictldev"};
    HArchive m_archive = nullptr;
    float m_unit = 1;
    EventDrawResult m_drawResult{};
};

HGrDevice UiCtlDeviceTest::s_device;

// An untitled dialog's border art (134710) covers the frame grown by {3, 5, 3, 12}.
TEST_F(UiCtlDeviceTest, ADialogBorderReachesTheBackBuffer) {
    FrameId dlg = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
    FrameAddClass(dlg, UiCtlDlgProc, 0u);
    Place(dlg, 32, 32, 64, 64);
    EXPECT_EQ(TurnUntil(64, 64, 0x20C040), 0x20C040u) << "the border's middle";
    // R reaches 12 units above the frame's top (row 96 up), then the black background.
    uint32_t above = uint32_t(12 / m_unit);
    ASSERT_GE(above, 1u) << "units per pixel " << m_unit;
    EXPECT_EQ(Rgb(64, 96 + above - 1), 0x20C040u) << "grown above the frame";
    EXPECT_EQ(Rgb(64, 96 + above + 1), 0u) << "outside R";
    EXPECT_EQ(Rgb(10, 64), 0u);
}

// The glow (134700, white, added) lights the hovered button's face (134705, dark blue).
TEST_F(UiCtlDeviceTest, AHoveredButtonGlows) {
    FrameId button = FrameCreate(0, UI_CTL_BTN_STYLE_PUSH, 0, UiCtlBtnProc, nullptr, nullptr);
    Place(button, 24, 48, 80, 32);
    uint32_t face = TurnUntil(64, 64, 0x2020A0);
    EXPECT_EQ(face, 0x2020A0u);
    FrameFromId(button)->state.SetQuiet(FRAME_STATE_HOVER);
    FrameContentClear(button);
    uint32_t lit = face;
    for (int i = 0; i < 30 && lit == face; ++i) {
        Turn();
        lit = Rgb(64, 64);
    }
    EXPECT_NE(lit, face);
    for (int shift : {0, 8, 16})
        EXPECT_GE((lit >> shift) & 0xFF, (face >> shift) & 0xFF) << "channel at bit " << shift;
}

// An action bar at half its range: the fill (205419) lights the left half of the bar and
// not the right, seen through the frame art's clear centre (205424).
TEST_F(UiCtlDeviceTest, AnActionBarAtHalfRangeFillsItsLeftHalf) {
    uint32_t error = 0;
    for (const uifix::Entry& entry : uifix::Entries()) {
        if (entry.kind != uifix::Kind::ArtClear)
            continue;
        uifix::File file = uifix::Make(entry);
        HFile out = FileOpenArchiveId(m_archive, file.fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out) << entry.fileId;
        FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
        HandleClose(out);
    }
    FrameId bar = FrameCreate(0, 0, 0, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSendMessage(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, reinterpret_cast<const void*>(0), nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<const void*>(uintptr_t(100)), nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURR, reinterpret_cast<const void*>(uintptr_t(50)), nullptr);
    Place(bar, 16, 56, 96, 16);
    // The bar's client spans pixels 19..111 across: its middle lies between 64 and 65.
    EXPECT_EQ(TurnUntil(32, 64, 0xE04020), 0xE04020u) << "the fill, left";
    const struct {
        uint32_t x, rgb;
    } probes[] = {
        {17, 0x2060E0}, {19, 0xE04020}, {40, 0xE04020}, {63, 0xE04020},
        {66, 0}, {90, 0}, {111, 0}, {112, 0x2060E0},
    };
    for (uint32_t y : {60u, 64u})
        for (const auto& p : probes)
            EXPECT_EQ(Rgb(p.x, y), p.rgb) << p.x << "," << y;
}

// Mission 0 shows archive file 164483; a mission without a map file a magenta square.
TEST_F(UiCtlDeviceTest, MissionImagesShowTheirPictureOrMagenta) {
    uint32_t error = 0;
    std::vector<uint8_t> bytes = UiCtlTestBmp(64, 64, 0xFF30C070);
    HFile out = FileOpenArchiveId(m_archive, 164483, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(out);
    FileWrite(out, bytes.data(), uint32_t(bytes.size()));
    HandleClose(out);
    // The file is in the archive already: nothing to ask the file servers for.
    DownloadEnable(false);
    UiMissionImageTestSetMapFile([](uint32_t mission) { return mission == 2 ? 0u : 1u; });
    const uint32_t bare = UI_MISSION_IMAGE_STYLE_NO_PANEL | UI_MISSION_IMAGE_STYLE_NO_CAPTION;
    FrameId picture = FrameCreate(0, bare, 0, UiMissionImageFrameProc, nullptr, nullptr);
    Place(picture, 16, 32, 48, 48);
    FrameId magenta = FrameCreate(0, bare, 0, UiMissionImageFrameProc,
                                  reinterpret_cast<const void*>(uintptr_t(2)), nullptr);
    Place(magenta, 72, 32, 48, 48);
    EXPECT_EQ(TurnUntil(40, 56, 0x30C070), 0x30C070u) << "the picture";
    EXPECT_EQ(TurnUntil(96, 56, 0xFF00FF), 0xFF00FFu) << "no map file";
    EXPECT_EQ(Rgb(68, 56), 0u) << "between the two";
    UiMissionImageTestSetMapFile(nullptr);
    DownloadEnable(true);
}

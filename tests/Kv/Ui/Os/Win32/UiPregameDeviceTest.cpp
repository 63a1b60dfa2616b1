// The pregame scene drawn on a real Direct3D 9 device (Wine's under Xvfb) and read back
// through a screenshot: the post-processing pass clears to the haze colour, which shows
// where the stage leaves the backdrop empty.
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiPregame.h"
#include "Kv/Ui/UiScreen.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The device, the viewport event and the expected screenshot width share this size. It is small on
// purpose of the pixel loop below: 64 by 32 gives 2048 pixels.
constexpr Coord2u PREGAME_DEVICE_DIMS = {64, 32};

// Fixed answers in place of the download client, so the scene runs without one. The table has
// static storage because DnFileCliSet gets its address, and the table must outlive SetUp until
// TearDown passes null.
const DnFileCliProcs s_pregameDeviceFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t*, uint32_t, uint32_t) { return 1u; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// Adds the screenshot to the end of rendering and still hands every message on to FrameDefProc.
// The waiting check means that a frame writes a file only when UiScreenBegin came before its end.
int PregameDeviceWriter(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_END && UiScreenIsWaiting())
        UiScreenWrite();
    return FrameDefProc(hdr, param, result);
}

// Dispatches what is queued for this thread. PeekMessageW does not block, so an empty queue ends
// the loop at once, where GetMessageW would wait.
void PregameDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// One device serves the whole suite, while the archive, contexts, preferences and frames are built
// anew for each test. TearDown takes them down again, since much of this state is global and would
// reach later tests.
class UiPregameDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(PREGAME_DEVICE_DIMS.x, PREGAME_DEVICE_DIMS.y, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        PregameDeviceDrain();
    }
    void SetUp() override {
        // Has to come before any global state is changed: TearDown returns early on the same
        // condition and then undoes nothing.
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        // An empty archive: none of the scene's files.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        TextStartup();
        // Kept so that TearDown can make the former context current again.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        CommCliTestReset();
        ParamReset();
        // The login screen reads its preferences: the defaults, nothing stored.
        static const PrefTestSeams prefSeams = {
            [] { return 1000u; }, [](float, EventHandler, uint32_t) {},
            [](EventHandler, uint32_t) {}, [](void*) { return false; },
            [](void*) { return true; }};
        // The seams go in before PrefInitialize, so that the initialisation already runs against
        // them.
        PrefTestSetSeams(&prefSeams);
        PrefTestReset();
        PrefInitialize();
        DnFileCliSet(&s_pregameDeviceFileCli);
        DownloadEnable(true);
        UiScreenTestSetFolder(m_folder.Dir().c_str());
        GrDeviceSetCurrent(s_device);
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{PREGAME_DEVICE_DIMS.x, PREGAME_DEVICE_DIMS.y};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        // The frame system learns the size from this event, so the screen size is asked for only
        // afterwards.
        FrameOnViewport(&info, &size);
        const Coord2f screen = FrameGetScreenSize();
        FrameId game = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameSetRect(game, {0, 0}, screen);
        // The pregame frame fills its parent, which has no procedure of its own and only supplies
        // the rectangle of the full screen.
        FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameFrameProc, u"player@example.net",
                    nullptr);
        FrameId writer = FrameCreate(0, 0, 4, PregameDeviceWriter, nullptr, nullptr);
        // The writer draws nothing; it subscribes to the end of rendering to get its chance to
        // capture.
        FrameSubscribe(writer, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        PregameDeviceDrain();
        // The screenshot is written in the background. Its bytes must be out before the folder
        // setting is dropped and the folder goes away with the fixture.
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
        UiScreenTestSetFolder(nullptr);
        DownloadEnable(false);
        DownloadEnable(true);
        DnFileCliSet(nullptr);
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        ParamReset();
        CommCliTestReset();
        // Order matters: the old context becomes current first, so that the one being destroyed is
        // no longer in use.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
        HandleClose(m_archive);
    }
    // Runs one frame by hand: an update of 16 ms, the drawing with the same step, then the window
    // messages that this left behind.
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        PregameDeviceDrain();
    }

    static HGrDevice s_device;
    CIoTestFolder m_folder{"uipregamedev"};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HArchive m_archive = nullptr;
    EventDrawResult m_drawResult{};
};

HGrDevice UiPregameDeviceTest::s_device;

TEST_F(UiPregameDeviceTest, AFrameOfTheSceneIsClearedToTheHazeColour) {
    ParamSetFlag(PARAM_FLAG_BMP, 1);
    Turn();
    // The command only asks for a capture. The file is produced at the end of the next Turn,
    // through PregameDeviceWriter.
    UiScreenBegin(true);
    Turn();
    ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(GrImageLoadFromFile(m_folder.Path(u"kv001.bmp").c_str(), &bits, nullptr, &format,
                                    &dims, &levels));
    ASSERT_EQ(dims.x, PREGAME_DEVICE_DIMS.x);
    std::vector<uint32_t> pixels(dims.x * dims.y);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(pixels.data())};
    // Whatever format the file was loaded in, the pixels are converted to 32-bit ARGB, so that the
    // shifts below hold.
    GrImageBlt(out, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits, nullptr, format, nullptr, dims, 1, 0,
               nullptr);
    GrImageFree(bits);
    // The archive holds none of the scene's models: what is drawn is the clear colour.
    uint32_t haze = 0;
    // Counts pixels within 2 of 0x11, 0x15, 0x23 in each channel; red, for example, may run from
    // 0x0F to 0x13. Alpha is ignored.
    for (uint32_t pixel : pixels) {
        const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
        haze += std::abs(r - 0x11) <= 2 && std::abs(g - 0x15) <= 2 && std::abs(b - 0x23) <= 2;
    }
    // One matching pixel is enough, as the test does not claim that the whole picture is empty.
    // The first pixel is printed to show what came instead.
    EXPECT_GT(haze, 0u) << std::hex << pixels[0];
}

} // namespace

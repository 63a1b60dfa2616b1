// A screenshot of a real Direct3D 9 device (Wine's under Xvfb): four quarters of known
// colours drawn by the frame system, captured when the frame after the command ends, and
// the files decoded again: both upright, the JPEG close to the BMP.
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgJpegReader.h"
#include "Engine/Text/Text.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Param/Param.h"
#include "Kv/Ui/UiScreen.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

namespace {

// Even in both directions, so the quarters meet on whole pixels: 32 by 16 each.
constexpr Coord2u SCREEN_DEVICE_DIMS = {64, 32};
// Top left, top right, bottom left, bottom right.
constexpr uint32_t s_screenDeviceColors[4] = {0xFFC02010, 0xFF10C020, 0xFF2010C0, 0xFFC0C0C0};

// Paints the frame's whole rectangle in one colour. The child code given to FrameCreate is the
// index into the colour table, so codes must stay within 0 to 3. Messages other than the paint go
// to FrameDefProc.
int ScreenDeviceQuarter(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId != FRAME_MSG_PAINT)
        return FrameDefProc(hdr, param, result);
    const FramePaintMsg& paint = *static_cast<const FramePaintMsg*>(param);
    const uint32_t color = s_screenDeviceColors[FrameGetChildCode(hdr->frameId)];
    HGrMaterial material = GrMaterialCreateColorEx(color, 0x3E0, 0);
    FrameContentAddQuad(FrameFromId(hdr->frameId), paint.rect, material, {0, 0}, {1, 1},
                        paint.layer, paint.modelOut);
    // The handle made for this paint is given up here; each paint creates its own, so keeping it
    // would leak one per frame.
    HandleClose(material);
    return 0;
}

// What the Root does with frame message 69.
int ScreenDeviceWriter(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Between captures nothing is waiting, so frames end without writing. The message is passed on
    // in either case.
    if (hdr->msgId == FRAME_MSG_RENDER_END && UiScreenIsWaiting())
        UiScreenWrite();
    return FrameDefProc(hdr, param, result);
}

// The expected pixel, rows from the top.
uint32_t ScreenDeviceExpected(uint32_t x, uint32_t y) {
    // Builds the table index from the row (0 or 2) and the column (0 or 1). Pixel (40, 20) lies
    // below 16 and right of 32, so it gets 2 + 1 = 3, the bottom right colour. The mask then drops
    // the alpha byte.
    const uint32_t quarter = (y < SCREEN_DEVICE_DIMS.y / 2 ? 0 : 2) + (x < SCREEN_DEVICE_DIMS.x / 2 ? 0 : 1);
    return s_screenDeviceColors[quarter] & 0xFFFFFF;
}

// The device may round a colour channel by one.
bool ScreenDeviceNear(uint32_t got, uint32_t expected) {
    // Compares the three colour bytes one by one and leaves alpha out. A difference of 2 still
    // passes: 0xC2 against 0xC0 is near, 0xC3 is not.
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int d = int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
        if (d < -2 || d > 2)
            return false;
    }
    return true;
}

// Empties this thread's message queue without blocking, after each frame and after the windows are
// closed.
void ScreenDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

} // namespace

// Draws four coloured quarters through the frame system and captures them. The device is shared by
// the suite; contexts, frames and the screenshot folder belong to one test and are undone in
// TearDown.
class UiScreenDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(SCREEN_DEVICE_DIMS.x, SCREEN_DEVICE_DIMS.y, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        ScreenDeviceDrain();
    }
    void SetUp() override {
        // The skip comes before any global state is touched, which is why TearDown may simply
        // return when there is no device.
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        CommCliTestReset();
        ParamReset();
        // Sends the screenshots to this test's own folder, where the tests look for number 001.
        UiScreenTestSetFolder(m_folder.Dir().c_str());
        GrDeviceSetCurrent(s_device);
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{SCREEN_DEVICE_DIMS.x, SCREEN_DEVICE_DIMS.y};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        // Delivered before the screen size is read, because the quarters are laid out from that
        // size.
        FrameOnViewport(&info, &size);
        const Coord2f screen = FrameGetScreenSize();
        for (int32_t quarter = 0; quarter < 4; ++quarter) {
            FrameId id = FrameCreate(0, 0, quarter, ScreenDeviceQuarter, nullptr, nullptr);
            // Frame coordinates grow upwards: the top quarters lie in the upper half.
            FrameSetRect(id, {quarter & 1 ? screen.x / 2 : 0, quarter < 2 ? screen.y / 2 : 0},
                         {screen.x / 2, screen.y / 2});
        }
        FrameId writer = FrameCreate(0, 0, 4, ScreenDeviceWriter, nullptr, nullptr);
        // Without the subscription the writer would not be told of the end of rendering, and the
        // capture would stay waiting.
        FrameSubscribe(writer, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        ScreenDeviceDrain();
        // Files are written in the background, so the folder must stay in place until no bytes are
        // pending.
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
        UiScreenTestSetFolder(nullptr);
        ParamReset();
        CommCliTestReset();
        // The former context is made current before the test's own is destroyed, so that no
        // destroyed context stays current.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
    }
    // One frame in the order of the program: the update first, then the drawing, both with a step
    // of 16 ms, then the queued window messages.
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        ScreenDeviceDrain();
    }
    // A capture over two frames: the command, then the frame whose end writes the file.
    void Capture() {
        // An ordinary frame first, so that the capture does not fall on the very first one drawn.
        Turn();
        UiScreenBegin(true);
        Turn();
        // The writer must have taken the request by now. The bytes may still be on their way to
        // the disk, so the wait below is needed before a test opens the file.
        EXPECT_FALSE(UiScreenIsWaiting());
        ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    }

    static HGrDevice s_device;
    CIoTestFolder m_folder{"uiscreendev"};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    EventDrawResult m_drawResult{};
};

HGrDevice UiScreenDeviceTest::s_device;

TEST_F(UiScreenDeviceTest, TheBmpHoldsTheFrameUpright) {
    // Selects the BMP, whose pixels can be compared one by one. The flag has to be set before
    // Capture and is cleared by the ParamReset in TearDown.
    ParamSetFlag(PARAM_FLAG_BMP, 1);
    Capture();
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(GrImageLoadFromFile(m_folder.Path(u"kv001.bmp").c_str(), &bits, nullptr, &format,
                                    &dims, &levels));
    ASSERT_EQ(dims.x, SCREEN_DEVICE_DIMS.x);
    ASSERT_EQ(dims.y, SCREEN_DEVICE_DIMS.y);
    std::vector<uint32_t> pixels(dims.x * dims.y);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(pixels.data())};
    // Converts from the format found in the file to 32-bit ARGB, which gives one uint32_t per
    // pixel in rows of dims.x.
    GrImageBlt(out, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits, nullptr, format, nullptr, dims, 1, 0,
               nullptr);
    GrImageFree(bits);
    // Mismatches are counted rather than reported singly, so a picture that is upside down gives
    // one failure and not up to 2048. The quarters all differ in colour, so a flip or mirroring
    // cannot go unseen.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            wrong += !ScreenDeviceNear(pixels[y * dims.x + x], ScreenDeviceExpected(x, y));
    EXPECT_EQ(wrong, 0u) << "first row " << std::hex << pixels[0] << " " << pixels[dims.x - 1];
}

TEST_F(UiScreenDeviceTest, TheJpegDecodesBackCloseToTheFrame) {
    // The BMP flag is not set after the reset in SetUp, so the capture is expected as a JPEG.
    Capture();
    const std::u16string path = m_folder.Path(u"kv001.jpg");
    Coord2u dims = {};
    JpegReader reader;
    const std::vector<uint32_t> decoded = reader.Read(reinterpret_cast<const wchar_t*>(path.c_str()), &dims);
    ASSERT_EQ(dims.x, SCREEN_DEVICE_DIMS.x);
    ASSERT_EQ(dims.y, SCREEN_DEVICE_DIMS.y);
    std::vector<uint32_t> expected(dims.x * dims.y);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            expected[y * dims.x + x] = ScreenDeviceExpected(x, y);
    // JPEG is lossy, most of all at the sharp edges between the quarters, so the picture is judged
    // as a whole by its signal-to-noise ratio and not pixel by pixel.
    EXPECT_GE(JpegReaderPsnr(decoded, expected.data()), 30.0);
}

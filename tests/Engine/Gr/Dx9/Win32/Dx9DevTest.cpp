#include "Dx9TestDevice.h"
#include "Base/Os/OsInput.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"
#include "Engine/Gr/GrTestFixture.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

// A real Direct3D 9 device under Wine on the test display, driven through the core as
// the game does. The back end is single-threaded: everything stays on this thread.
// Nothing asserts adapter names or ids (the adapter Wine reports is made up).

namespace {

constexpr uint32_t DEV_TEST_CX = 64;
constexpr uint32_t DEV_TEST_CY = 32;

void DevTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    OsMsg osMsg;
    while (OsInputGetMsg(&osMsg)) {
    }
}

// Closes the device at the end of the test, also when an assertion returns early.
struct DevTestHolder {
    HGrDevice handle = nullptr;
    ~DevTestHolder() {
        if (handle)
            HandleClose(handle);
    }
    void Close() {
        HandleClose(handle);
        handle = nullptr;
    }
};

class Dx9DevTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        Dx9TestUseRealBackEnd();
    }
    void TearDown() override {
        IGrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
        EXPECT_EQ(Dx9BindGetRefCount(), 0u);
        Dx9ApiTestClear();
        DevTestDrain();
        GrTest::TearDown();
    }
    // A windowed device of the test size; null (and a skip) when the display has none.
    static HGrDevice CreateDevice() {
        if (!Dx9BindGetD3d() || !Dx9EnumGetCount())
            return nullptr;
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        if (!device)
            return nullptr;
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, DEV_TEST_CX);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, DEV_TEST_CY);
        GrDeviceSetTitle(device, u"Kv device test");
        return device;
    }
};

TEST_F(Dx9DevTest, ClearPresentAndReadBackExactly) {
    DevTestHolder holder;
    HGrDevice device = holder.handle = CreateDevice();
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 adapter on this display");
    uint32_t index = IGrDeviceResolve(device)->m_id;
    Dx9Context* context = Dx9DdiTestGetContext(index);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->device, nullptr); // made by the first settings application

    // Opening the frame applies the settings, which creates the API device.
    const uint32_t colour = 0xFF123456;
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, &colour);
    ASSERT_NE(context->device, nullptr) << "the device could not be created";
    EXPECT_EQ(IGrDeviceResolve(device)->m_dirty, 0u);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(context->backBuffer.Width, DEV_TEST_CX);
    EXPECT_EQ(context->backBuffer.Height, DEV_TEST_CY);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_BACK_BUFFER_CX), DEV_TEST_CX);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_BACK_BUFFER_CY), DEV_TEST_CY);
    EXPECT_TRUE(GrDeviceGetMetric(device, GR_METRIC_CAPS) & DX9_CAPS_ALWAYS);

    // Larger than the back buffer: the rest of the caller's buffer is not touched.
    const uint32_t cx = DEV_TEST_CX + 2, cy = DEV_TEST_CY;
    std::vector<uint32_t> argb(cx * cy, 0xCDCDCDCD);
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{cx, cy}, argb.data()));
    EXPECT_FALSE(context->sceneBegun);
    for (uint32_t y = 0; y < cy; ++y)
        for (uint32_t x = 0; x < cx; ++x)
            ASSERT_EQ(argb[y * cx + x], x < DEV_TEST_CX ? colour : 0xCDCDCDCDu) << x << "," << y;
    std::vector<uint16_t> rgb565(DEV_TEST_CX * DEV_TEST_CY, 0xABCD);
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_RGB_565, Coord2u{DEV_TEST_CX, DEV_TEST_CY},
                                       rgb565.data()));
    for (uint16_t pixel : rgb565)
        ASSERT_EQ(pixel, 0x11AB); // (0x12 + 4) >> 3, (0x34 + 2) >> 2, (0x56 + 4) >> 3

    uint32_t frame = context->frame;
    GrDeviceEndFrame(device);
    EXPECT_EQ(context->frame, frame + 1);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_PRESENT), 1u);

    // A new colour in the next frame reaches the read back too.
    const uint32_t second = 0xFF00FF00;
    GrDeviceClear(device, DDI_CLEAR_TARGET, &second);
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{1, 1}, argb.data()));
    EXPECT_EQ(argb[0], second);
    GrDeviceEndFrame(device);

    HWND window = static_cast<HWND>(GrDeviceGetWindow(device));
    ASSERT_TRUE(IsWindow(window));
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Kv device test");

    holder.Close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Dx9DdiTestGetContext(index), nullptr);
}

TEST_F(Dx9DevTest, LostPresentAndRefusedCreation) {
    DevTestHolder holder;
    HGrDevice device = holder.handle = CreateDevice();
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 adapter on this display");
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    const uint32_t colour = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    ASSERT_NE(context->device, nullptr);
    // A lost device stops presenting; reading back answers 2, which the entry reports as 0.
    Dx9ApiTestForce(DX9_API_PRESENT, D3DERR_DEVICELOST, 1);
    GrDeviceEndFrame(device);
    EXPECT_EQ(context->devLost, 1u);
    std::vector<uint32_t> bits(4, 0x11111111);
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{2, 2}, bits.data()));
    EXPECT_EQ(bits[0], 0x11111111u);
    // The next scene restores it, and the core learns of the reset: no present at its end.
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    IGrDeviceSubmit(device);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_TRUE(context->sceneBegun);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    uint32_t presents = Dx9ApiTestGetCalls(DX9_API_PRESENT);
    GrDeviceEndFrame(device);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_PRESENT), presents);
    holder.Close();

    // Every creation attempt refused: the settings answer 1 and stay dirty in the core.
    device = holder.handle = CreateDevice();
    ASSERT_NE(device, nullptr);
    context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    Dx9ApiTestForce(DX9_API_CREATE_DEVICE, D3DERR_NOTAVAILABLE, ~0u);
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_EQ(context->device, nullptr);
    EXPECT_EQ(context->devLost, 1u);
    EXPECT_NE(IGrDeviceResolve(device)->m_dirty, 0u);
    // Pure then plain processing for the chosen kind, then software, with and without stencil.
    EXPECT_GE(Dx9ApiTestGetCalls(DX9_API_CREATE_DEVICE), 4u);
    Dx9ApiTestClear();
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_NE(context->device, nullptr);
}

TEST_F(Dx9DevTest, ResetRecreatesAndSkipsThatPresent) {
    DevTestHolder holder;
    HGrDevice device = holder.handle = CreateDevice();
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 adapter on this display");
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    ASSERT_TRUE(GrDeviceValidate(device));
    ASSERT_NE(context->device, nullptr);
    GrDeviceReset(device);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_RESET), 1u);
    // The back end told the core (its count and the core's own call): the next end of
    // frame does not present.
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
    const uint32_t colour = 0xFF0000FF;
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(device);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_PRESENT), 0u);
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(device);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_PRESENT), 1u);
}

TEST_F(Dx9DevTest, WithoutAStencilAfterTheD16Fallback) {
    DevTestHolder holder;
    HGrDevice device = holder.handle = CreateDevice();
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 adapter on this display");
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    // Pure, plain and software creation refused with D24S8; the first D16 attempt made.
    Dx9ApiTestForce(DX9_API_CREATE_DEVICE, D3DERR_NOTAVAILABLE, 3);
    ASSERT_TRUE(GrDeviceValidate(device));
    ASSERT_NE(context->device, nullptr);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DEVICE), 4u);
    EXPECT_EQ(context->presentParams.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(context->hasStencil, 0u);
    EXPECT_FALSE(GrDeviceGetMetric(device, GR_METRIC_CAPS) & DX9_CAPS_STENCIL);
    // Clears leave the stencil out rather than failing.
    const uint32_t colour = 0xFF808080;
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, &colour);
    EXPECT_TRUE(IGrDeviceSubmit(device));
    GrDeviceEndFrame(device);

    // Lost, and the reset keeps failing: each scene answers 2 and the device stays lost.
    Dx9ApiTestForce(DX9_API_PRESENT, D3DERR_DEVICELOST, 1);
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(device);
    ASSERT_EQ(context->devLost, 1u);
    Dx9ApiTestForce(DX9_API_RESET, D3DERR_DEVICELOST, ~0u);
    for (int frame = 0; frame < 2; ++frame) {
        CGrPacketWriter writer;
        writer.Add<DdiClear>(DDI_CLEAR)->flags = DDI_CLEAR_TARGET;
        EXPECT_EQ(Dx9DdiDispatch(context, reinterpret_cast<GrDdiPacket*>(writer.Data())),
                  uint32_t(DDI_RESULT_DEVICE_LOST));
        EXPECT_EQ(context->devLost, 1u);
    }
    Dx9ApiTestClear();
    CGrPacketWriter writer;
    writer.Add<DdiClear>(DDI_CLEAR)->flags = DDI_CLEAR_TARGET;
    EXPECT_EQ(Dx9DdiDispatch(context, reinterpret_cast<GrDdiPacket*>(writer.Data())), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(context->devLost, 0u);
}

TEST(Dx9DevViewport, RoundsToWholePixelsFromTheBottomLeft) {
    const struct {
        uint32_t width, height;
        float rect[4];
        DWORD x, y, cx, cy;
    } cases[] = {
        {800, 600, {0.25f, 0.25f, 0.75f, 0.75f}, 200, 150, 400, 300},
        {800, 600, {0.0f, 0.0f, 1.0f, 1.0f}, 0, 0, 800, 600},
        {800, 600, {0.0f, 0.5f, 0.5f, 1.0f}, 0, 0, 400, 300}, // top left quarter
        {3, 3, {0.5f, 0.5f, 0.5f, 0.5f}, 2, 2, 0, 0},         // 1.5 rounds to even
    };
    for (const auto& c : cases) {
        D3DVIEWPORT9 viewport = {};
        Dx9DevComputeViewport(c.width, c.height, c.rect, &viewport);
        EXPECT_EQ(viewport.X, c.x);
        EXPECT_EQ(viewport.Y, c.y);
        EXPECT_EQ(viewport.Width, c.cx);
        EXPECT_EQ(viewport.Height, c.cy);
        EXPECT_EQ(viewport.MinZ, 0.0f);
        EXPECT_EQ(viewport.MaxZ, 1.0f);
    }
}

uint64_t s_devTestNow;
std::vector<uint32_t> s_devTestSleeps;

TEST(Dx9DevLimiter, SleepsTheRestOfEveryPeriod) {
    Dx9DevTestSetClock([] { return s_devTestNow; },
                       [](uint32_t ms) {
                           s_devTestSleeps.push_back(ms);
                           s_devTestNow += uint64_t(ms) * 10000;
                       });
    s_devTestNow = 1000000000;
    s_devTestSleeps.clear();
    Dx9Context context = {};
    context.minFramePeriod = 1000 / 60; // 16 ms
    Dx9DevLimitFrame(&context); // the first frame has waited long enough
    for (int frame = 0; frame < 4; ++frame) {
        s_devTestNow += 5 * 10000; // 5 ms of work
        Dx9DevLimitFrame(&context);
    }
    // The stamp follows the sleep, so every frame waits: 60 a second, not ~95.
    EXPECT_EQ(s_devTestSleeps, (std::vector<uint32_t>{11, 11, 11, 11}));
    s_devTestNow += 20 * 10000; // a slow frame: no sleep
    Dx9DevLimitFrame(&context);
    EXPECT_EQ(s_devTestSleeps.size(), 4u);
    context.minFramePeriod = 0;
    Dx9DevLimitFrame(&context);
    EXPECT_EQ(s_devTestSleeps.size(), 4u);
    Dx9DevTestSetClock(nullptr, nullptr);
}

} // namespace

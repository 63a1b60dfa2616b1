#include "Dx9TestDevice.h"
#include "Base/Os/OsInput.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"
#include "Engine/Gr/GrTestFixture.h"
#include "support/DeviceSkip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The device side on a real Direct3D 9 device under Wine: one device for the whole
// suite, made through the core as the game does, driven by the core and by hand-built
// packets. Failures Wine never produces go through the back end's call points.

namespace {

using ::testing::HasSubstr;

constexpr uint32_t FRAME_TEST_CX = 64;
constexpr uint32_t FRAME_TEST_CY = 32;

void FrameTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The types of the input records queued since the last call.
std::vector<uint32_t> FrameTestInput() {
    FrameTestDrain();
    std::vector<uint32_t> types;
    OsMsg msg;
    while (OsInputGetMsg(&msg))
        types.push_back(msg.type);
    return types;
}

class Dx9DevFrameTest : public GrTest {
protected:
    static void SetUpTestSuite() {
        // The pure device refused: the plain one answers the state queries the cases make.
        s_device = Dx9TestCreateSuiteDevice(FRAME_TEST_CX, FRAME_TEST_CY, true);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        FrameTestInput();
    }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_index = IGrDeviceResolve(s_device)->m_id;
        m_context = Dx9DdiTestGetContext(m_index);
        ASSERT_NE(m_context, nullptr);
        ASSERT_NE(m_context->device, nullptr);
        Dx9ApiTestClear();
        FrameTestInput();
    }
    void TearDown() override {
        Dx9ApiTestClear();
        if (s_device) {
            // Every case leaves the device drawing into its back buffer at the test size.
            if (m_context && m_context->devRenderTarget != DDI_INVALID_ID)
                SetTarget(DDI_INVALID_ID, false);
            if (m_context)
                Dx9TexReleaseAll(m_context, true);
            GrDeviceEndFrame(s_device);
            FrameTestInput();
        }
        GrTest::TearDown();
    }

    uint32_t Run(CGrPacketWriter& writer) { return Dx9DdiExecute(m_index, writer.Bytes(), writer.Data()); }
    // The handler's own answer (the entry reports 2 and 3 as 0).
    uint32_t Dispatch(CGrPacketWriter& writer) {
        return Dx9DdiDispatch(m_context, reinterpret_cast<GrDdiPacket*>(writer.Data()));
    }
    uint32_t SetTarget(uint32_t textureId, bool depth) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiSetRenderTarget>(DDI_SET_RENDER_TARGET);
        packet->textureId = textureId;
        packet->useDepth = depth ? 1 : 0;
        return Dispatch(writer);
    }
    uint32_t Clear(uint32_t flags, uint32_t colour) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiClear>(DDI_CLEAR);
        packet->flags = flags;
        packet->color = colour;
        return Dispatch(writer);
    }
    // Reads back the current target as ARGB 8888.
    uint32_t ReadBack(uint32_t cx, uint32_t cy, std::vector<uint32_t>* bits) {
        bits->assign(size_t(cx) * cy, 0xCDCDCDCD);
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiReadBack>(DDI_READ_BACK);
        packet->copy = IGrDeviceReadBackCopy;
        packet->format = GR_FORMAT_ARGB_8888;
        packet->width = cx;
        packet->height = cy;
        packet->bits = bits->data();
        return Dispatch(writer);
    }
    uint32_t Apply(uint32_t mask) {
        CGrPacketWriter writer;
        writer.Add<DdiApplySettings>(DDI_APPLY_SETTINGS)->mask = mask;
        return Dispatch(writer);
    }
    void Notify(uint32_t code, intptr_t arg1 = 0, intptr_t arg2 = 0) {
        Win32WindowNotify notify = {code, arg1, arg2};
        Dx9DevOnWindowNotify(&notify, m_context);
    }
    CGrDevice* Core() { return IGrDeviceResolve(s_device); }

    static HGrDevice s_device;
    uint32_t m_index = 0;
    Dx9Context* m_context = nullptr;
};
HGrDevice Dx9DevFrameTest::s_device;

TEST_F(Dx9DevFrameTest, CreationReportsTheAdapterForEveryMode) {
    CGrDevice* core = Core();
    const Dx9Adapter& adapter = m_context->adapter;
    const struct {
        uint32_t metric, value;
    } reported[] = {
        {GR_METRIC_VIDEO_MEMORY, adapter.videoMemory}, {GR_METRIC_COMPAT_VALUE1, adapter.classValue1},
        {GR_METRIC_COMPAT_VALUE2, adapter.classValue2}, {GR_METRIC_DEVICE_ID, adapter.deviceId},
        {GR_METRIC_VENDOR_ID, adapter.vendorId},
    };
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        for (const auto& r : reported) {
            EXPECT_TRUE(core->m_metricPresent[mode] & (1u << r.metric)) << mode << " " << r.metric;
            EXPECT_EQ(core->m_metric[mode][r.metric], r.value) << mode << " " << r.metric;
        }
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_CAPS],
              adapter.caps | (m_context->hasStencil ? uint32_t(DX9_CAPS_STENCIL) : 0u));
    EXPECT_EQ(m_context->hasStencil, m_context->depthFormat == D3DFMT_D24S8 ? 1u : 0u);
    if (adapter.caps & DX9_CAPS_VS_11) {
        EXPECT_EQ(m_context->boneLimit, (adapter.vsConstants - 53) / 3);
    }
}

TEST_F(Dx9DevFrameTest, ClipPlanesImmediateDeferredAndInAFrustum) {
    IDirect3DDevice9* device = m_context->device;
    // The driver data may mark this adapter as one without user planes.
    const uint32_t compat = m_context->adapter.compatFlags;
    m_context->adapter.compatFlags &= ~uint32_t(COMPAT_NO_CLIP_PLANES);
    const float planes[2][4] = {{0, 0, 1, -5}, {1, 0, 0, 2}};
    for (uint32_t immediate : {1u, 0u}) {
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiSetClipPlanes>(DDI_SET_CLIP_PLANES, DdiSetClipPlanesSize(2));
        packet->immediate = immediate;
        packet->count = 2;
        MemCopy(DdiSetClipPlanesData(packet), planes, sizeof(planes));
        EXPECT_EQ(Run(writer), uint32_t(DDI_RESULT_OK));
        EXPECT_EQ(m_context->clipPlaneCount, 2u);
        DWORD enable = 0;
        device->GetRenderState(D3DRS_CLIPPLANEENABLE, &enable);
        EXPECT_EQ(enable, immediate ? 3u : 0u) << immediate;
    }
    // Outside a frame they wait for the settings.
    EXPECT_EQ(Apply(DDI_SETTING_CLIP_PLANES), uint32_t(DDI_RESULT_OK));
    DWORD enable = 0;
    device->GetRenderState(D3DRS_CLIPPLANEENABLE, &enable);
    EXPECT_EQ(enable, 3u);
    float plane[4];
    device->GetClipPlane(1, plane);
    EXPECT_THAT(plane, ::testing::ElementsAre(1, 0, 0, 2));

    // In a frustum's space: the planes times its matrix; without one the id is forgotten.
    const float matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 3, 1}};
    Dx9DevSetFrustum(m_context, 7, matrix);
    EXPECT_EQ(m_context->frustumId, 7u);
    device->GetClipPlane(0, plane);
    EXPECT_THAT(plane, ::testing::ElementsAre(0, 0, 2 - 15, -5));
    Dx9DevSetFrustum(m_context, DDI_INVALID_ID, nullptr);
    EXPECT_EQ(m_context->frustumId, DDI_INVALID_ID);
    device->GetClipPlane(0, plane);
    EXPECT_THAT(plane, ::testing::ElementsAre(0, 0, 1, -5));
    EXPECT_EXIT(Dx9DevSetFrustum(m_context, 7, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("frustumId == DDI_INVALID_ID || matrix"));

    // A plane the device refuses: 7.
    Dx9ApiTestForce(DX9_API_SET_CLIP_PLANE, D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(Dx9DevApplyClipPlanes(m_context, nullptr), uint32_t(DDI_RESULT_UNSUPPORTED));
    // Adapters without user planes set none.
    m_context->adapter.compatFlags |= COMPAT_NO_CLIP_PLANES;
    uint32_t calls = Dx9ApiTestGetCalls(DX9_API_SET_CLIP_PLANE);
    EXPECT_EQ(Dx9DevApplyClipPlanes(m_context, nullptr), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_SET_CLIP_PLANE), calls);
    m_context->adapter.compatFlags &= ~uint32_t(COMPAT_NO_CLIP_PLANES);
    m_context->clipPlaneCount = 0;
    Dx9DevApplyClipPlanes(m_context, nullptr);
    m_context->adapter.compatFlags = compat;
}

TEST_F(Dx9DevFrameTest, EndOfFrameCountsMemoryAndPostsTheRequestedReset) {
    const uint32_t colour = 0xFF000000;
    GrDeviceClear(s_device, DDI_CLEAR_TARGET, &colour);
    m_context->texFrameBytes = 1000;
    uint32_t frame = m_context->frame;
    GrDeviceEndFrame(s_device);
    const uint32_t memory = FRAME_TEST_CX * FRAME_TEST_CY * (Dx9ModeColorBits(m_context->backBuffer.Format) == 24 ? 4 : 2);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_RESOURCES, GR_PERIOD_LAST_FRAME), 1000u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_TOTAL, GR_PERIOD_LAST_FRAME), memory + 1000);
    EXPECT_EQ(m_context->texFrameBytes, 0u);
    EXPECT_EQ(m_context->frame, frame + 1);
    EXPECT_EQ(FrameTestInput(), std::vector<uint32_t>{});

    // A driver error met during the frame: message 0x8000 once, at its end.
    Dx9DevRequestReset(m_context);
    GrDeviceClear(s_device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(s_device);
    EXPECT_EQ(m_context->resetRequested, 0u);
    EXPECT_EQ(FrameTestInput(), std::vector<uint32_t>{OS_MSG_DRIVER_ERROR});
    GrDeviceClear(s_device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(s_device);
    EXPECT_EQ(FrameTestInput(), std::vector<uint32_t>{});

    // A reset posts 0x8001, and the core skips the next present.
    uint32_t resets = GrDeviceGetResetCount(s_device);
    GrDeviceReset(s_device);
    EXPECT_EQ(GrDeviceGetResetCount(s_device), resets + 2);
    EXPECT_EQ(FrameTestInput(), std::vector<uint32_t>{OS_MSG_DEVICE_RESET});
    // The frame counter skips 0.
    m_context->frame = UINT32_MAX;
    GrDeviceClear(s_device, DDI_CLEAR_TARGET, &colour);
    GrDeviceEndFrame(s_device);
    EXPECT_EQ(m_context->frame, 1u);
}

TEST_F(Dx9DevFrameTest, RenderTargetsGrowTheExtraDepthBufferOnlyWhenNeeded) {
    const uint32_t big = 40, small = 41, wide = 42, fits = 43;
    Dx9TexTestAddRenderTarget(m_context, big, 128, 64);
    Dx9TexTestAddRenderTarget(m_context, small, 32, 16);
    Dx9TexTestAddRenderTarget(m_context, wide, 256, 32);
    Dx9TexTestAddRenderTarget(m_context, fits, 96, 48);

    // Larger than the back buffer: the extra depth buffer, made to measure.
    EXPECT_EQ(SetTarget(big, true), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->devRenderTarget, big);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DEPTH_STENCIL), 1u);
    EXPECT_EQ(m_context->extraDepthWidth, 128u);
    EXPECT_EQ(m_context->extraDepthHeight, 64u);
    IDirect3DSurface9* depth = nullptr;
    m_context->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, m_context->extraDepth);
    depth->Release();
    // Drawn into and read back exactly.
    EXPECT_EQ(Clear(DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, 0xFF102030), uint32_t(DDI_RESULT_OK));
    std::vector<uint32_t> bits;
    EXPECT_EQ(ReadBack(128, 64, &bits), uint32_t(DDI_RESULT_OK));
    for (uint32_t pixel : bits)
        ASSERT_EQ(pixel, 0xFF102030u);

    // Within the back buffer: the default depth buffer. Within the extra one: kept.
    EXPECT_EQ(SetTarget(small, true), uint32_t(DDI_RESULT_OK));
    m_context->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, m_context->depthSurface);
    depth->Release();
    EXPECT_EQ(SetTarget(fits, true), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DEPTH_STENCIL), 1u);
    // Wider: grown to the larger of each side.
    EXPECT_EQ(SetTarget(wide, true), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DEPTH_STENCIL), 2u);
    EXPECT_EQ(m_context->extraDepthWidth, 256u);
    EXPECT_EQ(m_context->extraDepthHeight, 64u);
    // Without depth: none, and depth clears are a caller's fault.
    EXPECT_EQ(SetTarget(small, false), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->depthDisabled, 1u);
    m_context->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EXIT(Clear(DDI_CLEAR_DEPTH, 0), ::testing::ExitedWithCode(1), HasSubstr("!context->depthDisabled"));

    // Back to the back buffer: its depth and a whole viewport again.
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, true), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->depthDisabled, 0u);
    D3DVIEWPORT9 viewport = {};
    m_context->device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, FRAME_TEST_CX);
    EXPECT_EQ(viewport.Height, FRAME_TEST_CY);
    // The release of the target in use is fatal; of another one, not.
    CGrPacketWriter release;
    auto* packet = release.Add<DdiRelease>(DDI_RELEASE);
    packet->kind = DDI_ID_TEXTURE;
    packet->id = fits;
    EXPECT_EQ(Run(release), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9TexFind(m_context, fits), nullptr);
    EXPECT_EQ(SetTarget(big, true), uint32_t(DDI_RESULT_OK));
    packet = reinterpret_cast<DdiRelease*>(release.Data());
    packet->id = big;
    EXPECT_EXIT(Run(release), ::testing::ExitedWithCode(1),
                HasSubstr("textureId != IDxDeviceGetRenderTarget(context)"));
}

TEST_F(Dx9DevFrameTest, RenderTargetFailures) {
    const uint32_t big = 50, plain = 51;
    Dx9TexTestAddRenderTarget(m_context, big, 256, 128);
    Dx9TexTestAddRenderTarget(m_context, plain, 16, 16)->flags = 0;
    // Not a render target, or nothing held for the id: 7, the target unchanged.
    EXPECT_EQ(SetTarget(plain, false), uint32_t(DDI_RESULT_UNSUPPORTED));
    EXPECT_EQ(SetTarget(52, false), uint32_t(DDI_RESULT_UNSUPPORTED));
    EXPECT_EQ(m_context->devRenderTarget, DDI_INVALID_ID);
    // No video memory for its depth: 8, drawn without depth (depth clears skip it).
    Dx9ApiTestForce(DX9_API_CREATE_DEPTH_STENCIL, D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(SetTarget(big, true), uint32_t(DDI_RESULT_OUT_OF_MEMORY));
    EXPECT_EQ(m_context->devRenderTarget, big);
    EXPECT_EQ(m_context->extraDepth, nullptr);
    EXPECT_EQ(Clear(DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, 0xFF00FF00), uint32_t(DDI_RESULT_OK));
    // A driver-internal error: 3, a reset requested, the target unchanged.
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, false), uint32_t(DDI_RESULT_OK));
    Dx9ApiTestForce(DX9_API_SET_RENDER_TARGET, D3DERR_DRIVERINTERNALERROR, 1);
    EXPECT_EQ(SetTarget(big, false), uint32_t(DDI_RESULT_NEEDS_RESET));
    EXPECT_EQ(m_context->resetRequested, 1u);
    EXPECT_EQ(m_context->devRenderTarget, DDI_INVALID_ID);
    // Lost: 2.
    m_context->devLost = 1;
    EXPECT_EQ(SetTarget(big, true), uint32_t(DDI_RESULT_DEVICE_LOST));
    m_context->devLost = 0;
}

TEST_F(Dx9DevFrameTest, CopyToTextureTakesTheWholeBackBuffer) {
    const uint32_t same = 60, other = 61;
    Dx9TexTestAddRenderTarget(m_context, same, FRAME_TEST_CX, FRAME_TEST_CY);
    Dx9TexTestAddRenderTarget(m_context, other, FRAME_TEST_CX, FRAME_TEST_CY * 2);
    EXPECT_EQ(Clear(DDI_CLEAR_TARGET, 0xFF445566), uint32_t(DDI_RESULT_OK));
    CGrPacketWriter copy;
    auto* packet = copy.Add<DdiCopyToTexture>(DDI_COPY_TO_TEXTURE);
    packet->textureId = same;
    EXPECT_EQ(Dispatch(copy), uint32_t(DDI_RESULT_OK));
    EXPECT_FALSE(m_context->sceneBegun);
    packet->textureId = other; // sizes differ
    EXPECT_EQ(Dispatch(copy), uint32_t(DDI_RESULT_UNSUPPORTED));
    packet->textureId = 62; // nothing held
    EXPECT_EQ(Dispatch(copy), uint32_t(DDI_RESULT_UNSUPPORTED));
    m_context->devLost = 1;
    EXPECT_EQ(Dispatch(copy), uint32_t(DDI_RESULT_DEVICE_LOST));
    m_context->devLost = 0;

    // The copy reads back from the texture as a target.
    EXPECT_EQ(SetTarget(same, false), uint32_t(DDI_RESULT_OK));
    std::vector<uint32_t> bits;
    EXPECT_EQ(ReadBack(FRAME_TEST_CX, FRAME_TEST_CY, &bits), uint32_t(DDI_RESULT_OK));
    for (uint32_t pixel : bits)
        ASSERT_EQ(pixel, 0xFF445566u);
    // A failed transfer of the texture's pixels is reported before any copy.
    Dx9ApiTestForce(DX9_API_GET_RENDER_TARGET_DATA, D3DERR_DRIVERINTERNALERROR, 1);
    bits.assign(4, 0x12345678);
    std::vector<uint32_t> untouched;
    EXPECT_EQ(ReadBack(2, 2, &untouched), uint32_t(DDI_RESULT_NEEDS_RESET));
    EXPECT_EQ(untouched[0], 0xCDCDCDCDu);
    EXPECT_EQ(m_context->resetRequested, 1u);
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, false), uint32_t(DDI_RESULT_OK));
    // Copying while a texture is the target is the caller's fault.
    EXPECT_EQ(SetTarget(same, false), uint32_t(DDI_RESULT_OK));
    packet = reinterpret_cast<DdiCopyToTexture*>(copy.Data());
    packet->textureId = same;
    EXPECT_EXIT(Dispatch(copy), ::testing::ExitedWithCode(1),
                HasSubstr("context->devRenderTarget == DDI_INVALID_ID"));
}

TEST_F(Dx9DevFrameTest, ResetReleasesAndRemakesRenderTargets) {
    // A render target of the core's: the reset makes it again from the core's data.
    HGrTexture handle = GrTextureCreateRenderTarget({32, 32}, true);
    const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(handle));
    CDx9Texture* target = Dx9TexGet(m_context, id);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->texture, nullptr);
    EXPECT_EQ(SetTarget(id, true), uint32_t(DDI_RESULT_OK));
    GrDeviceReset(s_device);
    EXPECT_EQ(m_context->devLost, 0u); // a default-pool texture left alive would fail the reset
    target = Dx9TexFind(m_context, id);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->texture, nullptr);
    HandleClose(handle);
    EXPECT_EQ(m_context->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(m_context->extraDepth, nullptr);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_TEXTURE), 2u); // made, then made again
}

TEST_F(Dx9DevFrameTest, FullScreenAtTheDisplaySize) {
    const D3DDISPLAYMODE& desktop = m_context->desktopMode;
    if (desktop.Width != 1280 || desktop.Height != 1024)
        GTEST_SKIP() << "full screen only at the test display's size";
    CGrDevice* core = Core();
    GrDeviceSetMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, 1280);
    GrDeviceSetMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY, 1024);
    GrDeviceSetMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
    GrDeviceSetMode(s_device, GR_MODE_FULLSCREEN);
    bool valid = GrDeviceValidate(s_device);
    if (valid && !m_context->devLost) {
        EXPECT_FALSE(m_context->presentParams.Windowed);
        EXPECT_EQ(m_context->presentParams.BackBufferFormat, D3DFMT_X8R8G8B8); // 24 bits become 32
        EXPECT_EQ(core->m_metric[GR_MODE_FULLSCREEN][GR_METRIC_COLOR_BITS], 32u);
        EXPECT_EQ(m_context->backBuffer.Width, 1280u);
        EXPECT_EQ(m_context->backBuffer.Height, 1024u);
        EXPECT_TRUE(m_context->hasStencil); // always tried in full screen
    }
    // Alt+Enter goes back to the window.
    Notify(WIN32_WINDOW_GO_WINDOWED);
    EXPECT_EQ(core->m_mode, GR_MODE_WINDOWED);
    if (m_context->devLost) {
        EXPECT_TRUE(Dx9DevRestore(m_context, Dx9DdiGetCallbacks()));
    }
    EXPECT_TRUE(m_context->presentParams.Windowed);
    EXPECT_EQ(m_context->backBuffer.Width, FRAME_TEST_CX);
    if (!valid)
        GTEST_SKIP() << "the display refused full screen";
}

// Metrics the settings hand to the shaders, textures and the limiter.
TEST_F(Dx9DevFrameTest, SettingsHandTheirMetricsOn) {
    const bool trilinear = m_context->adapter.caps & DX9_CAPS_MIP_LINEAR;
    const struct {
        uint32_t metric, value;
        uint32_t Dx9Context::*field;
        uint32_t expected;
    } cases[] = {
        {GR_METRIC_TEXTURE_REDUCTION, 2, &Dx9Context::textureDetail, 2},
        {GR_METRIC_SHADER_QUALITY, 1, &Dx9Context::shaderQuality, 1},
        {GR_METRIC_TRILINEAR, 1, &Dx9Context::textureFilter, trilinear ? 1u : 0u},
        {GR_METRIC_FPS_LIMIT, 50, &Dx9Context::minFramePeriod, 20},
        {GR_METRIC_FPS_LIMIT, 0, &Dx9Context::minFramePeriod, 0},
    };
    for (const auto& c : cases) {
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, c.metric, c.value);
        EXPECT_TRUE(GrDeviceValidate(s_device));
        EXPECT_EQ(m_context->*c.field, c.expected) << c.metric;
    }
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCTION, 0);
    EXPECT_TRUE(GrDeviceValidate(s_device));
}

uint32_t s_frameNotifyCalls;
Dx9Context* s_frameNotifyContext;

// Called by the settings while they are being applied, as Windows would.
uint32_t FrameNotifyDuringApply(uint32_t deviceId) {
    ++s_frameNotifyCalls;
    Win32WindowNotify display = {WIN32_WINDOW_DISPLAY_CHANGE, 0, 0};
    Dx9DevOnWindowNotify(&display, s_frameNotifyContext);
    Win32WindowNotify resized = {WIN32_WINDOW_RESIZED, 999, 999};
    Dx9DevOnWindowNotify(&resized, s_frameNotifyContext);
    Win32WindowNotify moved = {WIN32_WINDOW_MOVED, 5, 5};
    Dx9DevOnWindowNotify(&moved, s_frameNotifyContext);
    return DdiDeviceGetWindowParam(deviceId);
}

TEST_F(Dx9DevFrameTest, WindowNotifications) {
    CGrDevice* core = Core();
    // Resized and moved: the metrics, marked dirty for the next settings.
    core->m_dirty = 0;
    Notify(WIN32_WINDOW_RESIZED, 80, 40);
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_BACK_BUFFER_CX], 80u);
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_BACK_BUFFER_CY], 40u);
    EXPECT_EQ(core->m_dirty, uint32_t(DDI_SETTING_BACK_BUFFER));
    core->m_dirty = 0;
    Notify(WIN32_WINDOW_MOVED, 12, 34);
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], 12u);
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_WINDOW_Y], 34u);
    EXPECT_TRUE(core->m_dirty & DDI_SETTING_WINDOW_POS);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, FRAME_TEST_CX);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, FRAME_TEST_CY);
    ASSERT_TRUE(GrDeviceValidate(s_device));
    EXPECT_EQ(m_context->backBuffer.Width, FRAME_TEST_CX);

    // A display change in windowed mode applies at once: a reset of the device.
    uint32_t resets = Dx9ApiTestGetCalls(DX9_API_RESET);
    Notify(WIN32_WINDOW_DISPLAY_CHANGE);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_RESET), resets + 1);

    // Arriving while settings are applied: moves and sizes are ignored, a display
    // change waits for the next application.
    GrDdiCallbacks callbacks = *IGrDdiGetCallbacks();
    callbacks.DdiDeviceGetWindowParam = FrameNotifyDuringApply;
    s_frameNotifyContext = m_context;
    s_frameNotifyCalls = 0;
    core->m_dirty = 0;
    DdiApplySettings apply = {};
    apply.mask = DDI_SETTING_BACK_BUFFER;
    EXPECT_EQ(Dx9DevOnApplySettings(m_context, apply, callbacks), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(s_frameNotifyCalls, 1u);
    EXPECT_EQ(m_context->pendingSettings, 0x2005u);
    EXPECT_EQ(core->m_dirty, 0u);
    EXPECT_EQ(core->m_metric[GR_MODE_WINDOWED][GR_METRIC_BACK_BUFFER_CX], FRAME_TEST_CX);
    resets = Dx9ApiTestGetCalls(DX9_API_RESET);
    EXPECT_EQ(Apply(DDI_SETTING_TITLE), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->pendingSettings, 0u);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_RESET), resets + 1);
    EXPECT_FALSE(Dx9DevTestIsUpdating());
}

// Applying settings from inside an application is fatal.
uint32_t FrameReenterApply(uint32_t deviceId) {
    DdiApplySettings apply = {};
    apply.mask = DDI_SETTING_TITLE;
    Dx9DevOnApplySettings(s_frameNotifyContext, apply, Dx9DdiGetCallbacks());
    return DdiDeviceGetWindowParam(deviceId);
}

TEST_F(Dx9DevFrameTest, ReenteringTheSettingsIsFatal) {
    GrDdiCallbacks callbacks = *IGrDdiGetCallbacks();
    callbacks.DdiDeviceGetWindowParam = FrameReenterApply;
    s_frameNotifyContext = m_context;
    DdiApplySettings apply = {};
    apply.mask = DDI_SETTING_BACK_BUFFER;
    EXPECT_EXIT(Dx9DevOnApplySettings(m_context, apply, callbacks), ::testing::ExitedWithCode(1),
                HasSubstr("!s_updating"));
}

TEST_F(Dx9DevFrameTest, AltEnterFallsBackToWhatWorked) {
    CGrDevice* core = Core();
    GrDeviceSetMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    // Full screen refused at 75 Hz and at the default rate (each with and without a
    // stencil): the refresh rate and the windowed mode come back.
    Dx9ApiTestForce(DX9_API_RESET, D3DERR_INVALIDCALL, 4);
    Notify(WIN32_WINDOW_GO_FULLSCREEN);
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_RESET), 5u);
    EXPECT_EQ(core->m_mode, GR_MODE_WINDOWED);
    EXPECT_EQ(m_context->devMode, GR_MODE_WINDOWED);
    EXPECT_EQ(core->m_metric[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE], 75u);
    EXPECT_EQ(m_context->devLost, 0u);
    EXPECT_TRUE(m_context->presentParams.Windowed);

    // Refused at 75 Hz only: full screen at the adapter's default rate. Wine's own
    // answer decides the rest, so only the road is checked.
    Dx9ApiTestClear();
    Dx9ApiTestForce(DX9_API_RESET, D3DERR_INVALIDCALL, 2);
    Dx9ApiTestForce(DX9_API_TEST_COOPERATIVE_LEVEL, D3D_OK, ~0u);
    Notify(WIN32_WINDOW_GO_FULLSCREEN);
    EXPECT_GE(Dx9ApiTestGetCalls(DX9_API_RESET), 3u);
    if (m_context->devMode == GR_MODE_FULLSCREEN && !m_context->devLost) {
        EXPECT_EQ(core->m_metric[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE], 0u);
    }
    // Back to windowed; refused once: the previous mode is applied again.
    Dx9ApiTestClear();
    Notify(WIN32_WINDOW_GO_WINDOWED);
    EXPECT_EQ(core->m_mode, GR_MODE_WINDOWED);
    EXPECT_EQ(m_context->devMode, GR_MODE_WINDOWED);
    if (m_context->devLost) {
        EXPECT_TRUE(Dx9DevRestore(m_context, Dx9DdiGetCallbacks()));
    }
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, FRAME_TEST_CX);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, FRAME_TEST_CY);
    ASSERT_TRUE(GrDeviceValidate(s_device));
    EXPECT_TRUE(m_context->presentParams.Windowed);
}

uint32_t s_frameBltFailAt;

bool FrameCursorBlt(uint32_t, uint32_t level, void* dest, uint32_t pitch, uint32_t format) {
    EXPECT_EQ(level, 0u);
    if (format == s_frameBltFailAt)
        return false;
    for (uint32_t y = 0; y < 32; ++y) {
        auto* row = static_cast<uint8_t*>(dest) + size_t(y) * pitch;
        if (format == GR_FORMAT_A_8)
            memset(row, y < 16 ? 0x40 : 0xFF, 32);
        else
            memset(row, 0x7F, format == GR_FORMAT_ARGB_8888 ? 128 : 64);
    }
    return true;
}

TEST_F(Dx9DevFrameTest, HardwareCursorFromTheTexture) {
    if (!(m_context->adapter.caps & DDI_CAPS_HARDWARE_CURSOR))
        GTEST_SKIP() << "no hardware cursor";
    GrDdiCallbacks callbacks = *IGrDdiGetCallbacks();
    callbacks.DdiTextureBlt = FrameCursorBlt;
    s_frameBltFailAt = GR_FORMATS;
    DdiSetCursor cmd = {};
    cmd.textureId = 9;
    cmd.hotX = 3;
    cmd.hotY = 4;
    EXPECT_EQ(Dx9DevOnSetCursor(m_context, cmd, callbacks), uint32_t(DDI_RESULT_OK));
    EXPECT_NE(m_context->devWindow->GetCursor(), nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(m_context->devWindow->GetCursor(), &info));
    EXPECT_EQ(info.xHotspot, 3u);
    EXPECT_EQ(info.yHotspot, 4u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A texture the core cannot copy: no cursor.
    s_frameBltFailAt = GR_FORMAT_A_8;
    EXPECT_EQ(Dx9DevOnSetCursor(m_context, cmd, callbacks), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->devWindow->GetCursor(), nullptr);
    s_frameBltFailAt = GR_FORMATS;
    EXPECT_EQ(Dx9DevOnSetCursor(m_context, cmd, callbacks), uint32_t(DDI_RESULT_OK));
    cmd.textureId = DDI_INVALID_ID;
    EXPECT_EQ(Dx9DevOnSetCursor(m_context, cmd, callbacks), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->devWindow->GetCursor(), nullptr);
    // Without the capability: 7.
    uint32_t caps = m_context->adapter.caps;
    m_context->adapter.caps &= ~DDI_CAPS_HARDWARE_CURSOR;
    EXPECT_EQ(Dx9DevOnSetCursor(m_context, cmd, callbacks), uint32_t(DDI_RESULT_UNSUPPORTED));
    m_context->adapter.caps = caps;
}

TEST_F(Dx9DevFrameTest, AntiAliasedBackBufferReadsBackThroughTheResolveSurface) {
    if (!(m_context->adapter.caps & DX9_CAPS_AA_1) || m_context->adapter.nonMaskable)
        GTEST_SKIP() << "no 2-sample anti-aliasing";
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 1);
    ASSERT_TRUE(GrDeviceValidate(s_device));
    EXPECT_EQ(m_context->multiSampleType, D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(Clear(DDI_CLEAR_TARGET, 0xFF0A0B0C), uint32_t(DDI_RESULT_OK));
    std::vector<uint32_t> bits;
    EXPECT_EQ(ReadBack(FRAME_TEST_CX, FRAME_TEST_CY, &bits), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_RENDER_TARGET), 1u);
    for (uint32_t pixel : bits)
        ASSERT_EQ(pixel, 0xFF0A0B0Cu);
    // A render target is anti-aliased with the back buffer's depth: the extra depth buffer.
    Dx9TexTestAddRenderTarget(m_context, 80, 16, 16);
    EXPECT_EQ(SetTarget(80, true), uint32_t(DDI_RESULT_OK));
    EXPECT_NE(m_context->extraDepth, nullptr);
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, true), uint32_t(DDI_RESULT_OK));
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 0);
    ASSERT_TRUE(GrDeviceValidate(s_device));
    EXPECT_EQ(m_context->multiSampleType, D3DMULTISAMPLE_NONE);
}

// The state cache on a device of its own (the suite's device, made again).
class Dx9StateTest : public Dx9DevFrameTest {
protected:
    DWORD Render(D3DRENDERSTATETYPE state) {
        DWORD value = 0xDEAD;
        m_context->device->GetRenderState(state, &value);
        return value;
    }
    DWORD Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
        DWORD value = 0xDEAD;
        m_context->device->GetTextureStageState(stage, state, &value);
        return value;
    }
};

TEST_F(Dx9StateTest, ResetWritesEveryDefaultButTheUpperCoordinateIndices) {
    m_context->device->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    m_context->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    uint32_t calls = Dx9StateTestGetCalls();
    IDxStateReset(m_context);
    // 11 render states; per stage 0..7 seven sampler states; 12 stage states at stage 0, 11 above.
    EXPECT_EQ(Dx9StateTestGetCalls() - calls, 11u + 8 * 7 + 12 + 7 * 11);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(Stage(3, D3DTSS_TEXCOORDINDEX), 0u); // left to the device
    EXPECT_EQ(m_context->stateCache.renderMask[0], 0u);
}

TEST_F(Dx9StateTest, BlocksWriteOnlyChangesAndDroppedStatesGoBackToDefaults) {
    IDxStateReset(m_context);
    // Cull none and alpha blending (states 22 and 27), then the same block again.
    const uint32_t block[] = {(1u << D3DRS_CULLMODE) | (1u << D3DRS_ALPHABLENDENABLE), 0, D3DCULL_NONE, 1};
    uint32_t calls = Dx9StateTestGetCalls();
    IDxStateApplyRender(m_context, 4, block);
    EXPECT_EQ(Dx9StateTestGetCalls() - calls, 2u);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    calls = Dx9StateTestGetCalls();
    IDxStateApplyRender(m_context, 4, block);
    EXPECT_EQ(Dx9StateTestGetCalls(), calls); // no device call the second time
    // A block without the cull mode: back to counter-clockwise.
    const uint32_t blend[] = {1u << D3DRS_ALPHABLENDENABLE, 0, 1};
    IDxStateApplyRender(m_context, 3, blend);
    EXPECT_EQ(Dx9StateTestGetCalls() - calls, 1u);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 1u);
    // A high state (56 stencil function) through the second mask.
    const uint32_t high[] = {0, 1u << (D3DRS_STENCILFUNC - 32), D3DCMP_LESS};
    IDxStateApplyRender(m_context, 3, high);
    EXPECT_EQ(Render(D3DRS_STENCILFUNC), DWORD(D3DCMP_LESS));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 0u);

    // A stage block that sets the coordinate index at stage 3, then one that does not.
    const uint32_t index[] = {1u << D3DTSS_TEXCOORDINDEX, 0};
    IDxStateApplyStage(m_context, 3, 2, index);
    EXPECT_EQ(Stage(3, D3DTSS_TEXCOORDINDEX), 0u);
    const uint32_t empty[] = {0};
    IDxStateApplyStage(m_context, 3, 1, empty);
    EXPECT_EQ(Stage(3, D3DTSS_TEXCOORDINDEX), 3u);
    // Samplers the same way.
    const uint32_t linear[] = {(1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER), D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    IDxStateApplySampler(m_context, 2, 3, linear);
    IDxStateApplySampler(m_context, 2, 1, empty);
    DWORD filter = 0;
    m_context->device->GetSamplerState(2, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, DWORD(D3DTEXF_POINT));
    IDxStateReset(m_context);
}

TEST_F(Dx9StateTest, SingleRenderStatesKeepTheMaskTrue) {
    IDxStateReset(m_context);
    uint32_t calls = Dx9StateTestGetCalls();
    IDxStateSetRender(m_context, D3DRS_CULLMODE, D3DCULL_CCW); // the default, known to the device
    EXPECT_EQ(Dx9StateTestGetCalls(), calls);
    IDxStateSetRender(m_context, D3DRS_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(m_context->stateCache.renderMask[0], 1u << D3DRS_CULLMODE);
    IDxStateSetRender(m_context, D3DRS_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(Dx9StateTestGetCalls(), calls + 1);
    IDxStateSetRender(m_context, D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(m_context->stateCache.renderMask[0], 0u);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    // A state without a default can be set, but no block may drop it.
    IDxStateSetRender(m_context, D3DRS_ZENABLE, 0);
    const uint32_t none[] = {0, 0};
    EXPECT_EXIT(IDxStateApplyRender(m_context, 2, none), ::testing::ExitedWithCode(1), HasSubstr("result != NODEF"));
    IDxStateReset(m_context);
}

TEST(Dx9StateDeathTest, MalformedBlocksAndUnknownDefaults) {
    auto context = std::make_unique<Dx9Context>();
    const uint32_t shortBlock[] = {1u << D3DRS_CULLMODE, 0};
    EXPECT_EXIT(IDxStateApplyRender(context.get(), 2, shortBlock), ::testing::ExitedWithCode(1),
                HasSubstr("count == 2 + bits"));
    EXPECT_EXIT(IDxStateApplyStage(context.get(), 0, 0, shortBlock), ::testing::ExitedWithCode(1),
                HasSubstr("count >= 1"));
    EXPECT_EXIT(IDxStateGetRenderDefault(D3DRS_ZENABLE), ::testing::ExitedWithCode(1), HasSubstr("result != NODEF"));
    EXPECT_EQ(IDxStateGetStageDefault(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(IDxStateGetStageDefault(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(IDxStateGetStageDefault(1, D3DTSS_COLOROP), uint32_t(D3DTOP_DISABLE));
    EXPECT_EQ(IDxStateGetSamplerDefault(D3DSAMP_MAXANISOTROPY), 1u);
}

} // namespace

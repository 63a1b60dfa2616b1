#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

// The device side's arithmetic without a device: what Wine's Direct3D may not offer
// (gamma ramps, multisampling) is checked here.

namespace {

using ::testing::HasSubstr;

TEST(Dx9DevMath, GammaRampFollowsThePowerCurve) {
    D3DGAMMARAMP current = {};
    D3DGAMMARAMP ramp;
    for (uint32_t metric : {0u, 65536u}) { // absent and 1.0: linear
        Dx9DevBuildGammaRamp(metric, current, &ramp);
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(ramp.red[i], i * 257) << metric << " " << i;
    }
    Dx9DevBuildGammaRamp(2 * 65536, current, &ramp); // g = 2: square root
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[64], WORD(std::floor(std::sqrt(64.0 / 255.0) * 65535.0)));
    EXPECT_EQ(ramp.blue[128], WORD(std::floor(std::sqrt(128.0 / 255.0) * 65535.0)));
    EXPECT_EQ(ramp.red[255], 65535);
    EXPECT_GT(ramp.red[64], 64 * 257); // brighter than linear
}

TEST(Dx9DevMath, GammaRampEqualToTheCurrentOneFlipsBitZeroOfTheLastEntries) {
    D3DGAMMARAMP current;
    Dx9DevBuildGammaRamp(98304, D3DGAMMARAMP{}, &current); // 1.5
    D3DGAMMARAMP ramp;
    Dx9DevBuildGammaRamp(98304, current, &ramp);
    for (uint32_t i = 0; i < 255; ++i) {
        ASSERT_EQ(ramp.red[i], current.red[i]);
        ASSERT_EQ(ramp.green[i], current.green[i]);
        ASSERT_EQ(ramp.blue[i], current.blue[i]);
    }
    EXPECT_EQ(ramp.red[255], current.red[255] ^ 1);
    EXPECT_EQ(ramp.green[255], current.green[255] ^ 1);
    EXPECT_EQ(ramp.blue[255], current.blue[255] ^ 1);
}

TEST(Dx9DevMath, MultisampleTypeByLevel) {
    Dx9Adapter maskable = {};
    const struct {
        uint32_t level;
        D3DMULTISAMPLE_TYPE type;
    } cases[] = {
        {0, D3DMULTISAMPLE_NONE},      {1, D3DMULTISAMPLE_2_SAMPLES}, {2, D3DMULTISAMPLE_3_SAMPLES},
        {3, D3DMULTISAMPLE_4_SAMPLES}, {4, D3DMULTISAMPLE_8_SAMPLES}, {9, D3DMULTISAMPLE_8_SAMPLES},
    };
    for (const auto& c : cases) {
        D3DMULTISAMPLE_TYPE type;
        DWORD quality = 99;
        Dx9DevChooseMultisample(maskable, c.level, &type, &quality);
        EXPECT_EQ(type, c.type) << c.level;
        EXPECT_EQ(quality, 0u) << c.level;
    }
    // Non-maskable: the quality from the adapter's table at that level.
    static const uint32_t qualities[DX9_AA_LEVELS] = {0, 2, 3, 5, 7};
    Dx9Adapter nonMaskable = {};
    nonMaskable.nonMaskable = 1;
    nonMaskable.qualityTable = qualities;
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
    Dx9DevChooseMultisample(nonMaskable, 3, &type, &quality);
    EXPECT_EQ(type, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(quality, 5u);
    Dx9DevChooseMultisample(nonMaskable, 0, &type, &quality);
    EXPECT_EQ(type, D3DMULTISAMPLE_NONE);
}

TEST(Dx9DevMath, HazeConstants) {
    auto context = std::make_unique<Dx9Context>();
    Dx9DevComputeHaze(context.get(), 0xFF336699, 10.0f, 30.0f);
    EXPECT_TRUE(context->hazeOn);
    EXPECT_EQ(context->hazeColorWord, 0xFF336699u);
    const float consts[4] = {10.0f, 30.0f, 0.05f, 1.5f};
    const float colour[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(context->hazeConsts[i], consts[i]) << i;
        EXPECT_FLOAT_EQ(context->hazeColor[i], colour[i]) << i;
    }
    // Off without an end, or with the end before the start.
    for (float end : {0.0f, 5.0f}) {
        Dx9DevComputeHaze(context.get(), 0, 10.0f, end);
        EXPECT_FALSE(context->hazeOn) << end;
    }

    Dx9DevComputeHazeHeight(context.get(), 5.0f, 15.0f);
    EXPECT_TRUE(context->hazeHeightOn);
    const float height[4] = {5.0f, 0.05f, 0.1f, 1.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(context->hazeHeightConsts[i], height[i]) << i;
    Dx9DevComputeHazeHeight(context.get(), 15.0f, 15.0f);
    EXPECT_FALSE(context->hazeHeightOn);
    // Adapters that cannot draw it keep what they had.
    context->adapter.compatFlags = COMPAT_IGNORE_HAZE_HEIGHT;
    Dx9DevComputeHazeHeight(context.get(), 5.0f, 15.0f);
    EXPECT_FALSE(context->hazeHeightOn);
}

TEST(Dx9DevMath, CursorPixelsBelowHalfAlphaBecomeZero) {
    uint8_t alpha[32 * 32];
    uint32_t argb[32 * 32];
    uint16_t rgb565[32 * 32];
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        alpha[i] = uint8_t(i & 0xFF);
        argb[i] = 0xFF112233;
        rgb565[i] = 0x1234;
    }
    Dx9DevMaskCursor(true, argb, alpha);
    Dx9DevMaskCursor(false, rgb565, alpha);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        bool kept = alpha[i] >= 128;
        ASSERT_EQ(argb[i], kept ? 0xFF112233u : 0u) << i;
        ASSERT_EQ(rgb565[i], kept ? 0x1234 : 0) << i;
    }
}

TEST(Dx9DevMath, ClipPlaneInTheSpaceOfAMatrix) {
    // Rows of a row-vector matrix: component i takes column i.
    const float matrix[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const float plane[4] = {1, 0, 0, 0};
    float out[4];
    Dx9DevTransformPlane(plane, matrix, out);
    EXPECT_THAT(out, ::testing::ElementsAre(1, 2, 3, 4));
    const float plane2[4] = {1, 1, 0, 2};
    Dx9DevTransformPlane(plane2, matrix, out);
    EXPECT_THAT(out, ::testing::ElementsAre(32, 36, 40, 44));
}

TEST(Dx9DevMath, FrameMemoryAndFormatBits) {
    const struct {
        D3DFORMAT format;
        uint32_t bits;
    } formats[] = {
        {D3DFMT_R8G8B8, 24},   {D3DFMT_A8R8G8B8, 32}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_R5G6B5, 16},
        {D3DFMT_A4R4G4B4, 16}, {D3DFMT_A8, 8},        {D3DFMT_DXT1, 4},      {D3DFMT_DXT5, 8},
        {D3DFMT_D24S8, 0},     {D3DFMT_UNKNOWN, 0},
    };
    for (const auto& f : formats)
        EXPECT_EQ(Dx9DevFormatBits(f.format), f.bits) << f.format;
    auto context = std::make_unique<Dx9Context>();
    context->backBuffer.Width = 800;
    context->backBuffer.Height = 600;
    context->backBuffer.Format = D3DFMT_X8R8G8B8;
    EXPECT_EQ(Dx9DevFrameMemory(context.get()), 800u * 600 * 4);
    context->backBuffer.Format = D3DFMT_R5G6B5;
    EXPECT_EQ(Dx9DevFrameMemory(context.get()), 800u * 600 * 2);
}

std::vector<uint32_t> s_mathCaps;

void MathSetMetric(uint32_t, uint32_t, uint32_t metric, uint32_t value, bool) {
    if (metric == GR_METRIC_CAPS)
        s_mathCaps.push_back(value);
}

TEST(Dx9DevMath, DisabledCapabilities) {
    GrDdiCallbacks callbacks = GrTestCallbacks();
    callbacks.DdiDeviceSetMetric = MathSetMetric;
    auto context = std::make_unique<Dx9Context>();
    context->adapter.caps = DX9_CAPS_VS_11 | DX9_CAPS_VS_USABLE | DX9_CAPS_PS_11 | DX9_CAPS_HAL;
    context->hasStencil = 1;
    DdiDisableCaps cmd = {};
    cmd.caps = DX9_CAPS_VS_11; // takes the usable-shader bit with it
    s_mathCaps.clear();
    EXPECT_EQ(Dx9DevOnDisableCaps(context.get(), cmd, callbacks), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(context->adapter.caps, uint32_t(DX9_CAPS_PS_11 | DX9_CAPS_HAL));
    ASSERT_EQ(s_mathCaps.size(), 1u);
    EXPECT_EQ(s_mathCaps[0], uint32_t(DX9_CAPS_PS_11 | DX9_CAPS_HAL | DX9_CAPS_STENCIL));
    cmd.caps = DX9_CAPS_HAL; // outside what may be switched off
    EXPECT_EXIT(Dx9DevOnDisableCaps(context.get(), cmd, callbacks), ::testing::ExitedWithCode(1),
                HasSubstr("cmd.disabledDevCaps & allowDisable"));
}

TEST(Dx9DevMath, DeviceInfoText) {
    D3DADAPTER_IDENTIFIER9 id = {};
    id.VendorId = 0x10DE;
    id.DeviceId = 0xA2F;
    id.DriverVersion.HighPart = LONG((6u << 16) | 14u);
    id.DriverVersion.LowPart = DWORD((11u << 16) | 9745u);
    strcpy(id.Description, "Kv Test Adapter");
    char text[512];
    Dx9DevFormatDeviceInfo(id, 0x1000001, 512u << 20, text, sizeof(text));
    EXPECT_STREQ(text, "VendorId    = 0x10de\r\nDeviceId    = 0x0a2f\r\nVersion     = 6.14.0011.9745\r\n"
                       "Description = Kv Test Adapter\r\nCompat      = 0x01000001\r\nVidMem      = 512 MB\r\n");
}

TEST(Dx9DevMath, DestroyWithoutAWindowNeedsTheHiddenMode) {
    auto context = std::make_unique<Dx9Context>();
    context->devMode = GR_MODE_HIDDEN; // what the window's destroy notification leaves
    Dx9DevDestroy(context.get());
    EXPECT_FALSE(Dx9DevTestIsUpdating());
    context->devMode = GR_MODE_WINDOWED;
    EXPECT_EXIT(Dx9DevDestroy(context.get()), ::testing::ExitedWithCode(1),
                HasSubstr("context->devMode == GR_MODE_HIDDEN"));
}

} // namespace

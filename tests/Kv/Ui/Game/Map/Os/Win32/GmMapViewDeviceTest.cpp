// The world-map view drawn on a real Direct3D 9 device (Wine's, on llvmpipe under Xvfb)
// and read back, one map pixel a frame pixel: the border's ramp darkening the parchment
// under it from the inner rectangle's edge inwards. The frame differs left to right and
// top to bottom, so a flipped axis (map y runs down, the view's y up) shows.
#include "Kv/Ui/Game/Map/Os/Win32/GmMapView.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "uifixture/UiFixtureMap.h"
#include "uifixture/UiFixtureMapView.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t GMVD_CX = 128, GMVD_CY = 96;
constexpr float GMVD_W = GMVD_CX, GMVD_H = GMVD_CY;
constexpr uint32_t GMVD_CLEAR = 0xFF000000;

} // namespace

class GmMapViewDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        const std::u16string path = m_folder.Path(u"Kv.dat");
        ASSERT_TRUE(uifix::WriteArchive(path.c_str(), uifix::MapFiles(), &error)) << error;
        ASSERT_TRUE(uifix::WriteArchive(path.c_str(), uifix::MapViewFiles(), &error)) << error;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseSystemClock();
        // World 1 explored everywhere: 4 x 8 chunks of 16 x 16 blocks.
        const ConstWorldData* data = ConstWorldGetData(uifix::MAP_CHUNK_WORLD);
        CharCliContext* chars = CharCliContextGet();
        chars->mapDims = {data->chunkCX * 16, data->chunkCY * 16};
        chars->mapBits.SetCount(chars->mapDims.x * chars->mapDims.y / 32, 0);
        for (uint32_t& word : chars->mapBits)
            word = ~0u;
        m_device = Dx9TestCreateSuiteDevice(GMVD_CX, GMVD_CY, false);
        if (!m_device)
            return;
        GrDeviceSetCurrent(m_device);
        ImgStartup();
    }
    void TearDown() override {
        m_view.reset();
        if (m_device)
            Dx9TestCloseSuiteDevice(m_device);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    // A frame of the view, rows from the top, once the textures have loaded.
    std::vector<uint32_t> Draw() {
        for (int i = 0; i < 30; ++i) {
            GrTextureResetModificationCount();
            GrDeviceClear(m_device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &GMVD_CLEAR);
            m_view->Render();
            GrDeviceEndFrame(m_device);
            Sleep(10);
        }
        GrDeviceClear(m_device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &GMVD_CLEAR);
        m_view->Render();
        std::vector<uint32_t> pixels(GMVD_CX * GMVD_CY);
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB_8888, {GMVD_CX, GMVD_CY},
                                           pixels.data()));
        GrDeviceEndFrame(m_device);
        return pixels;
    }

    CIoTestFolder m_folder{"gmmapviewdev"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    std::unique_ptr<GmMapView> m_view;
};

// The border's ramp row i = 255 - floor(255 i / 31), sampled linearly between rows at
// 31 d / w for a pixel centre d map pixels inside the inner rectangle's edge (the band's
// texture coordinates run from 0.5 / 32 to 31.5 / 32 over the fade width w).
static double GmvdRamp(double d, double w) {
    const double r = std::clamp(31 * d / w, 0.0, 31.0);
    const int i = int(std::floor(r));
    const auto row = [](int k) { return 255.0 - std::floor(255.0 * k / 31); };
    return i >= 31 ? row(31) : row(i) + (row(i + 1) - row(i)) * (r - i);
}

// World 1 (bounds from x 286, y 190; parchment 1 x 2 tiles: inset 4) seen from map pixel
// (260, 230): the opaque frame left of x 290, the left band to x 375, the top band down to
// map y 279 (the frame's top 49 rows), each darkening the parchment under it by the ramp.
TEST_F(GmMapViewDeviceTest, BorderRampDarkensFromTheInnerEdge) {
    if (!m_device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    m_view = std::make_unique<GmMapView>(uifix::MAP_CHUNK_WORLD, 0);
    const Rect2f visible = {260, 230, 260 + GMVD_W, 230 + GMVD_H};
    m_view->SetVisibleRect(visible);
    m_view->SetTransparency(1);
    m_view->SetDetailAmount(1);
    ASSERT_EQ(m_view->BorderFade(), 85.0f);
    const std::vector<uint32_t> p = Draw();
    const double parchment = (uifix::MapViewParchmentArgb(uifix::MAP_CHUNK_WORLD, 0) >> 16) & 255;
    const double left = 290, top = 194, w = 85;
    const auto red = [&](uint32_t x, uint32_t y) {
        return double((p[y * GMVD_CX + x] >> 16) & 255);
    };
    std::string text;
    for (uint32_t y = 0; y < GMVD_CY; y += 6) {
        for (uint32_t x = 0; x < GMVD_CX; x += 3) {
            const double mx = visible.x0 + x + 0.5, my = visible.y0 + y + 0.5;
            double want = parchment;
            if (mx < left) {
                want = 0;
            } else {
                if (mx < left + w)
                    want *= 1 - GmvdRamp(mx - left, w) / 255;
                if (my < top + w)
                    want *= 1 - GmvdRamp(my - top, w) / 255;
            }
            EXPECT_NEAR(red(x, y), want, 2.5) << "column " << x << " row " << y;
            EXPECT_EQ(p[y * GMVD_CX + x] & 0xFFFF, 0u) << "column " << x << " row " << y;
        }
    }
    // The top band darkens the frame's top rows (map y down, the frame's y up): clear of the
    // left band, row 0 at 36.5 map pixels into the top band, the last row past it.
    EXPECT_NEAR(red(120, 0), parchment * (1 - GmvdRamp(36.5, w) / 255), 2.5);
    EXPECT_LT(red(120, 0), parchment / 2);
    EXPECT_EQ(red(120, GMVD_CY - 1), parchment);
}

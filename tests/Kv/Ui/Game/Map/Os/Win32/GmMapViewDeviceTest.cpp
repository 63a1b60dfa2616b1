// The world-map view drawn on a real Direct3D 9 device (Wine's, on llvmpipe under Xvfb)
// and read back, one map pixel a frame pixel: the border's ramp darkening the parchment
// under it from the inner rectangle's edge inwards, and the chunk images over the
// parchment at their detail alpha and fade. The frames differ left to right and top to
// bottom, so a flipped axis (map y runs down, the view's y up) shows.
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

uint32_t GmvdExpand565(uint32_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 |
           ((b << 3) | (b >> 2));
}

// The colour and 4-bit alpha of texel (x, y) of a DXT3 texture's first level.
void GmvdDxt3Texel(HGrTexture texture, uint32_t x, uint32_t y, uint32_t* argb, uint32_t* alpha) {
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(texture));
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    data->GetLevel(0, &bits, &format, &dims);
    ASSERT_TRUE(bits);
    ASSERT_EQ(format, uint32_t(GR_FORMAT_DXT3));
    bits += 16 * ((y / 4) * (dims.x / 4) + x / 4);
    const uint32_t c0 = bits[8] | bits[9] << 8, c1 = bits[10] | bits[11] << 8;
    const uint32_t index = (uint32_t(bits[12] | bits[13] << 8 | bits[14] << 16 | bits[15] << 24) >>
                            (2 * ((y % 4) * 4 + x % 4))) &
                           3;
    const uint32_t a = y % 4 * 4 + x % 4;
    *alpha = (bits[a / 2] >> (4 * (a % 2))) & 15;
    const uint32_t e0 = GmvdExpand565(c0), e1 = GmvdExpand565(c1);
    if (index < 2 || c0 <= c1) {
        *argb = index == 0 ? e0 : index == 1 ? e1 : 0xFF000000u;
        return;
    }
    const uint32_t w0 = index == 2 ? 2 : 1, w1 = 3 - w0;
    *argb = 0xFF000000u;
    for (uint32_t s : {16u, 8u, 0u})
        *argb |= ((((e0 >> s) & 255) * w0 + ((e1 >> s) & 255) * w1) / 3) << s;
}

// Channel `shift` of `argb` drawn over `under` at alpha `a` (0..255).
double GmvdOver(uint32_t argb, double under, double a, uint32_t shift) {
    return double((argb >> shift) & 255) * a / 255 + under * (1 - a / 255);
}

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
        chars->mapBits.SetCount(chars->mapDims.x * chars->mapDims.y / 32);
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

// World 1 seen from map pixel (448, 448), every block explored, well inside the border's
// fade: the frame's top left is chunk (0, 0), its top right chunk (1, 0), its bottom right
// chunk (1, 1) (map y 512 at frame row 64) and its bottom left the parchment, as chunk
// (0, 1) has no file. The first chunk window is built at once without fade-in.
TEST_F(GmMapViewDeviceTest, ChunksDrawOverTheParchmentAtTheirAlphaAndFade) {
    if (!m_device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    m_view = std::make_unique<GmMapView>(uifix::MAP_CHUNK_WORLD, 0);
    const Rect2f visible = {448, 448, 448 + GMVD_W, 448 + GMVD_H};
    m_view->SetVisibleRect(visible);
    m_view->SetChunkWindow(visible);
    m_view->SetTransparency(1);
    const GmMapChunkCache& cache = m_view->ChunkCache();
    GmMapChunk* const chunks[4] = {cache.Find(0, 0), cache.Find(1, 0), cache.Find(0, 1),
                                   cache.Find(1, 1)};
    for (uint32_t i : {0u, 1u, 3u}) {
        ASSERT_TRUE(chunks[i] && chunks[i]->model) << i;
        EXPECT_EQ(chunks[i]->fade, 0.0f) << i;
    }
    ASSERT_TRUE(chunks[2]);
    EXPECT_FALSE(chunks[2]->model);
    const uint32_t colour[4] = {0xFF336699, 0xFF669933, 0, 0xFF996633};
    const uint32_t parchment = uifix::MapViewParchmentArgb(uifix::MAP_CHUNK_WORLD, 0);
    // The satellite texel under the frame's middle (8 map pixels a texel), explored.
    uint32_t satellite = 0, satelliteAlpha = 0;
    GmvdDxt3Texel(m_view->SatelliteTexture(0), 512 / 8, 512 / 8, &satellite, &satelliteAlpha);
    EXPECT_EQ(satelliteAlpha, 15u);

    // alpha[q]: the chunk's model alpha in quadrant q (TL, TR, BL, BR); satellite: the
    // satellite pass's alpha, 0 without.
    const auto check = [&](const char* what, const double alpha[4], double satelliteA) {
        SCOPED_TRACE(what);
        const std::vector<uint32_t> p = Draw();
        for (uint32_t y = 2; y < GMVD_CY; y += 8) {
            for (uint32_t x = 2; x < GMVD_CX; x += 8) {
                const uint32_t q = (y >= 64 ? 2 : 0) + (x >= 64 ? 1 : 0);
                for (uint32_t shift : {16u, 8u, 0u}) {
                    double want = (parchment >> shift) & 255;
                    if (colour[q])
                        want = GmvdOver(colour[q], want, alpha[q], shift);
                    if (satelliteA > 0)
                        want = GmvdOver(satellite, want, satelliteA, shift);
                    EXPECT_NEAR(double((p[y * GMVD_CX + x] >> shift) & 255), want, 2.5)
                        << "column " << x << " row " << y << " channel " << shift;
                }
            }
        }
    };
    // A = 1: the chunks opaque (255 = floor(255 x 1^(1/4))); the ramp gives 1 at explored
    // corners.
    m_view->SetDetailAmount(1);
    const double opaque[4] = {255, 255, 0, 255};
    check("A = 1", opaque, 0);
    // Fading: alpha x (1 - 4 fade): fade 0.125 -> floor(127.5) = 127, 0.1875 -> floor(63.75) = 63.
    chunks[1]->fade = 0.125f;
    chunks[3]->fade = 0.1875f;
    const double fading[4] = {255, 127, 0, 63};
    check("fading", fading, 0);
    // A = 0.5: chunks at floor(255 x 0.5^(1/4)) = floor(214.43) = 214, then the satellite
    // over them at floor(255 x 0.5) = 127.
    chunks[1]->fade = chunks[3]->fade = 0;
    m_view->SetDetailAmount(0.5f);
    const double half[4] = {214, 214, 0, 214};
    check("A = 0.5", half, 127);
}

// The world-map view over the UI fixture archive on the recording back end: every layer's
// texture comes from its file (the arts, each parchment tile, each satellite tile copied
// onto its blank DXT3 texture), and a world whose tiles the archive lacks gets black
// parchment and blank satellite tiles, each logged once.
#include "Kv/Ui/Game/Map/Os/Win32/GmMapView.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "support/LogCapture.h"
#include "uifixture/UiFixtureMapView.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace {

// The texture of stage `stage` of submodel `sub`.
CIGrIdObject* GmvfTexture(HGrModel model, uint32_t sub, uint32_t stage) {
    const GrSubmodel& s = IGrModelFromHandle(model)->m_submodel[sub];
    EXPECT_GT(s.material->m_collage->m_texture.Count(), stage);
    return s.material->m_collage->m_texture[stage];
}

// Whether a texture shares its data with the file's (the texture cache keeps one per file
// and flags).
bool GmvfFromFile(CIGrIdObject* texture, const char16_t* name, uint32_t flags) {
    HGrTexture file = GrTextureCreateFromFile(name, flags);
    const bool same = IGrTextureGetData(texture) == IGrTextureGetData(IGrTextureFromHandle(file));
    HandleClose(file);
    return same;
}

bool GmvfFromArt(CIGrIdObject* texture, uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return GmvfFromFile(texture, path, GM_MAP_VIEW_ART_FLAGS);
}

// Runs the texture service until the tile's file has loaded and its copy has run.
void GmvfSettle(HGrTexture wait = nullptr) {
    for (int i = 0;
         i < 30 || (i < 3000 && wait && !IGrTextureGetData(IGrTextureFromHandle(wait))->IsIdle());
         ++i) {
        GrTextureResetModificationCount();
        GrTextureEndFrame();
        if (i >= 30)
            Sleep(1);
    }
}

uint32_t GmvfExpand(uint32_t c565) {
    const uint32_t r = (c565 >> 11) & 31, g = (c565 >> 5) & 63, b = c565 & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 |
           ((b << 3) | (b >> 2));
}

// Texel (x, y) of a DXT3 level: its colour (from the block's colour part) and 4-bit alpha.
void GmvfDxt3Texel(HGrTexture texture, uint32_t x, uint32_t y, uint32_t* argb, uint32_t* alpha) {
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(texture));
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    data->GetLevel(0, &bits, &format, &dims);
    ASSERT_TRUE(bits);
    ASSERT_EQ(format, uint32_t(GR_FORMAT_DXT3));
    bits += 16 * ((y / 4) * (dims.x / 4) + x / 4);
    const uint32_t shift = 2 * ((y % 4) * 4 + x % 4);
    const uint32_t c0 = bits[8] | bits[9] << 8, c1 = bits[10] | bits[11] << 8;
    const uint32_t index =
        (uint32_t(bits[12] | bits[13] << 8 | bits[14] << 16 | bits[15] << 24) >> shift) & 3;
    const uint32_t a = y % 4 * 4 + x % 4;
    *alpha = (bits[a / 2] >> (4 * (a % 2))) & 15;
    if (index < 2) {
        *argb = GmvfExpand(index ? c1 : c0);
        return;
    }
    const uint32_t e0 = GmvfExpand(c0), e1 = GmvfExpand(c1);
    const uint32_t w0 = index == 2 ? 2 : 1, w1 = 3 - w0;
    *argb = 0xFF000000u;
    for (uint32_t s : {16u, 8u, 0u})
        *argb |= ((((e0 >> s) & 255) * w0 + ((e1 >> s) & 255) * w1) / 3) << s;
}

} // namespace

class GmMapViewFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        const std::u16string path = m_folder.Path(u"Kv.dat");
        ASSERT_TRUE(uifix::WriteDefaultArchive(path.c_str(), &error)) << error;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        ImgStartup();
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetCurrent(m_device);
        m_log.Take();
    }
    void TearDown() override {
        m_view.reset();
        GmvfSettle();
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }

    // The character client's explored bits sized for the world: every block or none.
    static void Explore(uint32_t world, bool all) {
        const ConstWorldData* data = ConstWorldGetData(world);
        CharCliContext* chars = CharCliContextGet();
        chars->mapDims = {data->chunkCX * 16, data->chunkCY * 16};
        chars->mapBits.SetCount(chars->mapDims.x * chars->mapDims.y / 32);
        for (uint32_t& word : chars->mapBits)
            word = all ? ~0u : 0u;
    }

    CIoTestFolder m_folder{"gmmapviewfix"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    std::unique_ptr<GmMapView> m_view;
    CLogCapture m_log;
};

TEST_F(GmMapViewFixtureTest, LayersTakeTheirArtsAndTheWorldsTiles) {
    for (uint32_t world : {uifix::MAP_VIEW_SMALL_WORLD, uifix::MAP_VIEW_LARGE_WORLD}) {
        SCOPED_TRACE(world);
        Explore(world, false);
        m_view = std::make_unique<GmMapView>(world, GM_MAP_VIEW_FLAG_CLOUDS);
        EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->CloudModel(0), 0, 0), GM_MAP_ART_CLOUD_A0));
        EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->CloudModel(0), 0, 1), GM_MAP_ART_CLOUD_A1));
        EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->CloudModel(1), 0, 0), GM_MAP_ART_CLOUD_B));
        EXPECT_FALSE(GmvfFromArt(GmvfTexture(m_view->CloudModel(1), 0, 0), GM_MAP_ART_OVERLAY));
        EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->OverlayModel(), 0, 0), GM_MAP_ART_OVERLAY));
        EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->FootprintModel(), 0, 0), GM_MAP_ART_FOOTPRINT));
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_TRUE(GmvfFromArt(GmvfTexture(m_view->Marker(i).quad, 0, 0), GM_MAP_ART_MARKER));

        // The lists leave some tiles without a file: those are black (parchment) or blank
        // (satellite), and each layer logs its first.
        const ConstWorldData* data = ConstWorldGetData(world);
        std::string log;
        for (uint32_t r = 0; r < data->parchmentCY; ++r) {
            for (uint32_t c = 0; c < data->parchmentCX; ++c) {
                const char16_t* name = ConstWorldMapGetParchmentFile(world, {c, r});
                CIGrIdObject* texture =
                    GmvfTexture(m_view->ParchmentModel(), r * data->parchmentCX + c, 0);
                if (name) {
                    EXPECT_TRUE(GmvfFromFile(texture, name, GM_MAP_VIEW_PARCHMENT_FLAGS))
                        << c << ", " << r;
                } else if (log.empty()) {
                    log = "Error: GmMapView: world " + std::to_string(world) + " parchment tile (" +
                          std::to_string(c) + ", " + std::to_string(r) +
                          ") has no file; black tiles\n";
                }
            }
        }
        // Each satellite tile holds its file's colour (the file covers its top left).
        bool satelliteLogged = false;
        for (uint32_t i = 0; i < data->satelliteCX * data->satelliteCY; ++i) {
            const uint32_t c = i % data->satelliteCX, r = i / data->satelliteCX;
            const bool file = ConstWorldMapGetSatelliteFile(world, {c, r}) != nullptr;
            if (!file && !satelliteLogged) {
                satelliteLogged = true;
                log += "Error: GmMapView: world " + std::to_string(world) + " satellite tile (" +
                       std::to_string(c) + ", " + std::to_string(r) + ") has no file\n";
            }
            const HGrTexture tile = m_view->SatelliteTexture(i);
            GmvfSettle(tile);
            EXPECT_EQ(IGrTextureFromHandle(tile), GmvfTexture(m_view->SatelliteModel(), i, 0));
            uint32_t argb = 0, alpha = 0;
            GmvfDxt3Texel(tile, 0, 0, &argb, &alpha);
            EXPECT_EQ(argb, file ? uifix::MapViewSatelliteArgb(world, i) : 0xFF000000u) << i;
            EXPECT_EQ(alpha, 0u) << i; // unexplored
        }
        EXPECT_EQ(m_log.Take(), log);
        m_view.reset();
    }
}

TEST_F(GmMapViewFixtureTest, MissingTilesFallBackToBlackAndBlankLoggedOnce) {
    const uint32_t world = uifix::MAP_VIEW_MISSING_WORLD;
    const ConstWorldData* data = ConstWorldGetData(world);
    Explore(world, true);
    m_view = std::make_unique<GmMapView>(world, 0);
    GmvfSettle();
    const std::string log = m_log.Take();
    EXPECT_EQ(log, "Error: GmMapView: world 3 parchment tile (0, 0) has no file; black tiles\n"
                   "Error: GmMapView: world 3 satellite tile (0, 0) has no file\n");

    // Every parchment tile shares one 4 x 4 opaque black texture.
    const uint32_t parchment = data->parchmentCX * data->parchmentCY;
    CIGrTexture2dData* black = IGrTextureGetData(GmvfTexture(m_view->ParchmentModel(), 0, 0));
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    black->GetLevel(0, &bits, &format, &dims);
    ASSERT_TRUE(bits);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(bits)[i], 0xFF000000u) << i;
    for (uint32_t i = 1; i < parchment; ++i)
        EXPECT_EQ(IGrTextureGetData(GmvfTexture(m_view->ParchmentModel(), i, 0)), black) << i;

    // Satellite tiles keep the blank texture's colour (none), with the explored alpha
    // written in.
    for (uint32_t i = 0; i < data->satelliteCX * data->satelliteCY; ++i) {
        uint32_t argb = 0, alpha = 99;
        GmvfSettle(m_view->SatelliteTexture(i));
        // The middle of the tile, away from the map's unexplored outside.
        const uint32_t mid = m_view->SatelliteTile() / 2;
        GmvfDxt3Texel(m_view->SatelliteTexture(i), mid, mid, &argb, &alpha);
        EXPECT_EQ(argb, 0xFF000000u) << i;
        EXPECT_EQ(alpha, 15u) << i;
    }
    // A second view logs again (once per view), no more.
    m_view = std::make_unique<GmMapView>(world, 0);
    EXPECT_EQ(m_log.Take(), log);
}

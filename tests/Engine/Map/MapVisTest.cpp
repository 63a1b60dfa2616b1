#include "Engine/Map/MapVis.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The default map (64 x 64 cells, ground 100 above the zero plane) with a ridge 600
// high over cell columns 40..44, and a view from cell (20.5, 30.5) looking north.
class MapVisTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup(); // the debug picture's texture copies the image
        IGrTransformReset();
        m_devices = std::make_unique<CGrTestDevices>(1);
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        m_map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
        ASSERT_TRUE(m_map && m_map->terrain);
        for (uint32_t y = 0; y <= 64; ++y)
            for (uint32_t x = 40; x <= 44; ++x)
                m_map->terrain->mapMgr.heights.At(x, y) = -600;
        PropSet(PROP_SLOT_MAP, m_map);
        MapVisReset();
        MapVisTestAnswerOff();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 20000.0f, 1.5f, GR_PERSPECTIVE_VERTICAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, {m_eye.x, m_eye.y + 1000, m_eye.z + 300}, {0, 0, -1});
    }
    void TearDown() override {
        MapVisDebugDestroy();
        PropSet(PROP_SLOT_MAP, nullptr);
        MapDataDestroy(m_map);
        MapVisReset();
        m_devices.reset();
        IGrTransformReset();
        GrTest::TearDown();
    }
    bool Update(float reflection, bool* reflect = nullptr) {
        bool changed = false, water = false;
        MapVisUpdate(m_eye.x, m_eye.y, m_eye.z, reflection, &changed, &water);
        if (reflect)
            *reflect = water;
        return changed;
    }
    static bool Bit(const uint32_t* words, uint32_t per, uint32_t x, uint32_t y) {
        return (words[y * per + (x >> 5)] >> (x & 31)) & 1;
    }

    std::unique_ptr<CGrTestDevices> m_devices;
    MapData* m_map = nullptr;
    const Coord3f m_eye = {-3072 + 96 * 20.5f, 3072 - 96 * 30.5f, -400};
};

TEST_F(MapVisTest, UpdateReadsTheTerrainAndTheViewFrustum) {
    EXPECT_TRUE(Update(1e9f));
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    ASSERT_EQ(ox, -384);
    ASSERT_EQ(oy, -384);
    ASSERT_EQ(bx, 202u);
    ASSERT_EQ(by, 207u);
    // Heights from the terrain's grid: the ridge's blocks and the plain ground.
    const MapVisBlock* blocks = MapVisWindowGetBlocks();
    EXPECT_EQ(blocks[by * 416 + 192 + 20].top, -600.0f - 240);
    EXPECT_EQ(blocks[by * 416 + 192 + 20].floor, -600.0f);
    EXPECT_EQ(blocks[by * 416 + 192 + 19].floor, -100.0f);
    EXPECT_EQ(blocks[by * 416 + 192 + 5].top, -100.0f - 240);
    EXPECT_EQ(blocks[by * 416 + 191].top, -FLT_MAX);
    // Seen before the ridge, hidden behind it.
    const uint32_t* marks = MapVisWindowGetMarks(0);
    EXPECT_TRUE(Bit(marks, 13, 192 + 15, by));
    EXPECT_TRUE(Bit(marks, 13, 192 + 20, by));
    EXPECT_FALSE(Bit(marks, 13, 192 + 26, by));
    // Level 0 keeps the marks inside the current view's spans on a 192-unit grid.
    int gx = int(std::lround((-3072.0f + 96 * ox) / 192)), gy = int(std::lround((3072.0f - 96 * oy) / 192));
    GrCullRowSpan spans[400];
    const Coord2f step = {192, 192};
    const int range[2] = {gy - 400, gy};
    GrCullBuildGrid(&step, range, spans, nullptr);
    const uint32_t* end = nullptr;
    const uint32_t* level0 = MapVisGetLevel(0, 0, &end);
    EXPECT_EQ(level0, MapVisWindowGetLevel(0, 0, nullptr));
    EXPECT_EQ(end - level0, 400 * 13);
    uint32_t kept = 0, cut = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        const GrCullRowSpan& s = spans[399 - y];
        for (uint32_t x = 0; x < 400; ++x) {
            bool in = s.first != s.last && int(x) >= s.first - gx && int(x) < s.last - gx;
            bool mark = Bit(marks, 13, x, y);
            ASSERT_EQ(Bit(level0, 13, x, y), mark && in) << x << "," << y;
            kept += mark && in;
            cut += mark && !in;
        }
    }
    EXPECT_GT(kept, 50u);
    EXPECT_GT(cut, 50u); // the ground behind the camera
    // With the reflection plane far below, only the walls past the map's edge that rays
    // meet looking down are reflect marks; with it above the ground, the ground is too.
    auto reflectedOnMap = [&] {
        uint32_t n = 0;
        for (uint32_t y = 192; y < 224; ++y)
            for (uint32_t x = 192; x < 224; ++x)
                n += Bit(MapVisWindowGetMarks(1), 13, x, y);
        return n;
    };
    EXPECT_EQ(reflectedOnMap(), 0u);
    bool reflect = false;
    EXPECT_TRUE(Update(-200, &reflect));
    EXPECT_TRUE(reflect);
    EXPECT_GT(reflectedOnMap(), 100u);
    EXPECT_FALSE(Update(-200, &reflect));
}

TEST_F(MapVisTest, ToggleDataResets) {
    MapVisSetMargin(100);
    EXPECT_TRUE(Update(1e9f));
    EXPECT_FALSE(Update(1e9f));
    EXPECT_EQ(MapVisWindowGetBlocks()[207 * 416 + 197].top, -200.0f);
    MapVisToggleData();
    EXPECT_EQ(MapVisGetMargin(), 240.0f);
    EXPECT_TRUE(Update(1e9f));
    EXPECT_EQ(MapVisWindowGetBlocks()[207 * 416 + 197].top, -340.0f);
    MapVisToggleData();
}

TEST_F(MapVisTest, DebugBuildKeepsThePictureAndTheBoxes) {
    Update(-200);
    EXPECT_EQ(MapVisDebugGetImage(), nullptr);
    // The terrain's tile colours, read through the facade: the ridge's tile (value 0 on
    // the default map) draws colour 0.
    TArray<uint16_t>& colours = m_map->terrain->tex.tileColours;
    ASSERT_GE(colours.Count(), 1u);
    colours[0] = 0x07E0;
    MapVisDebugBuild();
    const uint16_t* image = MapVisDebugGetImage();
    ASSERT_NE(image, nullptr);
    // Pixel (192 + i, 192 + j) shows map vertex (2i + 1, 2j + 1): water on the plain
    // ground, the ridge's tile colour, black off the map.
    const uint16_t water = 0x3391, dim = MapVisWindowDebugDim(water), dim2 = MapVisWindowDebugDim(dim);
    uint16_t plain = image[(192 + 15) * 256 + 192 + 5];
    EXPECT_TRUE(plain == water || plain == dim || plain == dim2) << plain;
    const uint16_t ridge = image[(192 + 15) * 256 + 192 + 20];
    EXPECT_TRUE(ridge == 0x07E0 || ridge == MapVisWindowDebugDim(0x07E0) ||
                ridge == MapVisWindowDebugDim(MapVisWindowDebugDim(0x07E0)))
        << ridge;
    EXPECT_EQ(image[10 * 256 + 10], 0);
    // The boxes of the on-map blocks within 16 of the camera block: 32 x 32 blocks from
    // (186, 191) of which columns 192..217 and rows 192..222 lie on the map.
    EXPECT_EQ(MapVisDebugGetLines().Count(), 12u * 26 * 31);
    uint32_t count = 0;
    EXPECT_EQ(MapGetTileColors(&count), colours.Ptr());
    EXPECT_EQ(count, colours.Count());
    // A map without terrain has no tile colours.
    TrnTerrain* terrain = m_map->terrain;
    m_map->terrain = nullptr;
    EXPECT_EQ(MapGetTileColors(&count), nullptr);
    EXPECT_EQ(count, 0u);
    m_map->terrain = terrain;
    MapVisDebugDestroy();
    EXPECT_EQ(MapVisDebugGetImage(), nullptr);
    EXPECT_EQ(MapVisDebugGetLines().Count(), 0u);
}

// Live graphics ids of a kind: what the debug display made and has not closed.
uint32_t LiveIds(uint32_t kind) {
    uint32_t n = 0;
    for (uint32_t id = 1; id < 0x10000; ++id)
        n += IGrIdGetMgr(kind).IsValid(id);
    return n;
}

TEST_F(MapVisTest, DebugObjectsAreMadeOnceGivenNewPicturesAndClosed) {
    Update(-200);
    const uint32_t kinds[] = {DDI_ID_MODEL, DDI_ID_DYNASET, DDI_ID_TEXTURE, DDI_ID_TEXTURE_LIST};
    std::vector<uint32_t> before;
    for (uint32_t kind : kinds)
        before.push_back(LiveIds(kind));
    TArray<HGrModel> queued;
    MapVisDebugQueueLines(&queued);
    MapVisDebugQueueImage(&queued);
    EXPECT_EQ(queued.Count(), 0u) << "nothing built yet";

    MapVisDebugBuild();
    const MapVisDebugObjects first = MapVisDebugGetObjects();
    ASSERT_TRUE(first.texture && first.material && first.imageModel && first.lineModel);
    // The picture's texture holds the image; the material is over it; the quad shows it.
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(first.texture));
    EXPECT_EQ(data->m_format, uint32_t(GR_FORMAT_RGB_565));
    EXPECT_EQ(data->m_dims.x, 256u);
    EXPECT_EQ(data->m_dims.y, 256u);
    ASSERT_TRUE(data->m_bits && data->m_bits[0]);
    EXPECT_EQ(std::memcmp(data->m_bits[0], MapVisDebugGetImage(), 256 * 256 * 2), 0);
    CIGrMaterial* material = IGrMaterialFromHandle(first.material);
    ASSERT_EQ(material->m_collage->m_texture.Count(), 1u);
    EXPECT_EQ(material->m_collage->m_texture[0], IGrTextureFromHandle(first.texture));
    CIGrModel* quad = IGrModelFromHandle(first.imageModel);
    ASSERT_EQ(quad->m_submodel.Count(), 1u);
    EXPECT_EQ(quad->m_submodel[0].material, material);
    // The lines: green (seen), red (hidden) and the blue camera block, every segment
    // once, bounded 90,000 each way round the middle of the boxes.
    const TArray<MapVisDebugLine>& lines = MapVisDebugGetLines();
    CIGrModel* lineModel = IGrModelFromHandle(first.lineModel);
    ASSERT_EQ(lineModel->m_submodel.Count(), 3u);
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const MapVisDebugLine& line : lines) {
        lo = std::fmin(lo, std::fmin(line.from.x, line.to.x));
        hi = std::fmax(hi, std::fmax(line.from.x, line.to.x));
    }
    uint32_t vertices = 0;
    for (const GrSubmodel& sub : lineModel->m_submodel) {
        auto* dynaset = static_cast<const CIGrDynaset*>(sub.dynaset);
        ASSERT_NE(dynaset, nullptr);
        vertices += dynaset->GetVertexCount();
        EXPECT_EQ(dynaset->m_bound.m_boxExtent.x, 90000.0f);
        EXPECT_EQ(dynaset->m_bound.m_boxExtent.z, 90000.0f);
        EXPECT_FLOAT_EQ(dynaset->m_bound.m_centre.x, (lo + hi) / 2);
    }
    EXPECT_EQ(vertices, 2 * lines.Count());
    std::vector<uint32_t> built;
    for (uint32_t kind : kinds)
        built.push_back(LiveIds(kind));
    EXPECT_EQ(built[0], before[0] + 2); // the quad and the line model
    EXPECT_EQ(built[1], before[1] + 3); // a dynaset per colour

    // The next build: the same quad takes a new material over a new texture; the old
    // ones and the old line model are closed.
    Update(1e9f);
    MapVisDebugBuild();
    const MapVisDebugObjects second = MapVisDebugGetObjects();
    EXPECT_EQ(second.imageModel, first.imageModel);
    EXPECT_EQ(IGrModelFromHandle(second.imageModel), quad);
    EXPECT_NE(IGrMaterialFromHandle(second.material), material);
    EXPECT_EQ(quad->m_submodel[0].material, IGrMaterialFromHandle(second.material));
    EXPECT_EQ(std::memcmp(IGrTextureGetData(IGrTextureFromHandle(second.texture))->m_bits[0],
                          MapVisDebugGetImage(), 256 * 256 * 2),
              0);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(LiveIds(kinds[k]), built[k]) << "kind " << kinds[k];

    // Queued: the lines, then the picture with a frustum of its own.
    MapVisDebugQueueLines(&queued);
    MapVisDebugQueueImage(&queued);
    ASSERT_EQ(queued.Count(), 2u);
    EXPECT_EQ(queued[0], second.lineModel);
    EXPECT_EQ(queued[1], second.imageModel);
    EXPECT_NE(quad->m_frustum, nullptr);

    MapVisDebugDestroy();
    const MapVisDebugObjects& gone = MapVisDebugGetObjects();
    EXPECT_TRUE(!gone.texture && !gone.material && !gone.imageModel && !gone.lineModel);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(LiveIds(kinds[k]), before[k]) << "kind " << kinds[k];
    queued.Shrink(0);
    MapVisDebugQueueLines(&queued);
    MapVisDebugQueueImage(&queued);
    EXPECT_EQ(queued.Count(), 0u);
}

} // namespace

// The world-map view on the recording back end over the fixture archive (world 1's chunk
// files and ramp): the batches each detail amount draws and their colours, the cloud
// clamp, the border's fade and geometry, the markers' spin, heading and fade, and the
// chunk window's size.
#include "Kv/Ui/Game/Map/Os/Win32/GmMapView.h"

#include "Kv/AgentView/AvTrail.h"
#include "uifixture/UiFixtureMap.h"

#include "Base/Os/Heap.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

struct GmvBatch {
    std::vector<HGrModel> models;
    std::vector<uint32_t> colors; // submodel 0's
};

namespace {

constexpr float GMV_PI = 3.14159265f;

void GmvRecord(void* arg, uint32_t count, const HGrModel models[]) {
    auto* batches = static_cast<std::vector<GmvBatch>*>(arg);
    GmvBatch b;
    for (uint32_t i = 0; i < count; ++i) {
        b.models.push_back(models[i]);
        b.colors.push_back(IGrModelFromHandle(models[i])->m_submodel[0].color);
    }
    batches->push_back(b);
}

uint32_t GmvColor(HGrModel model) {
    return IGrModelFromHandle(model)->m_submodel[0].color;
}

} // namespace

class GmMapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        const std::u16string path = m_folder.Path(u"Kv.dat");
        ASSERT_TRUE(uifix::WriteArchive(path.c_str(), uifix::MapFiles(), &error)) << error;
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
    }
    void TearDown() override {
        m_view.reset();
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    void Make(uint32_t flags) {
        m_view = std::make_unique<GmMapView>(uifix::MAP_CHUNK_WORLD, flags);
        m_view->TestSetBatchProc(GmvRecord, &m_batches);
        m_view->SetVisibleRect({0, 0, 1280, 1024});
        m_view->SetChunkWindow({0, 0, 1280, 1024});
    }
    std::vector<GmvBatch> Frame() {
        m_batches.clear();
        m_view->Render();
        return m_batches;
    }

    CIoTestFolder m_folder{"gmmapview"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    std::unique_ptr<GmMapView> m_view;
    std::vector<GmvBatch> m_batches;
};

TEST_F(GmMapViewTest, DetailPassesDrawFixedBatchesWithTheirAlphas) {
    Make(GM_MAP_VIEW_FLAG_CLOUDS);
    m_view->SetTransparency(1);
    const HGrModel parch = m_view->ParchmentModel(), sat = m_view->SatelliteModel();
    const HGrModel overlay = m_view->OverlayModel(), border = m_view->BorderModel();
    const HGrModel cloudA = m_view->CloudModel(0), cloudB = m_view->CloudModel(1);

    m_view->SetDetailAmount(0);
    std::vector<GmvBatch> b = Frame();
    ASSERT_EQ(b.size(), 4u); // parchment, satellite, overlay, last (no frontier on world 1)
    EXPECT_EQ(b[0].models, std::vector<HGrModel>{parch});
    EXPECT_EQ(b[0].colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(b[1].models, std::vector<HGrModel>{sat});
    EXPECT_EQ(b[1].colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(b[2].models, std::vector<HGrModel>{overlay});
    EXPECT_EQ(b[2].colors[0], 0u);
    EXPECT_EQ(b[3].models, (std::vector<HGrModel>{cloudB, cloudA, border}));
    EXPECT_EQ(b[3].colors[0], 0u);          // cloud B follows the amount
    EXPECT_EQ(b[3].colors[1], 0xFFFFFFFFu); // cloud A full below 0.75
    EXPECT_EQ(m_view->MarkerIndex(), 1u);
    EXPECT_EQ(m_view->MarkerAlpha(), 255u);

    // 0.5: chunks at 0.5^(1/4) ~ 0.84 (batch empty until chunks are built), satellite 0.5 above.
    m_view->SetDetailAmount(0.5f);
    b = Frame();
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0].models, std::vector<HGrModel>{parch});
    size_t s = 1;
    if (b[1].models[0] != sat) {
        for (uint32_t c : b[1].colors)
            EXPECT_EQ(c >> 24, uint32_t(std::floor(255 * std::pow(0.5f, 0.25f))));
        s = 2;
    }
    EXPECT_EQ(b[s].models, std::vector<HGrModel>{sat});
    EXPECT_EQ(b[s].colors[0] >> 24, 127u);
    EXPECT_EQ(b[s].colors[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(b[s + 1].colors[0], 0x7F7F7F7Fu); // overlay: all four bytes
    EXPECT_EQ(m_view->MarkerAlpha(), 127u);

    m_view->SetDetailAmount(1);
    b = Frame();
    for (const GmvBatch& batch : b)
        for (HGrModel m : batch.models)
            EXPECT_NE(m, sat);
    EXPECT_EQ(b[0].models, std::vector<HGrModel>{parch});
    EXPECT_EQ(b.back().colors[1] >> 24, 0u); // cloud A gone at 1
    EXPECT_EQ(m_view->MarkerAlpha(), 255u);
}

TEST_F(GmMapViewTest, CloudAClampsBetween075And095) {
    Make(GM_MAP_VIEW_FLAG_CLOUDS);
    m_view->SetTransparency(1);
    const struct {
        float amount;
        uint32_t a;
    } cases[] = {{0.5f, 255}, {0.75f, 255}, {0.85f, 127}, {0.95f, 0}, {1.0f, 0}};
    for (const auto& c : cases) {
        m_view->SetDetailAmount(c.amount);
        Frame();
        EXPECT_NEAR(double(GmvColor(m_view->CloudModel(0)) >> 24), c.a, 1) << c.amount;
        EXPECT_EQ(GmvColor(m_view->CloudModel(1)),
                  uint32_t(std::floor(c.amount * 255)) * 0x01010101u)
            << c.amount;
    }
}

TEST_F(GmMapViewTest, TransparencyZeroStillBuildsBatches) {
    Make(0);
    m_view->SetDetailAmount(0.5f);
    const std::vector<GmvBatch> b = Frame();
    ASSERT_GE(b.size(), 4u);
    for (const GmvBatch& batch : b)
        for (uint32_t c : batch.colors)
            EXPECT_EQ(c >> 24, 0u);
    // Lists are emptied between frames: the same batches again.
    EXPECT_EQ(Frame().size(), b.size());
}

TEST_F(GmMapViewTest, BorderFadeFollowsTheWorldBoundsOverlap) {
    Make(0);
    const ConstWorldData* data = ConstWorldGetData(uifix::MAP_CHUNK_WORLD);
    auto vertices = [&] {
        const CIGrGeosetData* g =
            IGrModelFromHandle(m_view->BorderModel())->m_submodel[0].geoset->m_data;
        EXPECT_EQ(g->m_vertexCount, 16u);
        EXPECT_EQ(g->m_indexCount, 48u);
        std::vector<GmMapViewVertex> v(g->m_vertexCount);
        std::memcpy(v.data(), g->m_vertices, v.size() * sizeof(GmMapViewVertex));
        return v;
    };
    const float inset = 4.0f * float(std::max(data->parchmentCX, data->parchmentCY) - 1);
    std::vector<GmMapViewVertex> v = vertices();
    EXPECT_EQ(m_view->BorderFade(), 85.0f);
    EXPECT_FLOAT_EQ(v[0].x, float(data->left) + inset);
    EXPECT_FLOAT_EQ(v[0].y, -float(data->top) - inset); // map y down, view y up
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 85.0f);
    EXPECT_FLOAT_EQ(v[2].y, -float(data->bottom) + inset);
    EXPECT_FLOAT_EQ(v[8].y, v[0].y - 85.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f / 32);
    EXPECT_FLOAT_EQ(v[1].u, 31.5f / 32);

    // Bounds clear of the default ones: 16.
    const float farX = float(data->right) + 1000;
    m_view->SetWorldBounds({farX, 100, farX + 600, 500});
    v = vertices();
    EXPECT_EQ(m_view->BorderFade(), 16.0f);
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 16.0f);
    EXPECT_FLOAT_EQ(v[0].x, farX + inset);
    // The outer rectangle grows with a visible rectangle that reaches past it.
    m_view->SetVisibleRect({farX - 50, 0, farX + 700, 900});
    v = vertices();
    EXPECT_FLOAT_EQ(v[12].x, farX - 50);
    EXPECT_FLOAT_EQ(v[14].y, -900.0f);
}

TEST_F(GmMapViewTest, MarkersSpinHeadAndFade) {
    Make(0);
    m_view->SetTransparency(1);
    m_view->SetMapRect({0, 0, 100, 100});
    m_view->SetFocusPoint({10, 50});
    m_view->SetMarkers(3, {INFINITY, INFINITY}, {40, 40});
    m_view->Update(4);
    EXPECT_NEAR(m_view->Marker(1).angle, 1.5f * GMV_PI, 1e-4);
    m_view->Update(16);
    EXPECT_GE(m_view->Marker(1).angle, 0.0f);
    EXPECT_LT(m_view->Marker(1).angle, 2 * GMV_PI);
    EXPECT_NEAR(m_view->Marker(1).angle, 1.5f * GMV_PI, 1e-3);

    // Heading: the offset from the map centre unless the player's own points the other way.
    const struct {
        Coord2f focus, p0;
        float angle;
    } cases[] = {{{10, 50}, {90, 50}, 0},
                 {{80, 40}, {60, 50}, std::atan2(-10.0f, -20.0f)}, // the player's own offset
                 {{50, 90}, {50, 10}, GMV_PI / 2},                 // up the map is up the screen
                 {{50, 10}, {50, 30}, -GMV_PI / 2}};
    for (const auto& c : cases) {
        m_view->SetFocusPoint(c.focus);
        m_view->SetMarkers(3, c.p0, {INFINITY, INFINITY});
        EXPECT_NEAR(m_view->Marker(0).angle, c.angle, 1e-4) << c.p0.x << "," << c.p0.y;
    }

    // Fade within 36 map pixels, only at full zoom.
    m_view->SetFocusPoint({50, 50});
    m_view->SetMarkers(3, {68, 50}, {INFINITY, INFINITY});
    m_view->SetDetailAmount(1);
    Frame();
    EXPECT_EQ(m_view->MarkerIndex(), 0u);
    m_view->RenderMarker();
    EXPECT_NEAR(double(GmvColor(m_view->Marker(0).quad) >> 24), 127, 2);
    // Below full zoom the satellite pass comes last and picks marker 1, never faded.
    m_view->SetMarkers(3, {INFINITY, INFINITY}, {68, 50});
    m_view->SetDetailAmount(0.75f);
    Frame();
    EXPECT_EQ(m_view->MarkerIndex(), 1u);
    EXPECT_EQ(m_view->MarkerAlpha(), 63u); // floor(255 x 0.25)
    m_view->RenderMarker();
    EXPECT_EQ(GmvColor(m_view->Marker(1).quad) >> 24, 63u);
    m_view->SetDetailAmount(1);
    m_view->SetMarkers(3, {87, 50}, {INFINITY, INFINITY});
    Frame();
    m_view->RenderMarker();
    EXPECT_EQ(GmvColor(m_view->Marker(0).quad) >> 24, 255u);
}

TEST_F(GmMapViewTest, ChunkWindowResizesOnlyOnRealChanges) {
    Make(0);
    EXPECT_EQ(m_view->WindowCols(), 4u); // ceil(1280 / 512) + 1
    EXPECT_EQ(m_view->WindowRows(), 3u); // ceil(1024 / 512) + 1
    m_view->SetChunkWindow({600, 520, 600 + 512, 520 + 1});
    EXPECT_EQ(m_view->WindowCols(), 2u);
    EXPECT_EQ(m_view->WindowRows(), 2u);
    EXPECT_EQ(m_view->ChunkWindow().x0, 1u);
    EXPECT_EQ(m_view->ChunkWindow().y0, 1u);
    m_view->SetChunkWindow({0, 0, 512.005f, 1.005f});
    EXPECT_EQ(m_view->WindowCols(), 2u);
    m_view->SetChunkWindow({0, 0, 513, 1});
    EXPECT_EQ(m_view->WindowCols(), 3u);
}

// The trail grid's row 0 lies at the world's low y, the map rectangle's bottom edge (map y
// down): footprints come out mirrored in y and are rebuilt only when the focus cell changes.
TEST_F(GmMapViewTest, FootprintsFollowTheTrailGrid) {
    Make(0);
    AvTrailInitialize({0, 0, 1152 * 4, 1152 * 3});             // 48 x 36 map pixels
    ASSERT_TRUE(AvTrailRecord({576, 576}));                    // cell (0, 0), its middle
    ASSERT_TRUE(AvTrailRecord({1152 * 2 + 100, 1152 + 1000})); // cell (2, 1)
    m_view->SetMapRect({0, 0, 48, 36});
    m_view->ShowFootprints(true);
    m_view->SetFocusPoint({5, 30});
    m_view->SetTransparency(1);
    m_view->SetDetailAmount(0.5f);
    std::vector<GmvBatch> b = Frame();
    ASSERT_EQ(m_view->FootprintCount(), 2u);
    EXPECT_NEAR(m_view->Footprint(0).x, 6.0f, 0.2f);
    EXPECT_NEAR(m_view->Footprint(0).y, 30.0f, 0.2f);
    EXPECT_NEAR(m_view->Footprint(1).x, 24.0f + 100.0f / 96, 0.2f);
    EXPECT_NEAR(m_view->Footprint(1).y, 36.0f - 12 - 1000.0f / 96, 0.2f);
    EXPECT_EQ(m_view->FootprintRebuilds(), 1u);
    const std::vector<HGrModel>& last = b.back().models;
    ASSERT_EQ(last.size(), 2u); // footprints, border
    EXPECT_EQ(last[0], m_view->FootprintModel());
    EXPECT_EQ(b.back().colors[0], 0x7F7F7F7Fu);

    AvTrailRecord({1152 * 3 + 500, 500});
    m_view->SetFocusPoint({11.9f, 25}); // same cell: nothing rebuilt
    Frame();
    EXPECT_EQ(m_view->FootprintRebuilds(), 1u);
    EXPECT_EQ(m_view->FootprintCount(), 2u);
    m_view->SetFocusPoint({12.1f, 25});
    Frame();
    EXPECT_EQ(m_view->FootprintRebuilds(), 2u);
    EXPECT_EQ(m_view->FootprintCount(), 3u);

    // Rows count up from the map rectangle's bottom: a height that is no multiple of a cell
    // puts the cell edges at 28 and 16.
    m_view->SetMapRect({0, 0, 48, 40});
    m_view->SetFocusPoint({12.1f, 27});
    Frame();
    EXPECT_EQ(m_view->FootprintRebuilds(), 3u);
    m_view->SetFocusPoint({12.1f, 29});
    Frame();
    EXPECT_EQ(m_view->FootprintRebuilds(), 4u);

    // A grid of zero size: no footprint layer.
    AvTrailShutdown();
    m_view->SetFocusPoint({30, 5});
    Frame();
    EXPECT_EQ(m_view->FootprintCount(), 0u);
}

// After a few frames every list holds its capacity: later frames of Update, Render and
// RenderMarker (clouds drifting, marker 1 spinning, footprints shown, chunks drawn at 0.5,
// both passes) allocate nothing, drawing on the device's recording back end.
TEST_F(GmMapViewTest, FramesAfterWarmUpDoNotAllocate) {
    TimeUseSystemClock();
    Make(GM_MAP_VIEW_FLAG_CLOUDS);
    m_view->TestSetBatchProc(nullptr, nullptr);
    AvTrailInitialize({0, 0, 1152 * 4, 1152 * 3});
    ASSERT_TRUE(AvTrailRecord({576, 576}));
    ASSERT_TRUE(AvTrailRecord({1152 * 2 + 100, 1152 + 1000}));
    m_view->SetMapRect({0, 0, 48, 36});
    m_view->ShowFootprints(true);
    m_view->SetFocusPoint({5, 30});
    m_view->SetMarkers(3, {30, 20}, {40, 10});
    m_view->SetTransparency(1);
    m_view->SetDetailAmount(0.5f);
    const auto frame = [&] {
        m_view->Update(1.0f / 60);
        m_view->Render();
        m_view->RenderMarker();
    };
    for (uint32_t i = 0; i < 5; ++i) {
        frame();
        GrDeviceEndFrame(m_device);
    }
    size_t draws = 0;
    uint64_t calls = 0;
    for (uint32_t i = 0; i < 20; ++i) {
        m_recorder->Clear();
        MemTestCountCalls(true);
        frame();
        calls += MemTestGetCallCount();
        MemTestCountCalls(false);
        GrDeviceEndFrame(m_device);
        draws = std::max(draws, m_recorder->PacketsOf(DDI_DRAW_BATCH).size());
    }
    AvTrailShutdown();
    EXPECT_EQ(calls, 0u) << "allocations in 20 frames after warm-up";
    EXPECT_GT(draws, 0u) << "nothing drawn";
}

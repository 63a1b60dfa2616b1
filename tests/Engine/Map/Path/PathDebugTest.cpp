// The debug model of the ground's walls and the obstacle circles.
#include "../../Gr/GrTestFixture.h"
#include "Engine/Map/Path/PathApi.h"
#include "PathTestPlanes.h"

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pathtest;

class PathDebugTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        MapProgressInit(&m_progress, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
        GrTest::TearDown();
    }
    void Load(const File& f) {
        if (m_path)
            PathDestroy(m_path);
        std::vector<uint8_t> bytes = Write(f);
        const uint32_t guid[4] = {};
        m_path = PathImport(guid, bytes.data(), uint32_t(bytes.size()), &m_progress);
        ASSERT_TRUE(m_path);
    }
    // The index count of each geoset of the debug model.
    std::vector<uint32_t> Geosets() {
        std::vector<uint32_t> out;
        CIGrModel* model = IGrModelFromHandle(m_path->debugModel);
        for (uint32_t i = 0; i < model->m_submodel.Count(); ++i)
            out.push_back(static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, i))
                              ->m_data->m_indexCount);
        return out;
    }

    MsProgress m_progress;
    PathState* m_path = nullptr;
};

// Trapezoids without neighbours or portals: four walls each.
File Islands(uint32_t count) {
    File f;
    Plane p;
    for (uint32_t i = 0; i < count; ++i) {
        float x = float(i % 100) * 20, y = float(i / 100) * 20;
        p.traps.push_back(
            {kNone, kNone, kNone, kNone, 0xFFFF, 0xFFFF, y + 10, y, x, x + 10, x, x + 10});
    }
    f.planes = {p};
    return f;
}

TEST_F(PathDebugTest, GeosetsCloseAfter10001Quads) {
    // 2,500 islands: 10,000 quads, 60,000 indices in one geoset.
    Load(Islands(2500));
    PathSetDebug(m_path, true, 0xFFFF0000);
    ASSERT_TRUE(m_path->debugModel);
    EXPECT_EQ(Geosets(), (std::vector<uint32_t>{60000}));
    // 2,501: the geoset closes after quad 10,001 (60,006 indices); 3 quads follow.
    Load(Islands(2501));
    PathSetDebug(m_path, true, 0xFFFF0000);
    EXPECT_EQ(Geosets(), (std::vector<uint32_t>{60006, 18}));
}

TEST_F(PathDebugTest, WallsPortalsAndCircles) {
    // The square with a hole: the outer walls, the hole's walls; T2's right side is a
    // portal; one circle.
    File f = TwoPlanes();
    f.obstacles = {1, 1, {1}, {0}, {50, 50, 20}};
    Load(f);
    PathToggleDebug(m_path, 0xFF00FF00);
    ASSERT_TRUE(m_path->debugModel);
    // T0: left, right, bottom, and the hole's bottom between its two upper neighbours;
    // T1: left, right, and the hole's top up to T3's other lower neighbour; T2: left
    // only (its right side is the portal); T3: left, right, top. 11 quads.
    std::vector<uint32_t> geosets = Geosets();
    ASSERT_EQ(geosets.size(), 2u);
    EXPECT_EQ(geosets[1], 16u * 12);
    uint32_t quads = geosets[0] / 6;
    EXPECT_EQ(quads, 11u);
    TArray<HGrModel> models;
    PathAddDebugModels(m_path, &models);
    EXPECT_EQ(models.Count(), 1u);
    // A new colour keeps the model.
    HGrModel model = m_path->debugModel;
    PathSetDebug(m_path, true, 0xFF0000FF);
    EXPECT_EQ(m_path->debugModel, model);
    // Toggled twice: none, and nothing is added.
    PathToggleDebug(m_path, 0);
    EXPECT_EQ(m_path->debugModel, nullptr);
    models.Shrink(0);
    PathAddDebugModels(m_path, &models);
    EXPECT_EQ(models.Count(), 0u);
}

} // namespace

// The path-finding library's wrapper over the library's stand-in, called through the
// wrapper's test entry: the mesh's lifetime, the altitude, walks and paths.
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/PeTestMesh.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class PeObjectTest : public testing::Test {
protected:
    void SetUp() override { PeTestSetEntry(PeStubEntry); }
    void TearDown() override {
        PeDestroy(m_object);
        PeTestSetEntry(nullptr);
        // Every collision record and path went back, and the tear-down freed the engine.
        EXPECT_EQ(PeStubLiveResults(), 0u);
        EXPECT_EQ(PeStubLiveEngines(), 0u);
    }
    PeObject* Load(const std::vector<uint8_t>& mesh) {
        PeDestroy(m_object);
        m_object = PeImport(uint32_t(mesh.size()), mesh.data());
        return m_object;
    }
    std::vector<PathPoint> Walk(float x, float y, float dx, float dy, bool stop,
                                uint32_t maxCount = 8) {
        std::vector<PathPoint> points(maxCount);
        uint32_t count = 99;
        PeWalk(m_object, {x, y, 0, nullptr}, {dx, dy}, stop, maxCount, &count, points.data());
        points.resize(count);
        return points;
    }
    std::vector<PathPoint> Find(float x0, float y0, float x1, float y1, bool curved,
                                uint32_t maxCount = 64) {
        std::vector<PathPoint> points(maxCount);
        uint32_t count = 99;
        PeFindPath(m_object, {x0, y0, 0, nullptr}, {x1, y1, 0, nullptr}, curved, maxCount, &count,
                   points.data());
        points.resize(count);
        return points;
    }

    PeObject* m_object = nullptr;
};

// A room whose left wall leans: from (130, 100) down to (100, 0).
std::vector<uint8_t> PeTestLeaningRoom() {
    return PeTestMesh({{0, {100, 0, 200, 0, 200, 100, 130, 100}}});
}

std::vector<std::pair<float, float>> PeTestXy(const std::vector<PathPoint>& points) {
    std::vector<std::pair<float, float>> out;
    for (const PathPoint& p : points) {
        EXPECT_EQ(p.plane, 0u);
        EXPECT_EQ(p.trapezoid, nullptr);
        out.push_back({p.x, p.y});
    }
    return out;
}

using PeXy = std::vector<std::pair<float, float>>;

TEST_F(PeObjectTest, LifetimeWithAndWithoutAMesh) {
    // Without data the library is there but holds no mesh.
    m_object = PeImport(0, nullptr);
    ASSERT_TRUE(m_object);
    EXPECT_TRUE(m_object->engine);
    EXPECT_FALSE(PeHasMesh(m_object));
    EXPECT_EQ(PeStubLiveEngines(), 1u);
    PeDestroy(m_object);
    m_object = PeCreate();
    EXPECT_TRUE(m_object->engine && m_object->shape && m_object->errorHandler);
    EXPECT_FALSE(PeHasMesh(m_object));

    ASSERT_TRUE(Load(PeTestLeaningRoom()));
    EXPECT_TRUE(PeHasMesh(m_object));
    int32_t shape[16];
    ASSERT_EQ(PeStubLastShape(shape, 8), PE_SHAPE_VERTICES);
    EXPECT_EQ(std::vector<int32_t>(shape, shape + 12),
              (std::vector<int32_t>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
}

TEST_F(PeObjectTest, AnEntryThatGivesNoEngineLeavesTheObjectInert) {
    PeTestSetEntry([](PeLibErrorHandler*) -> PeLibEngine* { return nullptr; });
    std::vector<uint8_t> mesh = PeTestZigzag();
    m_object = PeImport(uint32_t(mesh.size()), mesh.data());
    ASSERT_TRUE(m_object);
    EXPECT_FALSE(m_object->engine || m_object->mesh || m_object->shape || m_object->errorHandler ||
                 m_object->entry || m_object->module);
    EXPECT_FALSE(PeHasMesh(m_object));
}

TEST_F(PeObjectTest, ARefusedMeshFailsAndTheLibrarysErrorIsLogged) {
    std::vector<uint8_t> mesh = PeTestLeaningRoom();
    mesh.push_back(0); // one byte past the mesh
    CLogCapture log;
    EXPECT_FALSE(Load(mesh));
    EXPECT_EQ(log.Take(), "Error: Path error (Error): trailing bytes\n");
    mesh.resize(mesh.size() - 2); // one byte short
    EXPECT_FALSE(Load(mesh));
    EXPECT_EQ(log.Take(), "Error: Path error (Error): truncated\n");
    mesh.push_back(0);
    EXPECT_TRUE(Load(mesh));
}

TEST_F(PeObjectTest, AltitudeIsTheNegatedHeightUnderTheRoundedPoint) {
    // A floor, a ledge exactly at the query height, and a roof above it.
    ASSERT_TRUE(Load(PeTestMesh({PeTestRect(0, 0, 100, 100, 30), PeTestRect(20, 20, 40, 40, 50000),
                                 PeTestRect(60, 60, 80, 80, 50001)})));
    const struct {
        float x, y;
        bool found;
        float altitude;
    } cases[] = {
        {10, 10, true, -30},      {30, 30, true, -50000}, {70, 70, true, -30},
        {100.4f, 50, true, -30},  {100.6f, 50, false, 0}, {-0.4f, 50, true, -30},
        {-0.6f, 50, false, 0},    {19.6f, 30, true, -50000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        float altitude = 123;
        EXPECT_EQ(PeQueryAltitude(m_object, {c.x, c.y, 0}, &altitude), c.found);
        EXPECT_EQ(altitude, c.altitude);
    }
}

TEST_F(PeObjectTest, WalksStopOrSlideOnceAlongTheWall) {
    ASSERT_TRUE(Load(PeTestLeaningRoom()));
    // Unhindered: the end, rounded.
    EXPECT_EQ(PeTestXy(Walk(150.4f, 50, 20.3f, -10.6f, false)), (PeXy{{170, 39}}));
    // The wall is met at x 109.9: truncated to 109, which lies past the wall, and
    // nudged back one unit.
    EXPECT_EQ(PeTestXy(Walk(190, 33, -200, 0, true)), (PeXy{{110, 33}}));
    EXPECT_EQ(PeTestXy(Walk(190, 33, -200, 0, false, 1)), (PeXy{{110, 33}}));
    // Sliding down the wall: the rest of the movement along it would end past the wall
    // at (107, 25) and moves one unit back in.
    EXPECT_EQ(PeTestXy(Walk(190, 80, -200, 0, false)), (PeXy{{124, 80}, {108, 25}}));
    // The slide meets the floor: the second hit ends the walk.
    PeXy twice = PeTestXy(Walk(190, 33, -200, 0, false));
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0], std::make_pair(110.0f, 33.0f));
    EXPECT_EQ(twice[1].second, 0);
    // Off the mesh nothing moves.
    EXPECT_TRUE(Walk(50, 50, 100, 0, false).empty());
    EXPECT_TRUE(Walk(99.4f, 0, 10, 0, false).empty());
}

TEST_F(PeObjectTest, PathsTurnAtTheWallCornersAndAreCutToTheMaximum) {
    ASSERT_TRUE(Load(PeTestZigzag()));
    PeXy corners = {{40, 80}, {60, 80}, {100, 20}, {120, 20}, {140, 90}};
    EXPECT_EQ(PeTestXy(Find(20, 10, 140.4f, 89.6f, false)), corners);
    EXPECT_EQ(PeTestXy(Find(20, 10, 140, 90, false, 3)), PeXy(corners.begin(), corners.begin() + 3));
    EXPECT_EQ(PeTestXy(Find(20, 10, 140, 90, false, 5)), corners);
    EXPECT_EQ(PeTestXy(Find(20, 10, 30, 50, false)), (PeXy{{30, 50}}));
    // Off the mesh at either end: no path.
    EXPECT_TRUE(Find(50, 10, 140, 90, false).empty());
    EXPECT_TRUE(Find(20, 10, 50, 10, false).empty());
}

TEST_F(PeObjectTest, CurvedPathsAreTheLibrarysCurvedVersion) {
    ASSERT_TRUE(Load(PeTestZigzag()));
    PeXy curved = PeTestXy(Find(20, 10, 140, 90, true));
    int32_t section = 0;
    float ratios[2] = {};
    PeStubLastCurve(&section, &ratios[0], &ratios[1]);
    EXPECT_EQ(section, 20);
    EXPECT_EQ(ratios[0], 0.3f);
    EXPECT_EQ(ratios[1], 0.4f);
    // The stand-in cuts every leg into sections of at most 20 units.
    ASSERT_GT(curved.size(), 5u);
    EXPECT_EQ(curved.back(), std::make_pair(140.0f, 90.0f));
    std::pair<float, float> at = {20, 10};
    for (const auto& p : curved) {
        EXPECT_LE(std::hypot(p.first - at.first, p.second - at.second), 21.0f);
        at = p;
    }
    EXPECT_EQ(PeTestXy(Find(20, 10, 140, 90, true, 3)), PeXy(curved.begin(), curved.begin() + 3));
}

#if !defined(_WIN32)
// Without the library's entry (as on a machine without the file) the object is inert.
// The Windows build's loading tests place and remove the file themselves.
TEST(PeObjectAbsentTest, WithoutTheLibraryNothingIsLoadedAndThereIsNoMesh) {
    PeTestSetEntry(nullptr);
    std::vector<uint8_t> mesh = PeTestZigzag();
    for (PeObject* object : {PeCreate(), PeImport(uint32_t(mesh.size()), mesh.data())}) {
        ASSERT_TRUE(object);
        EXPECT_FALSE(object->engine || object->mesh || object->shape || object->errorHandler ||
                     object->entry || object->module);
        EXPECT_FALSE(PeHasMesh(object));
        PeDestroy(object);
    }
}
#endif

} // namespace

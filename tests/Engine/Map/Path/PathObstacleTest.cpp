#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/PathApi.h"
#include "PathTestPlanes.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pathtest;

const uint32_t kObstacleGuid[4] = {5, 6, 7, 8};
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t U16(const TArray<uint8_t>& b, uint32_t at) {
    return uint32_t(b[at] | b[at + 1] << 8);
}

// The written grid as the file's reader sees it: per cell, the x of each listed circle.
std::vector<std::vector<float>> Cells(const TArray<uint8_t>& b) {
    uint32_t cells = U16(b, 0) * U16(b, 2);
    std::vector<std::vector<float>> out(cells);
    for (uint32_t i = 0; i < cells; ++i)
        for (uint32_t k = 0; k < b[6 + 3 * i]; ++k) {
            float x;
            std::memcpy(&x, b.Ptr() + 6 + 3 * cells + 12 * (U16(b, 6 + 3 * i + 1) + k), 4);
            out[i].push_back(x);
        }
    return out;
}

class PathObstacleTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
    }
    // Writes the circles' grid and imports it in a Path chunk without planes.
    void Load(const Rect2f& rect, const std::vector<PathObstacle>& circles) {
        TArray<uint8_t> payload;
        PathObstacleWrite(rect, uint32_t(circles.size()), circles.data(), &payload);
        File f;
        f.obstacles.cols = uint16_t(U16(payload, 0));
        f.obstacles.rows = uint16_t(U16(payload, 2));
        uint32_t cells = f.obstacles.cols * f.obstacles.rows;
        for (uint32_t i = 0; i < cells; ++i) {
            f.obstacles.counts.push_back(payload[6 + 3 * i]);
            f.obstacles.firsts.push_back(uint16_t(U16(payload, 6 + 3 * i + 1)));
        }
        f.obstacles.entries.resize((payload.Count() - 6 - 3 * cells) / 4);
        std::memcpy(f.obstacles.entries.data(), payload.Ptr() + 6 + 3 * cells,
                    f.obstacles.entries.size() * 4);
        std::vector<uint8_t> bytes = Write(f);
        if (m_path)
            PathDestroy(m_path);
        m_path = PathImport(kObstacleGuid, bytes.data(), uint32_t(bytes.size()), &m_progress);
        ASSERT_TRUE(m_path);
    }

    MsProgress m_progress;
    PathState* m_path = nullptr;
    CLogCapture m_log;
};

TEST_F(PathObstacleTest, CirclesAreListedInEveryCellTheirBoxReaches) {
    // 3 x 2 cells; boxes reach radius + 100 and are clamped to the map.
    const Rect2f rect = {0, 0, 3000, 2048};
    const std::vector<PathObstacle> circles = {
        {1000, 1500, 20},  // box 880..1120: cells (0,0) and (1,0)
        {1500, 1500, 0},   // no radius: not a circle
        {5000, 5000, 10},  // beside the map
        {2900, 100, 50},   // clamped to the corner cell (2,1)
        {1024, 1024, 1},   // the four cells around a grid corner
        {824, 1900, 100},  // box ends on x = 1024: column 0 only
        {3000, 1000, 0.5f} // box clamped to x 2899.5..3000, both rows of column 2
    };
    TArray<uint8_t> b;
    PathObstacleWrite(rect, uint32_t(circles.size()), circles.data(), &b);
    EXPECT_EQ(U16(b, 0), 3u);
    EXPECT_EQ(U16(b, 2), 2u);
    EXPECT_EQ(U16(b, 4), 10u);
    const std::vector<std::vector<float>> expected = {
        {1000, 1024, 824}, {1000, 1024}, {3000}, {1024}, {1024}, {2900, 3000}};
    EXPECT_EQ(Cells(b), expected);
    EXPECT_EQ(b.Count(), 6u + 6 * 3 + 10 * 12);
    // First indexes follow the cells row by row.
    EXPECT_EQ(U16(b, 6 + 3 * 5 + 1), 8u);
    EXPECT_EQ(m_log.Take(), "");

    // The point test sees a circle from a cell its centre is not in.
    Load(rect, circles);
    EXPECT_TRUE(PathObstacleContains(m_path->staticData->obstacles, rect, 1024.5f, 1024.5f));
    EXPECT_TRUE(PathObstacleContains(m_path->staticData->obstacles, rect, 1023.5f, 1024.5f));
    EXPECT_FALSE(PathObstacleContains(m_path->staticData->obstacles, rect, 1025, 1025));
}

TEST_F(PathObstacleTest, CrowdedGridsWriteTheFormatsLowBitsAndLog) {
    const Rect2f rect = {0, 0, 1024, 1024};
    for (uint32_t n : {255u, 256u}) {
        std::vector<PathObstacle> circles(n, PathObstacle{512, 512, 10});
        TArray<uint8_t> b;
        PathObstacleWrite(rect, n, circles.data(), &b);
        EXPECT_EQ(b[6], uint8_t(n)) << n;
        EXPECT_EQ(U16(b, 4), n) << n;
        EXPECT_EQ(m_log.Take().find("Error: Obstacle grid overflow") == 0, n == 256) << n;
    }
    // One circle per cell: 65,535 fit, the next one wraps the count and the indexes.
    const Rect2f wide = {0, 0, 1024 * 256, 1024 * 256};
    for (uint32_t n : {65535u, 65536u}) {
        std::vector<PathObstacle> circles(n);
        for (uint32_t i = 0; i < n; ++i)
            circles[i] = {1024.0f * float(i % 256) + 512, 1024.0f * float(256 - i / 256) - 512, 1};
        TArray<uint8_t> b;
        PathObstacleWrite(wide, n, circles.data(), &b);
        EXPECT_EQ(U16(b, 4), n & 0xFFFF) << n;
        uint32_t last = 6 + 3 * (n - 1);
        EXPECT_EQ(b[last], 1u) << n;
        EXPECT_EQ(U16(b, last + 1), (n - 1) & 0xFFFF) << n;
        EXPECT_EQ(m_log.Take().find("Error: Obstacle grid overflow") == 0, n == 65536) << n;
    }
}

TEST_F(PathObstacleTest, MoversMeetTheFirstCircleTheyApproach) {
    const Rect2f rect = {0, 0, 8192, 8192};
    Load(rect, {{1000, 1000, 50},
                // Grazed far along a ray on y = 3000 but listed in its first cell ...
                {3000, 5009, 2000},
                // ... where this one, listed only in the second cell, is met sooner.
                {1300, 3000, 5}});
    struct Case {
        Coord2f start, velocity;
        float t;      // +infinity: no contact
        float centreX;
    };
    const Case cases[] = {
        {{500, 1000}, {100, 0}, 4.4f, 1000},         // (500 - 60) / 100
        {{1020, 1000}, {-1, 0}, 0, 1000},            // inside, moving in
        {{1020, 1000}, {1, 0}, kInf, kInf},          // inside, moving away
        {{500, 1060}, {1, 0}, kInf, kInf},           // tangent
        {{500, 1059}, {1, 0}, 500 - std::sqrt(119.0f), 1000},
        {{500, 1000}, {0, 0}, kInf, kInf},           // standing still
        {{1000, 500}, {0, 1}, 440, 1000},            // from below
        {{100, 3000}, {1, 0}, 2900 - std::sqrt(2010.0f * 2010 - 2009.0f * 2009), 3000},
        {{1100, 3000}, {1, 0}, 185, 1300},           // starting in the second cell
    };
    for (const Case& c : cases) {
        Coord2f centre = {0, 0};
        float radius = -1;
        float t = PathQueryObstacle(m_path, rect, c.start, c.velocity, 10, rect, &centre, &radius);
        if (c.t == kInf)
            EXPECT_EQ(t, kInf) << c.start.x << ", " << c.start.y;
        else
            EXPECT_NEAR(t, c.t, 0.01f) << c.start.x << ", " << c.start.y;
        EXPECT_EQ(centre.x, c.centreX) << c.start.x << ", " << c.start.y;
        EXPECT_EQ(radius, c.centreX == kInf ? 0 : c.centreX == 1000 ? 50 : c.centreX == 3000 ? 2000 : 5);
    }
    // Bounds that leave out the circle's cells see nothing.
    EXPECT_EQ(PathQueryObstacle(m_path, rect, {500, 1000}, {100, 0}, 10, {0, 2048, 1024, 4096},
                                nullptr, nullptr),
              kInf);
}

} // namespace

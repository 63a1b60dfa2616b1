#include "Engine/Map/Path/PathApi.h"
#include "PathChainPlanes.h"

#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace pathtest;

File OnePlane(const std::vector<ChainTrap>& traps) {
    File f;
    f.planes = {ChainPlane(traps)};
    return f;
}

// The U of the search tests: a band T0 and two arms T1 (left) and T2 (right) above it.
File WalkU() {
    std::vector<ChainTrap> t = {{0, 100, 0, 300, 0, 300}, {100, 300, 0, 100, 0, 100},
                                {100, 300, 200, 300, 200, 300}};
    t[0].ul = 1;
    t[0].ur = 2;
    t[1].ll = 0;
    t[2].ll = 0;
    return OnePlane(t);
}

struct Walk {
    bool ok;
    std::vector<PathPoint> points;
};

class PathDirTest : public ::testing::Test {
protected:
    void SetUp() override { MapStandInCreate({0, 0, 300, 300}); }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
        MapStandInDestroy();
    }
    void Load(const File& f) {
        if (m_path)
            PathDestroy(m_path);
        m_path = ImportFile(f);
        ASSERT_TRUE(m_path);
    }
    Walk Go(PathPoint from, float dx, float dy, float distance, bool stop,
            uint32_t maxCount = 16) {
        float length = std::hypot(dx, dy);
        std::vector<PathPoint> out(maxCount);
        uint32_t count = 99;
        bool ok = PathDir(m_path, from, dx / length, dy / length, distance, stop, maxCount,
                          &count, out.data());
        out.resize(count);
        return {ok, out};
    }
    void Expect(const Walk& got, const std::vector<PathPoint>& want) {
        EXPECT_TRUE(got.ok);
        ASSERT_EQ(got.points.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got.points[i].x, want[i].x, 0.02f) << i;
            EXPECT_NEAR(got.points[i].y, want[i].y, 0.02f) << i;
            EXPECT_EQ(got.points[i].plane, want[i].plane) << i;
            if (want[i].trapezoid) {
                EXPECT_EQ(got.points[i].trapezoid, want[i].trapezoid) << i;
            }
        }
    }
    const PathTrapezoid* Trap(uint32_t plane, uint32_t index) {
        return &m_path->staticData->map[plane].trapezoids[index];
    }

    PathState* m_path = nullptr;
    CLogCapture m_log;
};

TEST_F(PathDirTest, WalksEndInsideOrAtTheFirstWall) {
    Load(WalkU());
    // Ends inside: one point, the end.
    Expect(Go({50, 50, 0, nullptr}, 1, 0, 100, true), {{150, 50.1f, 0, Trap(0, 0)}});
    // Straight up is turned off the axis: (0.001, 0.999999).
    Walk up = Go({50, 50, 0, nullptr}, 0, 1, 10, false);
    Expect(up, {{50.01f, 60, 0, nullptr}});
    EXPECT_FLOAT_EQ(up.points[0].x, 50 + 10 * 0.001f);
    // Into the wall between the arms: the point on the wall.
    Expect(Go({150, 50, 0, nullptr}, 0, 1, 500, true), {{150.05f, 100, 0, Trap(0, 0)}});
    // Through the band's top into the left arm, up to its top.
    Expect(Go({50, 50, 0, nullptr}, 0, 1, 500, true), {{50.25f, 300, 0, Trap(0, 1)}});
    // A start up to 50 off the plane starts on it; farther off: true, no points.
    Expect(Go({-30, 50, 0, nullptr}, 1, 0, 30, true), {{30, 50.03f, 0, nullptr}});
    Walk outside = Go({-60, 50, 0, nullptr}, 1, 0, 30, true);
    EXPECT_TRUE(outside.ok);
    EXPECT_TRUE(outside.points.empty());
}

TEST_F(PathDirTest, WalkEndsFarOutsideTheMapAreNotReported) {
    // A band far longer than the map rectangle [0, 300]²: ends up to 1,024 past it count.
    Load(OnePlane({{0, 100, -5000, 5000, -5000, 5000}}));
    Expect(Go({50, 50, 0, nullptr}, 1, 0, 1270, true), {{1320, 51.27f, 0, nullptr}});
    Walk past = Go({50, 50, 0, nullptr}, 1, 0, 1280, true);
    EXPECT_TRUE(past.ok);
    EXPECT_TRUE(past.points.empty());
    Expect(Go({0, 50, 0, nullptr}, -1, 0, 1020, true), {{-1020, 51.02f, 0, nullptr}});
    EXPECT_TRUE(Go({0, 50, 0, nullptr}, -1, 0, 1030, true).points.empty());
}

TEST_F(PathDirTest, SlidingSpendsTheLengthAlongTheWalls) {
    // Into a band's top: slide east along it by what is left of the distance.
    Load(OnePlane({{0, 100, 0, 300, 0, 300}}));
    float d = 200, rise = 50 * std::sqrt(2.0f);
    Expect(Go({50, 50, 0, nullptr}, 1, 1, d, false),
           {{100, 100, 0, nullptr}, {100 + d - rise, 100, 0, nullptr}});
    Load(WalkU());
    // Into the wall between the arms: along it to the right arm's corner, where the wall
    // turns away, then on up the arm to its right side and up that.
    Expect(Go({120, 50, 0, nullptr}, 0.6f, 0.8f, 300, false),
           {{157.5f, 100, 0, Trap(0, 0)},
            {200, 100, 0, Trap(0, 2)},
            {300, 233.33f, 0, Trap(0, 2)},
            {300, 261.67f, 0, Trap(0, 2)}});
    // The same walk stopping at the first wall.
    Expect(Go({120, 50, 0, nullptr}, 0.6f, 0.8f, 300, true), {{157.5f, 100, 0, Trap(0, 0)}});
}

TEST_F(PathDirTest, ConcaveCornerStopsTheWalk) {
    Load(OnePlane({{0, 100, 0, 300, 0, 300}}));
    // Onto the right wall, up it to the top right corner, where the top wall leads back.
    Expect(Go({260, 50, 0, nullptr}, 1, 1, 500, false),
           {{300, 90, 0, nullptr}, {300, 100, 0, nullptr}});
}

TEST_F(PathDirTest, PortalsLeadOntoEnabledPlanesWhateverTheirFlags) {
    for (uint8_t flags : {uint8_t(0), PATH_PORTAL_FLAG_NO_SEARCH}) {
        Load(BridgeFile(flags));
        Expect(Go({50, 50, 0, nullptr}, 1, 0, 200, true), {{100, 50.05f, 1, Trap(1, 0)},
                                                            {200, 50.15f, 0, Trap(0, 1)},
                                                            {250, 50.2f, 0, Trap(0, 1)}});
    }
    // Into a disabled plane: that side is a wall.
    PathDisableMap(m_path, 1);
    Expect(Go({50, 50, 0, nullptr}, 1, 0, 200, true), {{100, 50.05f, 0, Trap(0, 0)}});
    // Sliding along it: up the side to the corner, where the top wall leads back.
    Expect(Go({50, 50, 0, nullptr}, 1, 0.2f, 200, false),
           {{100, 60, 0, nullptr}, {100, 100, 0, nullptr}});
    // A walk that starts on the disabled plane leaves it.
    Expect(Go({150, 50, 1, nullptr}, 1, 0, 100, true),
           {{200, 50.05f, 0, Trap(0, 1)}, {250, 50.1f, 0, Trap(0, 1)}});
}

TEST_F(PathDirTest, SamePlaceOnAnotherPlaneReplacesThePoint) {
    Load(BridgeFile(0));
    // Into R0's top right corner, which the top wall takes (the walk runs more along it
    // than along the side); sliding on, the wall continues on the deck: the corner point
    // on the ground gives way to the same point on the deck, and the repeat of it on the
    // deck is dropped.
    Walk got = Go({10, 90, 0, nullptr}, 90, 10, 150, false);
    float walked = std::hypot(90.0f, 10.0f);
    Expect(got, {{100, 100, 1, Trap(1, 0)}, {100 + 150 - walked, 100, 1, Trap(1, 0)}});
}

TEST_F(PathDirTest, FullOutputDropsLaterPoints) {
    Load(BridgeFile(0));
    Walk got = Go({50, 50, 0, nullptr}, 1, 0, 200, true, 1);
    Expect(got, {{100, 50.05f, 1, nullptr}});
}

// 600 strips of height 1, each the upper neighbour of the last: a walk up them that
// crosses more than 500 trapezoids in one pass fails, logging the limit once per run.
TEST_F(PathDirTest, CrossingLimitFailsTheWalkAndLogsOnce) {
    std::vector<ChainTrap> strips;
    const uint32_t n = 600;
    for (uint32_t i = 0; i < n; ++i) {
        ChainTrap t = {float(i), float(i + 1), 0, 100, 0, 100};
        if (i + 1 < n)
            t.ul = i + 1;
        if (i)
            t.ll = i - 1;
        strips.push_back(t);
    }
    Load(OnePlane(strips));
    MapSetId(12);
    m_log.Take();
    // 500 crossings are within the limit, the 501st is not.
    Expect(Go({50, 0.5f, 0, nullptr}, 0, 1, 500, true), {{50.5f, 500.5f, 0, nullptr}});
    for (int i = 0; i < 2; ++i) {
        Walk got = Go({50, 0.5f, 0, nullptr}, 0, 1, 501, true);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.points.empty());
    }
    EXPECT_EQ(m_log.Take(),
              "Perf: PathDir: map=12 (0x42480000,0x3f000000,0) (0x3a83126f,0x3f7fffef)  "
              "value < 500\n");
}

} // namespace

#include "Engine/Map/Path/PathBuild.h"
#include "PathBuildTestUtil.h"

#include "Base/Rtl/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using IPath::BuildSegment;
using IPath::IBuild::Trapezoid;
using pathbuildtest::Seg;

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Finite(const Trapezoid* t) {
    return std::isfinite(t->topLeftX) && std::isfinite(t->topRightX) &&
           std::isfinite(t->bottomLeftX) && std::isfinite(t->bottomRightX) &&
           std::isfinite(t->top.y) && std::isfinite(t->bottom.y);
}

double Area(const Trapezoid* t) {
    return 0.5 * ((t->topRightX - t->topLeftX) + (t->bottomRightX - t->bottomLeftX)) *
           (t->top.y - t->bottom.y);
}

bool Has(Trapezoid* const* list, const Trapezoid* t) {
    return list[0] == t || list[1] == t;
}

// The x of a side at y, or nothing to check for an open or horizontal side.
bool SideX(const BuildSegment* s, double y, double* x) {
    if (!s || std::fabs(s->vector.y) <= IPath::BUILD_TOLERANCE)
        return false;
    *x = s->upper.x + (y - s->upper.y) * s->vector.x / s->vector.y;
    return true;
}

// The neighbour links are symmetric, at most two each way, left first; the bounded
// trapezoids tile the box; the DAG finds for each sample a trapezoid that holds it.
void CheckMap(const PathBuilder& b, double x0, double y0, double x1, double y1, CRandom* random,
              bool tiles = true) {
    uint32_t count = 0;
    double area = 0;
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next, ++count) {
        ASSERT_TRUE(t->above[0] || !t->above[1]) << t->id;
        ASSERT_TRUE(t->below[0] || !t->below[1]) << t->id;
        ASSERT_TRUE(!t->above[1] || t->above[0] != t->above[1]) << t->id;
        ASSERT_TRUE(!t->below[1] || t->below[0] != t->below[1]) << t->id;
        for (Trapezoid* a : t->above) {
            if (a) {
                ASSERT_TRUE(Has(a->below, t)) << t->id << " above " << a->id;
            }
        }
        for (Trapezoid* c : t->below) {
            if (c) {
                ASSERT_TRUE(Has(c->above, t)) << t->id << " below " << c->id;
            }
        }
        if (t->above[1]) {
            ASSERT_LE(t->above[0]->bottomRightX, t->above[1]->bottomLeftX + 1e-6);
        }
        if (t->below[1]) {
            ASSERT_LE(t->below[0]->topRightX, t->below[1]->topLeftX + 1e-6);
        }
        // The walk cuts at a piece's end unless a level is exactly there, so a level less
        // than 0.01 off gives a trapezoid turned over by that much (written flat).
        ASSERT_LE(t->bottom.y - t->top.y, IPath::BUILD_TOLERANCE) << t->id;
        if (Finite(t)) {
            area += Area(t);
        }
    }
    ASSERT_EQ(count, b.GetTrapezoidCount());
    if (tiles) {
        EXPECT_NEAR(area, (x1 - x0) * (y1 - y0), 1e-6 * (x1 - x0) * (y1 - y0));
    }
    for (int i = 0; i < 200; ++i) {
        double x = x0 + (x1 - x0) * random->GetFloat();
        double y = y0 + (y1 - y0) * random->GetFloat();
        const Trapezoid* t = b.Locate(x, y);
        ASSERT_TRUE(t) << x << ", " << y;
        EXPECT_LE(t->bottom.y, y);
        EXPECT_GE(t->top.y, y);
        double side;
        if (SideX(t->left, y, &side)) {
            EXPECT_GE(x, side - 1e-6) << t->id;
        }
        if (SideX(t->right, y, &side)) {
            EXPECT_LE(x, side + 1e-6) << t->id;
        }
    }
}

std::vector<BuildSegment> Box(double x0, double y0, double x1, double y1) {
    return {Seg(x0, y0, x1, y0), Seg(x1, y0, x1, y1), Seg(x1, y1, x0, y1), Seg(x0, y1, x0, y0)};
}

TEST(PathBuildTest, MapStaysConsistentAfterEveryInsertion) {
    // Random short walls in a box: on a coarse integer lattice (shared ends, collinear
    // overlaps, duplicates, horizontal and vertical walls, zero lengths) and free.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        CRandom random;
        random.Seed(seed);
        bool lattice = seed % 2;
        PathBuilder b;
        std::vector<BuildSegment> segments = Box(0, 0, 1000, 1000);
        for (int i = 0; i < 60; ++i) {
            auto coord = [&](double around) {
                double v = around + (random.GetFloat() - 0.5f) * 160;
                v = v < 10 ? 10 : (v > 990 ? 990 : v);
                return lattice ? std::floor(v / 40) * 40 + 20 : v;
            };
            double cx = 20 + 960 * random.GetFloat(), cy = 20 + 960 * random.GetFloat();
            segments.push_back(Seg(coord(cx), coord(cy), coord(cx), coord(cy)));
        }
        b.Begin(0, uint32_t(segments.size()) * 8);
        for (const BuildSegment& s : segments) {
            b.InsertSegment(s);
            ASSERT_FALSE(b.Failed());
            CheckMap(b, 0, 0, 1000, 1000, &random, &s - segments.data() >= 3);
            if (HasFatalFailure())
                return;
        }
        while (b.RemoveDegenerate()) {
        }
        CheckMap(b, 0, 0, 1000, 1000, &random, false);
    }
}

TEST(PathBuildTest, ClosedSquareKeepsOnlyItsInside) {
    std::vector<BuildSegment> square = Box(0, 0, 100, 100);
    const IPath::BuildSeed seed = {50, 50, 0};
    PathBuilder b;
    ASSERT_TRUE(b.Build(0, 4, square.data(), 0, nullptr, 1, &seed, nullptr, nullptr));
    double area = 0;
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next) {
        EXPECT_TRUE(Finite(t));
        area += Area(t);
    }
    EXPECT_EQ(area, 10000);
    EXPECT_TRUE(b.Locate(50, 50));
    EXPECT_TRUE(b.Locate(1, 99));
    EXPECT_FALSE(b.Locate(150, 50));
    EXPECT_FALSE(b.Locate(50, -1));
    EXPECT_EQ(b.GetVertices().Count(), 4u);
    EXPECT_EQ(b.GetSeeds().Count(), 1u);
}

TEST(PathBuildTest, SeedsOutsideEveryClosedRegionFail) {
    CLogCapture log;
    std::vector<BuildSegment> open = {Seg(0, 0, 100, 0), Seg(100, 0, 100, 100),
                                      Seg(100, 100, 0, 100)};
    const IPath::BuildSeed seed = {50, 50, 0};
    PathBuilder b;
    EXPECT_FALSE(b.Build(0, 3, open.data(), 0, nullptr, 1, &seed, nullptr, nullptr));
    EXPECT_EQ(log.Take(), "Error: Failure: Infinite trapezoid bounds\n");
    // Without any seed everything is deleted; the plane is empty, not failed.
    std::vector<BuildSegment> square = Box(0, 0, 100, 100);
    PathBuilder empty;
    EXPECT_TRUE(empty.Build(0, 4, square.data(), 0, nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(empty.GetRoot());
    EXPECT_FALSE(empty.GetFirstTrapezoid());
}

TEST(PathBuildTest, CrossingWallsShareASnappedVertex) {
    // y = x and y = 0.333 (1 - x) meet at x = 0.333 / 1.333 = 0.2498...
    PathBuilder b;
    b.Begin(0, 2);
    b.InsertSegment(Seg(0, 0, 1, 1));
    b.InsertSegment(Seg(0, 0.333, 1, 0));
    ASSERT_FALSE(b.Failed());
    const auto& v = b.GetVertices();
    ASSERT_EQ(v.Count(), 5u);
    // In registration order: the second wall's upper end, the crossing, its lower end.
    EXPECT_EQ(v[3]->x, IPath::BuildSnap(0.333 / 1.333));
    EXPECT_EQ(v[3]->y, IPath::BuildSnap(0.333 / 1.333));
    EXPECT_DOUBLE_EQ(v[3]->x, 0.24);
    EXPECT_EQ(v[3]->outputIndex, 3u);
    EXPECT_EQ(b.FindVertex(0.2498, 0.2499), v[3]);
    EXPECT_EQ(v[4]->x, 1);
    EXPECT_EQ(IPath::BuildSnap(-0.019), -0.01); // toward zero
}

TEST(PathBuildTest, WallDrawnTwiceIsInsertedOnce) {
    auto build = [](std::vector<BuildSegment> segments) {
        PathBuilder b;
        const IPath::BuildSeed seed = {10, 10, 0};
        EXPECT_TRUE(b.Build(0, uint32_t(segments.size()), segments.data(), 0, nullptr, 1, &seed,
                            nullptr, nullptr));
        return std::pair<uint32_t, uint32_t>(b.GetTrapezoidCount(), b.GetVertices().Count());
    };
    std::vector<BuildSegment> once = Box(0, 0, 100, 100);
    once.push_back(Seg(30, 20, 60, 70));
    std::vector<BuildSegment> twice = once;
    twice.push_back(Seg(60, 70, 30, 20));
    twice.push_back(Seg(36, 30, 45, 45)); // inside the wall's span
    EXPECT_EQ(build(once), build(twice));
}

TEST(PathBuildTest, HorizontalWallLeavesNoZeroHeightTrapezoid) {
    std::vector<BuildSegment> segments = Box(0, 0, 100, 100);
    segments.push_back(Seg(20, 50, 80, 50));
    segments.push_back(Seg(0, 70, 60, 70)); // from a side into the room
    const IPath::BuildSeed seed = {50, 10, 0};
    PathBuilder b;
    ASSERT_TRUE(b.Build(0, uint32_t(segments.size()), segments.data(), 0, nullptr, 1, &seed,
                        nullptr, nullptr));
    double area = 0;
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next) {
        EXPECT_NE(t->top.y, t->bottom.y) << t->id;
        area += Area(t);
    }
    EXPECT_EQ(area, 10000);
    CRandom random;
    random.Seed(5);
    CheckMap(b, 0, 0, 100, 100, &random);
}

struct GatePlane {
    std::vector<BuildSegment> segments;
    std::vector<IPath::BuildSeed> seeds = {{25, 50, 0}, {75, 50, 0}};
    PathBuilder b;
    CLogCapture log;
    bool Build(uint16_t otherPlane, uint8_t sideFlags, PathPortalExtents* extents = nullptr) {
        segments = Box(0, 0, 100, 100);
        segments.push_back(Seg(50, 100, 50, 0, 0)); // the gate, portal 0
        const IPath::BuildPortalInput portal = {0, otherPlane, 9, sideFlags};
        return b.Build(0, uint32_t(segments.size()), segments.data(), 1, &portal,
                       uint32_t(seeds.size()), seeds.data(), nullptr, extents);
    }
};

TEST(PathBuildTest, OneWayGateInsideAPlaneBecomesTwoRecords) {
    const struct {
        uint8_t sideFlags;
        uint8_t firstFlags, dupFlags;
    } cases[] = {{1, 0, 4}, {2, 4, 0}, {3, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sideFlags));
        GatePlane g;
        ASSERT_TRUE(g.Build(0, c.sideFlags));
        const auto& portals = g.b.GetPortals();
        ASSERT_EQ(portals.Count(), 2u);
        EXPECT_EQ(portals[0].flags, c.firstFlags);
        EXPECT_EQ(portals[1].flags, c.dupFlags);
        const auto& left = portals[0].trapezoidList[IPath::IBuild::SIDE_LEFT];
        const auto& right = portals[1].trapezoidList[IPath::IBuild::SIDE_RIGHT];
        EXPECT_EQ(portals[0].trapezoidList[IPath::IBuild::SIDE_RIGHT].count, 0u);
        EXPECT_EQ(portals[1].trapezoidList[IPath::IBuild::SIDE_LEFT].count, 0u);
        ASSERT_GE(left.count, 1u);
        ASSERT_GE(right.count, 1u);
        const auto& list = g.b.GetPortalTrapezoids();
        ASSERT_EQ(list.Count(), left.count + right.count);
        for (uint32_t i = 0; i < left.count; ++i) {
            EXPECT_EQ(list[left.firstIndex + i]->portalRight, 0);
            EXPECT_LE(list[left.firstIndex + i]->topRightX, 50);
        }
        for (uint32_t i = 0; i < right.count; ++i) {
            EXPECT_EQ(list[right.firstIndex + i]->portalLeft, 1);
            EXPECT_GE(list[right.firstIndex + i]->topLeftX, 50);
        }
        EXPECT_EQ(list[right.firstIndex]->top.y, 100);
        EXPECT_EQ(list[right.firstIndex + right.count - 1]->bottom.y, 0);
    }
}

TEST(PathBuildTest, PortalToAnotherPlaneWithBothSidesFails) {
    GatePlane g;
    EXPECT_FALSE(g.Build(3, 1));
    // The first right-side trapezoid in list order is the lowest: the gate ends on the
    // bottom wall's level between its two corners, and the zero-height piece threaded
    // there (kept: its side is a portal) is the first made by the upward thread.
    EXPECT_EQ(g.log.Take(),
              "Error: Failure: Dual-sided portal singleton at (50.000000, 0.000000)\n");
    for (const auto& p : g.b.GetPortals()) {
        EXPECT_EQ(p.trapezoidList[0].count, 0u);
        EXPECT_EQ(p.trapezoidList[1].count, 0u);
    }
}

TEST(PathBuildTest, PortalSidesBetweenPlanesMeetOnTheirCommonStretch) {
    // Plane 0: a room whose right wall x = 100 is the portal to plane 1, with a closed
    // notch against it from y 40 to 45 that cuts the portal side into two runs; only the
    // upper run is kept.
    PathPortalExtents extents;
    std::vector<BuildSegment> ground = {
        Seg(0, 0, 100, 0),    Seg(100, 100, 0, 100), Seg(0, 100, 0, 0),  Seg(100, 0, 100, 100, 0),
        Seg(60, 40, 100, 40), Seg(60, 45, 100, 45),  Seg(60, 40, 60, 45)};
    const IPath::BuildSeed seed0 = {10, 10, 0};
    const IPath::BuildPortalInput toOne = {0, 1, 7, 3};
    PathBuilder p0;
    ASSERT_TRUE(p0.Build(0, uint32_t(ground.size()), ground.data(), 1, &toOne, 1, &seed0, nullptr,
                         &extents));
    const auto& side0 = p0.GetPortals()[0].trapezoidList[IPath::IBuild::SIDE_LEFT];
    ASSERT_GE(side0.count, 1u);
    for (uint32_t i = 0; i < side0.count; ++i)
        EXPECT_GE(p0.GetPortalTrapezoids()[side0.firstIndex + i]->bottom.y, 45);
    const IPath::PortalExtent* e = extents.Find(7);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->topY, 100);
    EXPECT_EQ(e->bottomY, 45);
    EXPECT_EQ(e->topX, 100);
    EXPECT_EQ(e->bottomX, 100);

    // Plane 1: a deck beside it whose left edge is the same portal from y 20 to 80.
    std::vector<BuildSegment> deck = {Seg(100, 20, 200, 20), Seg(200, 20, 200, 80),
                                      Seg(200, 80, 100, 80), Seg(100, 80, 100, 20, 0)};
    for (auto& s : deck)
        s.plane = 1;
    const IPath::BuildSeed seed1 = {150, 50, 1};
    const IPath::BuildPortalInput toZero = {1, 0, 7, 3};
    PathBuilder p1;
    ASSERT_TRUE(p1.Build(1, 4, deck.data(), 1, &toZero, 1, &seed1, nullptr, &extents));
    const auto& side1 = p1.GetPortals()[0].trapezoidList[IPath::IBuild::SIDE_RIGHT];
    ASSERT_EQ(side1.count, 1u);
    const Trapezoid* t = p1.GetPortalTrapezoids()[side1.firstIndex];
    EXPECT_EQ(t->top.y, 80);
    EXPECT_EQ(t->bottom.y, 45);
    // The part below 45 is no portal, and the cut is a registered vertex.
    const Trapezoid* below = p1.Locate(150, 30);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->portalLeft, 0xFFFF);
    EXPECT_TRUE(p1.FindVertex(100, 45));
}

TEST(PathBuildTest, PiecesBeyondTwoPerSegmentAreStillInserted) {
    // Two vertical walls and k bars across both: 2 + 3k pieces against 2 (2 + k) reserved.
    for (int k : {2, 3, 12}) {
        SCOPED_TRACE(k);
        CLogCapture log;
        std::vector<BuildSegment> segments = {Seg(10, 0, 10, 100), Seg(20, 0, 20, 100)};
        for (int i = 0; i < k; ++i)
            segments.push_back(Seg(0, 5 + 7 * i, 30, 8 + 7 * i));
        PathBuilder b;
        for (int round = 0; round < 2; ++round) { // the second on kept storage
            b.Begin(0, uint32_t(segments.size()));
            for (const BuildSegment& s : segments)
                b.InsertSegment(s);
            ASSERT_FALSE(b.Failed());
            CRandom random;
            random.Seed(uint32_t(k));
            CheckMap(b, 0, 0, 30, 100, &random, false);
            // Between the walls, between the last two bars: the walls' pieces bound it.
            const Trapezoid* t = b.Locate(15, 5 + 7 * (k - 1) - 1);
            ASSERT_TRUE(t && t->left && t->right);
            EXPECT_EQ(t->left->upper.x, 10);
            EXPECT_EQ(t->right->upper.x, 20);
            EXPECT_EQ(t->top.y, 6 + 7 * (k - 1)); // the last bar meets the left wall
        }
        EXPECT_EQ(log.Take(), "");
    }
}

TEST(PathBuildTest, PointsOnWallsAndLevelsLocateByTheStatedRules) {
    // A wall x = 50 through the square: a point on it goes to the left (cross <= 0).
    std::vector<BuildSegment> segments = Box(0, 0, 100, 100);
    segments.push_back(Seg(50, 0, 50, 100));
    const IPath::BuildSeed seeds[2] = {{25, 50, 0}, {75, 10, 0}};
    PathBuilder b;
    ASSERT_TRUE(b.Build(0, uint32_t(segments.size()), segments.data(), 0, nullptr, 2, seeds,
                        nullptr, nullptr));
    const Trapezoid* onWall = b.Locate(50, 30);
    ASSERT_TRUE(onWall);
    EXPECT_EQ(onWall->topRightX, 50);

    // A hexagon whose side corners share y = 50: the zero-height trapezoid between their
    // levels is cleaned up; the rest still tiles the hexagon.
    std::vector<BuildSegment> hexagon = {Seg(0, 0, -10, 50),    Seg(-10, 50, 0, 100),
                                         Seg(0, 100, 100, 100), Seg(100, 100, 110, 50),
                                         Seg(110, 50, 100, 0),  Seg(100, 0, 0, 0)};
    const IPath::BuildSeed seed = {50, 20, 0};
    PathBuilder h;
    ASSERT_TRUE(h.Build(0, uint32_t(hexagon.size()), hexagon.data(), 0, nullptr, 1, &seed, nullptr,
                        nullptr));
    double area = 0;
    for (const Trapezoid* t = h.GetFirstTrapezoid(); t; t = t->next) {
        EXPECT_NE(t->top.y, t->bottom.y);
        area += Area(t);
    }
    EXPECT_DOUBLE_EQ(area, 100 * 100 + 2 * (10 * 100 / 2));
    EXPECT_TRUE(h.Locate(-5, 50.5));
    EXPECT_TRUE(h.Locate(105, 49.5));

    // A sliver under a level's Y node: the lower end of a wall A and the upper end of a
    // wall B share y = 50, each within the thin-edge distance of a side wall, so the
    // zero-height trapezoid between their levels has one neighbour each way. A point on
    // the level above B (x greater) goes to what lies below the sliver.
    std::vector<BuildSegment> levels = Box(0, -50, 200, 150);
    levels.push_back(Seg(20, 140, 20, -40));
    levels.push_back(Seg(199.995, 120, 199.995, 50));
    levels.push_back(Seg(20.005, 50, 60, 0));
    PathBuilder y;
    ASSERT_TRUE(
        y.Build(0, uint32_t(levels.size()), levels.data(), 0, nullptr, 1, &seed, nullptr, nullptr));
    const Trapezoid* onLevel = y.Locate(100, 50);
    ASSERT_TRUE(onLevel);
    EXPECT_EQ(onLevel->top.y, 50);
    EXPECT_DOUBLE_EQ(onLevel->topLeftX, 20.005);
    // The same turned half a turn: the sliver under the below child, the point goes above.
    for (BuildSegment& s : levels)
        s = Seg(200 - s.upper.x, 100 - s.upper.y, 200 - s.lower.x, 100 - s.lower.y);
    PathBuilder turned;
    ASSERT_TRUE(turned.Build(0, uint32_t(levels.size()), levels.data(), 0, nullptr, 1, &seed,
                             nullptr, nullptr));
    onLevel = turned.Locate(100, 50);
    ASSERT_TRUE(onLevel);
    EXPECT_EQ(onLevel->bottom.y, 50);
    EXPECT_DOUBLE_EQ(onLevel->bottomRightX, 179.995);
}

// Everything a plane hands on, with trapezoids and links by id: equal dumps, equal planes.
std::string Dump(const PathBuilder& b, double x0, double y0, double x1, double y1) {
    std::string out = b.Failed() ? "failed\n" : "";
    char line[512];
    auto id = [](const Trapezoid* t) { return t ? int(t->id) : -1; };
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next) {
        std::snprintf(line, sizeof(line), "t%d %a %a %a %a %a %a %a %a %d %d %d %d %d %d %u\n",
                      id(t), t->top.x, t->top.y, t->topLeftX, t->topRightX, t->bottom.x,
                      t->bottom.y, t->bottomLeftX, t->bottomRightX, id(t->above[0]),
                      id(t->above[1]), id(t->below[0]), id(t->below[1]), t->portalLeft,
                      t->portalRight, t->sink->id);
        out += line;
    }
    for (const IPath::CVertex* v : b.GetVertices()) {
        std::snprintf(line, sizeof(line), "v%u %a %a\n", v->outputIndex, v->x, v->y);
        out += line;
    }
    for (const auto& p : b.GetPortals()) {
        std::snprintf(line, sizeof(line), "p%u %u %u %u %u %u %u\n", p.portalId, p.flags,
                      p.otherPlane, p.trapezoidList[0].count, p.trapezoidList[0].firstIndex,
                      p.trapezoidList[1].count, p.trapezoidList[1].firstIndex);
        out += line;
    }
    for (const Trapezoid* t : b.GetPortalTrapezoids())
        out += "l" + std::to_string(id(t)) + "\n";
    for (double y = y0; y <= y1; y += (y1 - y0) / 16)
        for (double x = x0; x <= x1; x += (x1 - x0) / 16)
            out += std::to_string(id(b.Locate(x, y))) + " ";
    return out;
}

TEST(PathBuildTest, OneBuilderBuildsEachPlaneAsAFreshOneWould) {
    // Planes of every ending (built, pieces exhausted mid-insertion, dual-sided portal,
    // no seed) through one builder, large before small so that storage is reused.
    auto walls = [](uint32_t seed, int count) {
        CRandom random;
        random.Seed(seed);
        std::vector<BuildSegment> segments = Box(0, 0, 1000, 1000);
        for (int i = 0; i < count; ++i) {
            double cx = 20 + 960 * random.GetFloat(), cy = 20 + 960 * random.GetFloat();
            auto c = [&](double v) {
                return std::floor((v + (random.GetFloat() - 0.5f) * 80) / 20) * 20;
            };
            segments.push_back(Seg(c(cx), c(cy), c(cx), c(cy)));
        }
        return segments;
    };
    std::vector<BuildSegment> big = walls(3, 400), small = walls(4, 40),
                              bars = {Seg(10, 0, 10, 100), Seg(20, 0, 20, 100)};
    for (int i = 0; i < 3; ++i)
        bars.push_back(Seg(0, 10 + 10 * i, 30, 15 + 10 * i));
    std::vector<BuildSegment> gate = Box(0, 0, 100, 100);
    gate.push_back(Seg(50, 100, 50, 0, 0));
    const IPath::BuildPortalInput dual = {0, 3, 9, 1};
    const IPath::BuildSeed seeds[] = {{500, 500, 0}, {25, 50, 0}, {75, 50, 0}, {5, 995, 0}};
    const struct {
        const std::vector<BuildSegment>* segments;
        uint32_t portalCount, seedCount;
        const IPath::BuildSeed* seeds;
    } planes[] = {{&big, 0, 1, &seeds[0]},  {&bars, 0, 1, &seeds[1]}, {&small, 0, 2, &seeds[2]},
                  {&gate, 1, 2, &seeds[1]}, {&big, 0, 0, nullptr},    {&small, 0, 1, &seeds[3]},
                  {&big, 0, 1, &seeds[0]}};
    CLogCapture log;
    PathBuilder reused;
    for (const auto& plane : planes) {
        SCOPED_TRACE(&plane - planes);
        const std::vector<BuildSegment>& s = *plane.segments;
        PathBuilder fresh;
        bool ok = fresh.Build(0, uint32_t(s.size()), s.data(), plane.portalCount, &dual,
                              plane.seedCount, plane.seeds, nullptr, nullptr);
        EXPECT_EQ(reused.Build(0, uint32_t(s.size()), s.data(), plane.portalCount, &dual,
                               plane.seedCount, plane.seeds, nullptr, nullptr),
                  ok);
        EXPECT_EQ(Dump(reused, -10, -10, 1010, 1010), Dump(fresh, -10, -10, 1010, 1010));
    }
    log.Take();
}

TEST(PathBuildTest, AnUpperEndWithin001BelowALevelAndRightOfItsVertexClimbsOverIt) {
    // A's upper end (50, 60) makes the level 60 across the room. B's upper end
    // (70, 59.995) lies 0.005 below it: within 0.01 the walk orders by x, so (50, 60) is
    // below it, and the climb from the trapezoid under the level (right of A) moves into
    // the one above, whose bottom point (50, 60) is below the upper end; that one is cut
    // at (70, 59.995), its lower half turned over (top (70, 59.995), bottom (50, 60)),
    // and B's left piece of it stays so. Ordered by y alone the cut would fall under the
    // level, top (50, 60), bottom (70, 59.995).
    std::vector<BuildSegment> segments = Box(0, 0, 100, 100);
    segments.push_back(Seg(50, 60, 50, 40));
    segments.push_back(Seg(70, 59.995, 70, 30));
    const IPath::BuildSeed seed = {10, 10, 0};
    PathBuilder b;
    ASSERT_TRUE(b.Build(0, uint32_t(segments.size()), segments.data(), 0, nullptr, 1, &seed,
                        nullptr, nullptr));
    uint32_t over = 0, under = 0;
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next) {
        if (t->top.x == 70 && t->top.y == 59.995 && t->bottom.x == 50 && t->bottom.y == 60) {
            ++over;
            EXPECT_EQ(t->left->upper.x, 0);  // the room's left wall
            EXPECT_EQ(t->right->upper.x, 70); // B
        }
        under += t->top.x == 50 && t->top.y == 60 && t->bottom.x == 70 && t->bottom.y == 59.995;
    }
    EXPECT_EQ(over, 1u);
    EXPECT_EQ(under, 0u);
}

} // namespace

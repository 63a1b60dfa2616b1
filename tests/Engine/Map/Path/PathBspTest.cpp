#include "Engine/Map/Path/PathBsp.h"
#include "PathBuildTestUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using pathbuildtest::Seg;
using Params = std::vector<std::pair<double, uint32_t>>;

Params Insert(PathBsp& bsp, const IPath::BuildSegment& s, bool* stored = nullptr,
              IPath::BuildSegment* trimmed = nullptr) {
    TArray<IPath::SplitParam> params;
    params.Add({-7, 7}); // the caller's earlier entries stay
    IPath::BuildSegment t;
    bool ok = bsp.Insert(s, &t, &params);
    if (stored)
        *stored = ok;
    if (trimmed)
        *trimmed = t;
    EXPECT_EQ(params[0].t, -7);
    Params out;
    for (uint32_t i = 1; i < params.Count(); ++i)
        out.push_back({params[i].t, params[i].newVertex});
    return out;
}

TEST(PathBspTest, SplitParametersOfMeetingSegments) {
    struct Case {
        const char* name;
        std::vector<IPath::BuildSegment> earlier;
        IPath::BuildSegment segment;
        Params expected;
    };
    const Case cases[] = {
        {"first segment", {}, Seg(0, 0, 0, 10), {{0, 1}, {1, 1}}},
        {"proper crossing", {Seg(-5, 5, 5, 5)}, Seg(0, 10, 0, 0), {{0, 1}, {0.5, 1}, {1, 1}}},
        {"starts on an end", {Seg(0, 10, 5, 20)}, Seg(0, 10, 0, 0), {{0, 0}, {1, 1}}},
        {"ends on an end", {Seg(0, 0, 5, -20)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 0}}},
        {"starts inside another", {Seg(-5, 10, 5, 10)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        {"touches an end inside", {Seg(0, 5, 5, 5)}, Seg(0, 10, 0, 0), {{0, 1}, {0.5, 0}, {1, 1}}},
        {"line crossed beyond the segment", {Seg(10, 5, 20, 5)}, Seg(0, 10, 0, 0),
         {{0, 1}, {1, 1}}},
        {"parallel apart", {Seg(1, 0, 1, 10)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        // Shares [0.5, 1] with the earlier one: the end of the overlap, flag 0.
        {"half overlap", {Seg(0, 5, 0, -5)}, Seg(0, 10, 0, 0), {{0, 1}, {0.5, 0}}},
        // A crossing inside the shared stretch is dropped.
        {"crossing inside the overlap", {Seg(0, 5, 0, -5), Seg(-1, 2, 1, 2)}, Seg(0, 10, 0, 0),
         {{0, 1}, {0.5, 0}}},
        {"collinear touching end to end", {Seg(0, 0, 0, -5)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 0}}},
        {"horizontal crossing", {Seg(5, 0, 5, 10)}, Seg(0, 5, 10, 5), {{0, 1}, {0.5, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathBsp bsp(0);
        for (const IPath::BuildSegment& e : c.earlier)
            Insert(bsp, e);
        EXPECT_EQ(Insert(bsp, c.segment), c.expected);
    }
}

TEST(PathBspTest, SegmentOnALongerOneAddsNothingAndIsNotStored) {
    PathBsp bsp(3);
    EXPECT_EQ(bsp.GetPlane(), 3u);
    Insert(bsp, Seg(0, 0, 0, 10));
    bool stored = true;
    EXPECT_EQ(Insert(bsp, Seg(0, 2, 0, 8), &stored), Params{});
    EXPECT_FALSE(stored);
    // Identical twice: the same.
    EXPECT_EQ(Insert(bsp, Seg(0, 0, 0, 10), &stored), Params{});
    EXPECT_FALSE(stored);
    // Had the inner one been stored, this crossing would see two segments at y = 5.
    EXPECT_EQ(Insert(bsp, Seg(-1, 5, 1, 5), &stored), (Params{{0, 1}, {0.5, 1}, {1, 1}}));
    EXPECT_TRUE(stored);
}

TEST(PathBspTest, OverlapTrimsTheStoredSegment) {
    PathBsp bsp(0);
    Insert(bsp, Seg(0, 0, 0, 10));
    IPath::BuildSegment trimmed;
    bool stored = false;
    // Runs from y = 15 down to y = 5; only [15, 10] is new.
    EXPECT_EQ(Insert(bsp, Seg(0, 15, 0, 5), &stored, &trimmed), (Params{{0, 1}, {0.5, 0}}));
    EXPECT_TRUE(stored);
    EXPECT_EQ(trimmed.upper.y, 15);
    EXPECT_EQ(trimmed.lower.y, 10);
    EXPECT_EQ(trimmed.vector.y, -5);
    // Both ends on earlier segments, the middle new: the ends of the shared stretches
    // stay (only parameters strictly inside one go) and the stored segment is whole.
    PathBsp two(0);
    Insert(two, Seg(0, 0, 0, 4));
    Insert(two, Seg(0, 6, 0, 10));
    EXPECT_EQ(Insert(two, Seg(0, 10, 0, 0), &stored, &trimmed),
              (Params{{0, 0}, {0.4, 0}, {0.6, 0}, {1, 0}}));
    EXPECT_EQ(two.GetRanges().Count(), 2u);
    EXPECT_EQ(trimmed.upper.y, 10);
    EXPECT_EQ(trimmed.lower.y, 0);
    EXPECT_EQ(Insert(two, Seg(0, 10, 0, 0), &stored), Params{});
    EXPECT_FALSE(stored);
    EXPECT_EQ(two.GetRanges().Count(), 1u);
    EXPECT_EQ(two.GetRanges()[0].start, 0);
    EXPECT_EQ(two.GetRanges()[0].end, 1);
}

TEST(PathBspTest, EveryCrossingIsFoundAmongManySegments) {
    // A comb of vertical teeth and then horizontal bars: every bar meets every tooth,
    // whatever side of the partition's lines the teeth put it on.
    PathBsp bsp(0);
    for (int i = 0; i < 20; ++i)
        Insert(bsp, Seg(i * 10 + 5, 0, i * 10 + 5, 100));
    for (int j = 0; j < 10; ++j) {
        Params p = Insert(bsp, Seg(0, j * 10 + 3, 200, j * 10 + 3));
        ASSERT_EQ(p.size(), 22u);
        for (int i = 0; i < 20; ++i) {
            EXPECT_NEAR(p[i + 1].first, 1 - (195 - i * 10) / 200.0, 1e-12);
            EXPECT_EQ(p[i + 1].second, 1u);
        }
    }
}

} // namespace

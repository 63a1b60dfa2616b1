/*
 * Checks GrCullBuildGrid, which turns the current view frustum into a span of grid cells for each
 * row and into overall bounds. A test sets the view through the transforms, takes the frustum's
 * five points, and works out the expected span of each row by brute force from their x and y. The
 * other test covers calls without rows or without bounds, rows outside the frustum, and arguments
 * that end the program.
 */
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

class GrCullTest : public GrTest {
protected:
    // The transforms are global state, so they are reset on the way in and again on the way out,
    // and no view leaks between tests.
    void SetUp() override {
        GrTest::SetUp();
        IGrTransformReset();
        m_devices = std::make_unique<CGrTestDevices>(1);
    }
    void TearDown() override {
        m_devices.reset();
        IGrTransformReset();
        GrTest::TearDown();
    }
    // The reset comes first so that views set in a loop do not build on one another. The
    // projection and the view matrix together determine the current frustum that the grid is built
    // from.
    void View(const Coord3f& eye, const Coord3f& target, const Coord3f& up, float fov, float farDist) {
        IGrTransformReset();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, farDist, 1.5f, GR_PERSPECTIVE_VERTICAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }
    std::unique_ptr<CGrTestDevices> m_devices;
};

struct CullTestP {
    double x, y;
};

// The x-range of the convex hull of the projected points within y0..y1, or false.
bool CullTestBandRange(const Coord3f* points, double y0, double y1, double* lo, double* hi) {
    std::vector<CullTestP> p;
    for (int i = 0; i < 5; ++i)
        p.push_back({points[i].x, points[i].y});
    // Every segment between two points: the hull's extent in a band is reached on
    // segments of the hull, and inner segments never reach past it.
    bool any = false;
    // The first value replaces whatever lo and hi held, so callers need not initialise them. When
    // no point or crossing is found they are left untouched and must not be read.
    auto take = [&](double x) {
        *lo = any ? std::min(*lo, x) : x;
        *hi = any ? std::max(*hi, x) : x;
        any = true;
    };
    for (const CullTestP& a : p)
        if (a.y >= y0 && a.y <= y1)
            take(a.x);
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = i + 1; j < p.size(); ++j)
            for (double y : {y0, y1}) {
                const CullTestP &a = p[i], &b = p[j];
                // A negative product means the ends lie strictly on opposite sides of y, so the
                // divisor cannot be zero. Ends lying on the line were taken by the loop above.
                // From (0, 0) to (10, 10) with y = 5: -5 * 5 < 0, and x = 0 + 10 * 5 / 10 = 5.
                if ((a.y - y) * (b.y - y) < 0)
                    take(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
            }
    return any;
}

TEST_F(GrCullTest, RowSpansCoverTheProjectedFrustum) {
    struct Case {
        Coord3f eye, target, up;
    } cases[] = {
        {{0, 0, 10}, {100, 0, 10}, {0, 0, 1}},    // level: two vertical side faces
        {{5, 5, 50}, {60, 40, 0}, {0, 0, 1}},     // looking down at an angle
        {{0, 0, 200}, {0, 1, 0}, {0, 1, 0}},      // straight down
        {{-30, 20, 5}, {-90, 80, 40}, {0, 0, 1}}, // looking up
    };
    // The steps differ, so mixing up the two axes would show.
    const Coord2f step = {7, 5};
    for (const Case& c : cases) {
        View(c.eye, c.target, c.up, 1.0f, 150);
        const Coord3f* points;
        const Plane4f* planes;
        GrFrustumGetPlanes(GrFrustumGetCurrent(), &planes, &points);
        const int range[2] = {-40, 40};
        // One entry for each row from -40 to 39. The -99 filler exposes a row outside the bounds
        // that was never written.
        std::vector<GrCullRowSpan> rows(80, GrCullRowSpan{-99, -99});
        int bounds[4];
        GrCullBuildGrid(&step, range, rows.data(), bounds);
        double minY = 1e9, maxY = -1e9;
        for (int i = 0; i < 5; ++i)
            minY = std::min(minY, double(points[i].y)), maxY = std::max(maxY, double(points[i].y));
        // The bounds are min x, min y, max x, max y in cells, and the maximum is one past the last
        // row.
        EXPECT_EQ(bounds[1], int(std::floor(minY / step.y)));
        EXPECT_EQ(bounds[3], int(std::ceil(maxY / step.y)));
        for (int row = range[0]; row < range[1]; ++row) {
            const GrCullRowSpan& span = rows[row - range[0]];
            double lo, hi;
            if (row < bounds[1] || row >= bounds[3]) {
                // Rows the frustum does not touch must be written as an empty span, not skipped.
                EXPECT_EQ(span.first, 0) << row;
                EXPECT_EQ(span.last, 0) << row;
                continue;
            }
            if (!CullTestBandRange(points, row * step.y, (row + 1) * step.y, &lo, &hi))
                continue;
            // Whole cells around the band's reach (the lines are normalised through a
            // table inverse square root: allow a hair at cell borders).
            EXPECT_LE(span.first, int(std::floor(lo / step.x + 1e-3))) << row << " " << c.eye.x;
            // The span runs from first up to, but not including, last. With step 7, a reach of
            // 13.2 to 30 gives floor(1.89) = 1 and ceil(4.29) = 5, so cells 1 to 4.
            EXPECT_GE(span.first, int(std::floor(lo / step.x - 1e-3))) << row << " " << c.eye.x;
            EXPECT_GE(span.last, int(std::ceil(hi / step.x - 1e-3))) << row << " " << c.eye.x;
            EXPECT_LE(span.last, int(std::ceil(hi / step.x + 1e-3))) << row << " " << c.eye.x;
        }
    }
}

TEST_F(GrCullTest, BoundsOnlyAndEmptyRanges) {
    View({0, 0, 10}, {100, 0, 10}, {0, 0, 1}, 1.0f, 150);
    const Coord2f step = {10, 10};
    const int empty[2] = {3, 3};
    int bounds[4] = {};
    // An empty row range is the one case where the row pointer may be null.
    GrCullBuildGrid(&step, empty, nullptr, bounds);
    EXPECT_EQ(bounds[0], 0);
    // The eye is at x = 0 and looks along x for 150 units: 150 / 10 = 15 cells. The view is
    // symmetric about y = 0, hence the mirrored y bounds.
    EXPECT_EQ(bounds[2], 15);
    EXPECT_EQ(bounds[1], -bounds[3]);

    // Rows wholly below the first row: only {0, 0}.
    const int below[2] = {-100, -90};
    std::vector<GrCullRowSpan> rows(10, GrCullRowSpan{5, 5});
    // These rows cover y from -1000 to -900, far outside a view 150 deep. The bounds may be null
    // because rows are given.
    GrCullBuildGrid(&step, below, rows.data(), nullptr);
    for (const GrCullRowSpan& r : rows)
        EXPECT_TRUE(r.first == 0 && r.last == 0);

    const Coord2f zero = {0, 10};
    EXPECT_EXIT(GrCullBuildGrid(&zero, empty, nullptr, bounds), testing::ExitedWithCode(1),
                testing::HasSubstr("gridStep.x > 0"));
    EXPECT_EXIT(GrCullBuildGrid(&step, empty, nullptr, nullptr), testing::ExitedWithCode(1),
                testing::HasSubstr("horzLineData || overallBounds"));
    EXPECT_EXIT(GrCullBuildGrid(&step, below, nullptr, bounds), testing::ExitedWithCode(1),
                testing::HasSubstr("horzLineData || (horzLineRange.min == horzLineRange.max)"));
}

} // namespace

// The plane builder's regions against CGAL's exact arrangement of the same segments:
// two points lie in one face of the arrangement exactly when the builder's trapezoids
// holding them are joined through neighbour links. Host only (CGAL over GMP/MPFR).
#ifndef _WIN32

#include "Engine/Map/Path/PathBuild.h"
#include "PathBuildTestUtil.h"

#include "Base/Rtl/Random.h"
#include "support/LogCapture.h"

#define CGAL_NDEBUG 1
#include <CGAL/Arr_naive_point_location.h>
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using IPath::BuildSegment;
using IPath::IBuild::Trapezoid;
using pathbuildtest::Seg;

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;

double DistanceSq(const BuildSegment& s, double x, double y) {
    double px = x - s.upper.x, py = y - s.upper.y;
    double len = s.vector.x * s.vector.x + s.vector.y * s.vector.y;
    double t = len > 0 ? (px * s.vector.x + py * s.vector.y) / len : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double dx = px - t * s.vector.x, dy = py - t * s.vector.y;
    return dx * dx + dy * dy;
}

// Component numbers of the builder's trapezoids through their neighbour links.
std::map<const Trapezoid*, int> Components(const PathBuilder& b) {
    std::map<const Trapezoid*, int> id;
    int next = 0;
    for (const Trapezoid* t = b.GetFirstTrapezoid(); t; t = t->next) {
        if (id.count(t))
            continue;
        std::vector<const Trapezoid*> stack = {t};
        id[t] = next;
        while (!stack.empty()) {
            const Trapezoid* c = stack.back();
            stack.pop_back();
            for (const Trapezoid* n : {c->above[0], c->above[1], c->below[0], c->below[1]}) {
                if (n && !id.count(n)) {
                    id[n] = next;
                    stack.push_back(n);
                }
            }
        }
        ++next;
    }
    return id;
}

// Walls in general position only (the odd seeds; the even ones were on a 100-unit
// lattice): where three or more walls cross in one point, each computes the crossing
// from its own parameter, the points lie rounding errors apart and the build's 0.01 walk
// takes them as the servers do, not as an exact arrangement would (lattice seeds 8, 12
// and 36 join faces).
TEST(PathBuildCgalTest, RegionsMatchTheExactArrangement) {
    for (uint32_t seed = 1; seed <= 40; seed += 2) {
        SCOPED_TRACE(seed);
        CRandom random;
        random.Seed(seed);
        auto coord = [&]() { return 1000 * double(random.GetFloat()); };
        std::vector<BuildSegment> segments = {Seg(-10, -10, 1010, -10), Seg(1010, -10, 1010, 1010),
                                              Seg(1010, 1010, -10, 1010), Seg(-10, 1010, -10, -10)};
        for (int i = 0; i < 30; ++i) {
            double ax = coord(), ay = coord(), bx = coord(), by = coord();
            if (ax == bx && ay == by)
                continue;
            segments.push_back(Seg(ax, ay, bx, by));
        }

        CLogCapture log;
        PathBuilder b;
        b.Begin(0, uint32_t(segments.size()) * 40);
        Arrangement arr;
        std::vector<Traits::X_monotone_curve_2> curves;
        for (const BuildSegment& s : segments) {
            b.InsertSegment(s);
            curves.push_back(Traits::X_monotone_curve_2(Kernel::Point_2(s.upper.x, s.upper.y),
                                                        Kernel::Point_2(s.lower.x, s.lower.y)));
        }
        ASSERT_FALSE(b.Failed()) << log.Take();
        CGAL::insert(arr, curves.begin(), curves.end());
        CGAL::Arr_naive_point_location<Arrangement> locator(arr);
        std::map<const Trapezoid*, int> component = Components(b);

        std::vector<std::pair<int, const void*>> samples; // ours, CGAL's face
        for (int i = 0; i < 300; ++i) {
            double x = 1000 * double(random.GetFloat()), y = 1000 * double(random.GetFloat());
            bool nearWall = false;
            for (const BuildSegment& s : segments)
                nearWall |= DistanceSq(s, x, y) < 1e-4;
            if (nearWall)
                continue;
            auto where = locator.locate(Kernel::Point_2(x, y));
            const Arrangement::Face_const_handle* face =
                boost::get<Arrangement::Face_const_handle>(&where);
            if (!face)
                continue;
            const Trapezoid* t = b.Locate(x, y);
            ASSERT_TRUE(t) << x << ", " << y;
            samples.push_back({component.at(t), &**face});
        }
        ASSERT_GT(samples.size(), 200u);
        for (size_t i = 0; i < samples.size(); ++i) {
            for (size_t j = i + 1; j < samples.size(); ++j) {
                ASSERT_EQ(samples[i].first == samples[j].first,
                          samples[i].second == samples[j].second)
                    << i << " " << j;
            }
        }
    }
}

} // namespace

#endif

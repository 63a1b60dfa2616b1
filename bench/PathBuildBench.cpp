// bench-libs: Map Base
// bench-pkgs: gmp mpfr
// Building a path plane's trapezoidal map against CGAL's trapezoidal RIC point location
// (libcgal-dev, header-only over GMP/MPFR) built over the same segments. The segments
// are short walls, one in each cell of a square grid (so none cross), inside a box, in
// a shuffled order as the ground's segments arrive. Ours: the segment partition plus
// the trapezoid map and its DAG. CGAL: the arrangement of the walls (inserted as known
// not to cross) plus the point location's construction, and that construction alone.
#include "BenchUtil.h"
#include "Engine/Map/Path/PathBuild.h"
#include "PathCgalPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits = CGAL::Arr_non_caching_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

IPath::BuildSegment Seg(double ax, double ay, double bx, double by) {
    IPath::BuildSegment s = {};
    bool bUpper = by > ay || (by == ay && bx >= ax);
    s.upper = bUpper ? IPath::BuildVec{bx, by} : IPath::BuildVec{ax, ay};
    s.lower = bUpper ? IPath::BuildVec{ax, ay} : IPath::BuildVec{bx, by};
    s.vector = {s.lower.x - s.upper.x, s.lower.y - s.upper.y};
    s.portal = -1;
    return s;
}

std::vector<IPath::BuildSegment> MakeWalls(uint32_t count, std::mt19937* rng) {
    uint32_t side = 1;
    while (side * side < count)
        ++side;
    const double cell = 100;
    std::uniform_real_distribution<double> in(5, 95);
    std::vector<IPath::BuildSegment> walls;
    for (uint32_t i = 0; i < count; ++i) {
        double x = cell * (i % side), y = cell * (i / side);
        double ax = x + in(*rng), ay = y + in(*rng), bx = x + in(*rng), by = y + in(*rng);
        if (ax == bx && ay == by)
            bx += 1;
        walls.push_back(Seg(ax, ay, bx, by));
    }
    std::shuffle(walls.begin(), walls.end(), *rng);
    double extent = cell * side;
    std::vector<IPath::BuildSegment> all = {Seg(-1, -1, extent + 1, -1),
                                            Seg(extent + 1, -1, extent + 1, extent + 1),
                                            Seg(extent + 1, extent + 1, -1, extent + 1),
                                            Seg(-1, extent + 1, -1, -1)};
    all.insert(all.end(), walls.begin(), walls.end());
    return all;
}

} // namespace

int main(int argc, char** argv) {
    struct Result {
        std::string name;
        double ours, cgal, pl;
    };
    std::vector<Result> results;
    std::mt19937 rng(1234);
    // Sizes may be given on the command line.
    std::vector<uint32_t> sizes = {1000u, 10000u, 100000u};
    if (bench::Short())
        sizes = {1000u};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    }
    for (uint32_t n : sizes) {
        std::vector<IPath::BuildSegment> segments = MakeWalls(n, &rng);
        std::vector<Traits::X_monotone_curve_2> curves;
        for (const IPath::BuildSegment& s : segments)
            curves.push_back(Traits::X_monotone_curve_2(Kernel::Point_2(s.upper.x, s.upper.y),
                                                        Kernel::Point_2(s.lower.x, s.lower.y)));
        uint32_t ours = 0;
        // One builder for every plane, as a bloat builds its planes one after another.
        PathBuilder b;
        double oursSeconds = bench::BestSeconds([&] {
            b.Begin(0, uint32_t(segments.size()));
            for (const IPath::BuildSegment& s : segments)
                b.InsertSegment(s);
            ours = b.GetTrapezoidCount();
            bench::Keep(ours);
            if (b.Failed())
                std::printf("our build failed\n");
        });
        size_t faces = 0;
        double cgalSeconds = bench::BestSeconds([&] {
            Arrangement arr;
            CGAL::insert_non_intersecting_curves(arr, curves.begin(), curves.end());
            PointLocation pl(arr);
            faces = arr.number_of_faces();
            bench::Keep(faces);
        });
        Arrangement arr;
        CGAL::insert_non_intersecting_curves(arr, curves.begin(), curves.end());
        double plSeconds = bench::BestSeconds([&] {
            PointLocation pl(arr);
            bench::Keep(pl);
        });
        char name[64];
        std::snprintf(name, sizeof(name), "%u walls (%u trapezoids)", n, ours);
        results.push_back({name, 1 / oursSeconds, 1 / cgalSeconds, 1 / plSeconds});
    }
    {
        bench::Table table("Path plane build: trapezoid map of N shuffled walls (builds/s), "
                           "CGAL: arrangement + point location",
                           "/s", "CGAL");
        for (const Result& r : results)
            table.Row(r.name, r.ours, r.cgal);
    }
    bench::Table alone("Path plane build against CGAL's point-location construction alone "
                       "(arrangement built beforehand, builds/s)",
                       "/s", "CGAL");
    for (const Result& r : results)
        alone.Row(r.name, r.ours, r.pl);
    return 0;
}

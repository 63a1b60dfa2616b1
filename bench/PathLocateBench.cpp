// bench-libs: Map Base
// bench-pkgs: gmp mpfr
// Point location on a path plane (the search DAG walk) against CGAL's trapezoidal RIC
// point location (libcgal-dev, header-only over GMP/MPFR) on the same segments: K
// horizontal strips, each cut by C slanted walls into C + 1 trapezoids. Ours walks a
// DAG of Y nodes over the strips and X nodes over the walls; CGAL builds its own
// trapezoidal map over the same walls, strip lines and box sides. Both locate the same
// random points; a check pass compares the cells found.
#include "../tests/Engine/Map/Path/PathTestPlanes.h"
#include "BenchUtil.h"
#include "Engine/Map/Path/PathApi.h"
#include "PathCgalPeer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits = CGAL::Arr_non_caching_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;
using CgalPoint = Traits::Point_2;
using CgalSegment = Traits::X_monotone_curve_2;

constexpr float kStripHeight = 100.0f;
constexpr float kWidth = 10000.0f;

struct Plane {
    uint32_t strips, walls;
    // Wall w of strip k runs from (bottom[k][w], y_k) to (top[k][w], y_k+1).
    std::vector<std::vector<float>> bottom, top;
};

Plane MakePlane(uint32_t strips, uint32_t walls, std::mt19937* rng) {
    Plane p{strips, walls, {}, {}};
    std::uniform_real_distribution<float> jitter(0.1f, 0.9f);
    float step = kWidth / float(walls + 1);
    for (uint32_t k = 0; k < strips; ++k) {
        std::vector<float> b, t;
        for (uint32_t w = 0; w < walls; ++w) {
            // Strictly increasing in both rows, so the walls never cross.
            b.push_back(step * (float(w + 1) + jitter(*rng) - 0.5f));
            t.push_back(step * (float(w + 1) + jitter(*rng) - 0.5f));
        }
        p.bottom.push_back(b);
        p.top.push_back(t);
    }
    return p;
}

float StripY(uint32_t k) {
    return float(k) * kStripHeight;
}

// Cells [lo, hi] of strip k; a sink per cell, X nodes over the walls between.
uint32_t BuildWalls(const Plane& p, uint32_t k, uint32_t lo, uint32_t hi, pathtest::Plane* out) {
    if (lo == hi)
        return pathtest::kSink + k * (p.walls + 1) + lo;
    uint32_t m = (lo + hi - 1) / 2;
    uint32_t index = uint32_t(out->xNodes.size());
    out->xNodes.push_back({});
    uint32_t v = uint32_t(out->vertices.size() / 2);
    out->vertices.insert(out->vertices.end(),
                         {p.bottom[k][m], StripY(k), p.top[k][m], StripY(k + 1)});
    uint32_t left = BuildWalls(p, k, lo, m, out);
    uint32_t right = BuildWalls(p, k, m + 1, hi, out);
    out->xNodes[index] = {v, v + 1, right, left};
    return index;
}

// Strips [lo, hi): Y nodes at the strip lines.
uint32_t BuildStrips(const Plane& p, uint32_t lo, uint32_t hi, pathtest::Plane* out) {
    if (hi - lo == 1)
        return BuildWalls(p, lo, 0, p.walls, out);
    uint32_t mid = (lo + hi) / 2;
    uint32_t index = uint32_t(out->yNodes.size());
    out->yNodes.push_back({});
    uint32_t v = uint32_t(out->vertices.size() / 2);
    out->vertices.insert(out->vertices.end(), {-1.0f, StripY(mid)});
    uint32_t above = BuildStrips(p, mid, hi, out);
    uint32_t below = BuildStrips(p, lo, mid, out);
    out->yNodes[index] = {v, above, below};
    return pathtest::kY + index;
}

PathState* ImportPlane(const Plane& p) {
    pathtest::File f;
    pathtest::Plane plane;
    for (uint32_t k = 0; k < p.strips; ++k) {
        for (uint32_t c = 0; c <= p.walls; ++c) {
            float bl = c ? p.bottom[k][c - 1] : 0, br = c < p.walls ? p.bottom[k][c] : kWidth;
            float tl = c ? p.top[k][c - 1] : 0, tr = c < p.walls ? p.top[k][c] : kWidth;
            plane.traps.push_back({pathtest::kNone, pathtest::kNone, pathtest::kNone,
                                   pathtest::kNone, 0xFFFF, 0xFFFF, StripY(k + 1), StripY(k), tl,
                                   tr, bl, br});
            plane.sinks.push_back(uint32_t(plane.sinks.size()));
        }
    }
    plane.rootType = 1;
    BuildStrips(p, 0, p.strips, &plane);
    f.planes = {plane};
    std::vector<uint8_t> bytes = pathtest::Write(f);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    return PathImport(guid, bytes.data(), uint32_t(bytes.size()), &progress);
}

// The same walls plus the strip lines and box sides, split at every endpoint so that
// no two segments cross: each cell of ours is one bounded face.
void BuildArrangement(const Plane& p, Arrangement* arr) {
    std::vector<CgalSegment> segments;
    for (uint32_t k = 0; k < p.strips; ++k) {
        for (uint32_t w = 0; w < p.walls; ++w)
            segments.push_back(CgalSegment(CgalPoint(p.bottom[k][w], StripY(k)),
                                           CgalPoint(p.top[k][w], StripY(k + 1))));
        segments.push_back(CgalSegment(CgalPoint(0, StripY(k)), CgalPoint(0, StripY(k + 1))));
        segments.push_back(
            CgalSegment(CgalPoint(kWidth, StripY(k)), CgalPoint(kWidth, StripY(k + 1))));
    }
    for (uint32_t k = 0; k <= p.strips; ++k) {
        std::vector<double> xs = {0.0, double(kWidth)};
        if (k < p.strips)
            xs.insert(xs.end(), p.bottom[k].begin(), p.bottom[k].end());
        if (k > 0)
            xs.insert(xs.end(), p.top[k - 1].begin(), p.top[k - 1].end());
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); ++i)
            segments.push_back(
                CgalSegment(CgalPoint(xs[i], StripY(k)), CgalPoint(xs[i + 1], StripY(k))));
    }
    CGAL::insert_non_intersecting_curves(*arr, segments.begin(), segments.end());
}

} // namespace

int main() {
    std::mt19937 rng(12345);
    bench::Table table("Path point location: queries per second", "Mq/s", "CGAL RIC");
    const uint32_t sizes[][2] = {{16, 15}, {64, 63}, {256, 255}};
    for (const auto& size : sizes) {
        if (bench::Short() && size[0] > 64)
            break;
        Plane plane = MakePlane(size[0], size[1], &rng);
        PathState* path = ImportPlane(plane);
        if (!path) {
            std::printf("import failed\n");
            return 1;
        }
        Arrangement arr;
        BuildArrangement(plane, &arr);
        PointLocation pl(arr);

        const uint32_t queries = bench::Size(1000000u, 20000u);
        std::vector<PathPoint> ours;
        std::vector<CgalPoint> theirs;
        std::uniform_real_distribution<float> ux(0.5f, kWidth - 0.5f);
        std::uniform_real_distribution<float> uy(0.5f, StripY(plane.strips) - 0.5f);
        for (uint32_t i = 0; i < queries; ++i) {
            float x = ux(rng), y = uy(rng);
            ours.push_back({x, y, 0, nullptr});
            theirs.push_back(CgalPoint(x, y));
        }

        // Check: each of our cells maps to one CGAL face, the same for every query.
        std::map<Arrangement::Face_const_handle, uint32_t> faceOf;
        uint32_t mismatches = 0, boundaryHits = 0;
        for (uint32_t i = 0; i < 20000; ++i) {
            const PathTrapezoid* t = PathFindTrapezoid(path, ours[i]);
            auto result = pl.locate(theirs[i]);
            const Arrangement::Face_const_handle* face =
                boost::get<Arrangement::Face_const_handle>(&result);
            if (!face) {
                ++boundaryHits;
                continue;
            }
            uint32_t id = t ? t->id : ~0u;
            auto [it, added] = faceOf.emplace(*face, id);
            if (!added && it->second != id)
                ++mismatches;
        }

        double oursSeconds = bench::BestSeconds([&] {
            uintptr_t sum = 0;
            for (const PathPoint& q : ours)
                sum += uintptr_t(PathFindTrapezoid(path, q));
            bench::Keep(sum);
        });
        double theirSeconds = bench::BestSeconds([&] {
            size_t sum = 0;
            for (const CgalPoint& q : theirs)
                sum += size_t(pl.locate(q).which());
            bench::Keep(sum);
        });
        char name[96];
        std::snprintf(name, sizeof(name), "%u trapezoids (%u walls)%s",
                      plane.strips * (plane.walls + 1), plane.strips * plane.walls,
                      mismatches ? " MISMATCH" : "");
        table.Row(name, queries / oursSeconds / 1e6, queries / theirSeconds / 1e6);
        if (mismatches || boundaryHits > 10)
            std::printf("  check: %u mismatches, %u boundary hits\n", mismatches, boundaryHits);
        PathDestroy(path);
    }
    return 0;
}

// clang-format off
// bench-libs: -Wl,--start-group Ui Chat Pref Composite Char Controls AgentView GameModules NetCli -Wl,--end-group
// clang-format on
// bench-pkgs: gdal
// The world map's faction frontier: the rebuild after a location changes faction (60
// control points, 25-unit cells) beside GDAL's GDALContourGenerate tracing the zero line
// of the same field values on the same grid (an in-memory raster band), and the field
// evaluation over that raster beside a brute-force evaluation of the falloff formula in
// double precision, whose output ours must match within float rounding. The map helpers
// reach the character client, whose preferences call back into the UI library: the
// libraries link as one group.
#include "BenchUtil.h"
#include "Kv/Ui/Game/Map/GmMapFrontier.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct FrontierBenchPoint {
    uint32_t mission;
    int32_t faction;
    Coord2f position;
};

// Locations on a jittered grid of `cols` x `rows` cells of 350 x 400 map pixels (the
// contested world's locations lie about 300 apart), each faction on its side of a wavy
// border. Integer positions, as the icon coordinates are.
std::vector<FrontierBenchPoint> FrontierBenchLayout(uint32_t cols, uint32_t rows) {
    std::vector<FrontierBenchPoint> points;
    uint32_t state = 2024;
    auto jitter = [&state] {
        state = state * 1664525 + 1013904223;
        return float(int32_t(state >> 23) % 241 - 120);
    };
    const float width = float(cols) * 350;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const float x = 1500 + float(c) * 350 + 175 + jitter();
            const float y = 2000 + float(r) * 400 + 200 + jitter();
            const float border = 1500 + width * 0.5f + 300 * std::sin(y / 500);
            points.push_back({1000 + r * cols + c, x < border ? 0 : 1, {x, -y}});
        }
    }
    return points;
}

// The field by the falloff formula, in double precision, beside the bound on what float
// arithmetic may differ from it.
struct FrontierBenchExact {
    double value, gradX, gradY, strength;
    double valueTol, gradTol, strengthTol;
};

// Float rounding: each weight or gradient term takes at most 8 roundings (difference,
// square, sum, root, product, sum, quotient, product), each sum over the points one
// more, and the final combination a few: 16 unit roundoffs of everything summed bound
// the float result's error. k = 0.05f and the precomputed slope are themselves within
// one rounding of 1/20 and w_s / 500.
constexpr double FRONTIER_BENCH_ULPS = 16.0 / (1 << 24);

FrontierBenchExact FrontierBenchEvaluate(const std::vector<FrontierBenchPoint>& points,
                                         int32_t faction, double px, double py) {
    const double k = 1.0 / 20, start = 500, end = 1000, bias = 0;
    const double ws = 1 / (k * start + 1);
    const double m = ws / (end - start);
    double wSame = 0, wOther = 0, gSameX = 0, gSameY = 0, gOtherX = 0, gOtherY = 0;
    double absSame = 0, absOther = 0; // sums of |gradient term|
    for (const FrontierBenchPoint& c : points) {
        const double dx = c.position.x - px, dy = c.position.y - py;
        const double d2 = dx * dx + dy * dy;
        if (!(d2 < end * end))
            continue;
        const double d = std::sqrt(d2);
        double w, g;
        if (d == 0) {
            w = 1, g = 0;
        } else if (d < start) {
            w = 1 / (k * d + 1);
            g = -k * w * w / d;
        } else {
            w = end * m - m * d;
            g = -m / d;
        }
        const double gx = g * dx, gy = g * dy;
        if (c.faction == faction) {
            wSame += w, gSameX += gx, gSameY += gy;
            absSame += std::fabs(gx) + std::fabs(gy);
        } else {
            wOther += w, gOtherX += gx, gOtherY += gy;
            absOther += std::fabs(gx) + std::fabs(gy);
        }
    }
    FrontierBenchExact e;
    e.value = (1 - 1 / (1 + wSame)) - (1 - 1 / (1 + wOther)) - bias;
    e.gradX = gSameX / (1 + wSame) - gOtherX / (1 + wOther);
    e.gradY = gSameY / (1 + wSame) - gOtherY / (1 + wOther);
    e.strength = wOther;
    e.valueTol = FRONTIER_BENCH_ULPS * (2 + wSame + wOther);
    e.gradTol = FRONTIER_BENCH_ULPS * (absSame / (1 + wSame) + absOther / (1 + wOther)) + 1e-12;
    e.strengthTol = FRONTIER_BENCH_ULPS * (1 + wOther);
    return e;
}

// The raster points in the order the trace visits them (row by row from the bottom).
template <class Fn>
void FrontierBenchForEachSample(const GmMapRasterBounds& b, float cell, Fn&& fn) {
    for (uint32_t i = 0; i < b.rows; ++i) {
        const float y = b.bottom + float(i + 1) * cell;
        for (uint32_t j = 0; j < b.columns; ++j)
            fn(i, j, Coord2f{b.left + float(j + 1) * cell, y});
    }
}

struct FrontierBenchLines {
    uint32_t chains = 0, points = 0;
    double length = 0;
    std::vector<Coord2f> at;
};

FrontierBenchLines FrontierBenchOurLines(const TArray<GmMapIntercept*>& hooks) {
    FrontierBenchLines l;
    for (GmMapIntercept* head : hooks) {
        ++l.chains;
        for (GmMapIntercept* n = head; n; n = n->next) {
            ++l.points;
            l.at.push_back({n->x, n->y});
            if (!n->next || n->next == head) {
                if (n->next)
                    l.length += std::hypot(double(head->x) - n->x, double(head->y) - n->y);
                break;
            }
            l.length += std::hypot(double(n->next->x) - n->x, double(n->next->y) - n->y);
        }
    }
    return l;
}

FrontierBenchLines FrontierBenchGdalLines(OGRLayerH layer) {
    FrontierBenchLines l;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        const int n = OGR_G_GetPointCount(g);
        ++l.chains;
        l.points += uint32_t(n);
        for (int i = 0; i < n; ++i)
            l.at.push_back({float(OGR_G_GetX(g, i)), float(OGR_G_GetY(g, i))});
        for (int i = 1; i < n; ++i)
            l.length += std::hypot(OGR_G_GetX(g, i) - OGR_G_GetX(g, i - 1),
                                   OGR_G_GetY(g, i) - OGR_G_GetY(g, i - 1));
        OGR_F_Destroy(f);
    }
    return l;
}

// The share of a's points that b has too: both interpolate the same edges' values.
double FrontierBenchShared(const FrontierBenchLines& a, const FrontierBenchLines& b) {
    uint32_t shared = 0;
    for (const Coord2f& p : a.at) {
        for (const Coord2f& q : b.at) {
            if (std::fabs(p.x - q.x) < 0.01f && std::fabs(p.y - q.y) < 0.01f) {
                ++shared;
                break;
            }
        }
    }
    return a.at.empty() ? 0 : double(shared) / double(a.at.size());
}

void FrontierBenchRow(const char* name, double oursMs, double peerMs) {
    std::printf("%-44s %10.3f %10.3f %7.2fx\n", name, oursMs, peerMs, peerMs / oursMs);
    std::fflush(stdout);
}

} // namespace

int main() {
    const std::vector<FrontierBenchPoint> points =
        bench::Short() ? FrontierBenchLayout(4, 3) : FrontierBenchLayout(10, 6);
    GmMapFrontier frontier;
    frontier.Init();
    for (const FrontierBenchPoint& p : points)
        frontier.SetControlPoint(p.mission, p.faction, p.position);
    GmMapRasterBounds bounds;
    if (!frontier.CalculateRasterBounds(&bounds) || !bounds.columns || !bounds.rows) {
        std::printf("no raster\n");
        return 1;
    }
    const float cell = GM_MAP_FRONTIER_CELL;
    const size_t samples = size_t(bounds.columns) * bounds.rows;

    // Field evaluation against the formula: every raster point, both factions.
    uint64_t checked = 0;
    double worstShare = 0; // largest |difference| / tolerance seen
    for (int32_t faction = 0; faction < 2; ++faction) {
        bool failed = false;
        FrontierBenchForEachSample(bounds, cell, [&](uint32_t, uint32_t, Coord2f p) {
            if (failed)
                return;
            const GmMapFrontierSample s = frontier.EvaluateField(faction, p);
            const FrontierBenchExact e = FrontierBenchEvaluate(points, faction, p.x, p.y);
            const double diffs[4][2] = {{s.value - e.value, e.valueTol},
                                        {s.gradient.x - e.gradX, e.gradTol},
                                        {s.gradient.y - e.gradY, e.gradTol},
                                        {s.strength - e.strength, e.strengthTol}};
            for (const auto& d : diffs) {
                const double share = std::fabs(d[0]) / d[1];
                worstShare = std::max(worstShare, share);
                if (!(share <= 1)) {
                    std::printf("field of faction %d at (%g, %g): %.9g against %.9g "
                                "(gradient %.9g, %.9g against %.9g, %.9g), beyond %.3g\n",
                                faction, p.x, p.y, s.value, e.value, s.gradient.x, s.gradient.y,
                                e.gradX, e.gradY, d[1]);
                    failed = true;
                    return;
                }
            }
            ++checked;
        });
        if (failed)
            return 1;
    }

    // The same field values on the same grid for GDAL: top row first, pixel centres on
    // the raster points.
    std::vector<float> raster(samples);
    FrontierBenchForEachSample(bounds, cell, [&](uint32_t i, uint32_t j, Coord2f p) {
        raster[size_t(bounds.rows - 1 - i) * bounds.columns + j] =
            frontier.EvaluateField(0, p).value;
    });
    GDALAllRegister();
    GDALDatasetH image = GDALCreate(GDALGetDriverByName("MEM"), "", int(bounds.columns),
                                    int(bounds.rows), 1, GDT_Float32, nullptr);
    double transform[6] = {bounds.left + cell * 0.5,
                           cell,
                           0,
                           bounds.bottom + (float(bounds.rows) + 0.5) * cell,
                           0,
                           -cell};
    GDALSetGeoTransform(image, transform);
    GDALRasterBandH band = GDALGetRasterBand(image, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, int(bounds.columns), int(bounds.rows), raster.data(),
                     int(bounds.columns), int(bounds.rows), GDT_Float32, 0, 0) != CE_None) {
        std::printf("GDAL raster not written\n");
        return 1;
    }
    OGRDataSourceH store = OGR_Dr_CreateDataSource(OGRGetDriverByName("Memory"), "", nullptr);
    double level = 0;
    // An exact 0 is no influence at all (outside every falloff): our trace crosses no edge
    // that ends there, and GDAL is told the same by taking 0 as no data. Otherwise it would
    // also trace the rim of the influence round the whole map.
    auto gdalContour = [&](bool keep) {
        OGRLayerH layer = OGR_DS_CreateLayer(store, "frontier", nullptr, wkbLineString, nullptr);
        const CPLErr err =
            GDALContourGenerate(band, 0, 0, 1, &level, 1, 0.0, layer, -1, -1, nullptr, nullptr);
        FrontierBenchLines lines;
        if (keep)
            lines = FrontierBenchGdalLines(layer);
        OGR_DS_DeleteLayer(store, 0);
        return err == CE_None ? lines : FrontierBenchLines{~0u, 0, 0, {}};
    };

    // The same line from both (its length, and nearly all of GDAL's points among ours) up to
    // its ends: chains may split differently at saddles, and GDAL carries a line on into
    // cells with one corner of no data, where ours stops (a few cells of a long line).
    TArray<GmMapIntercept*> hooks;
    frontier.TraceContours(0, bounds, &hooks);
    const FrontierBenchLines ours = FrontierBenchOurLines(hooks);
    frontier.FreeIntercepts();
    hooks.Clear();
    const FrontierBenchLines peer = gdalContour(true);
    std::printf("\nFrontier zero line on a %u x %u raster (%zu points of %zu control points): "
                "ours %u chains, %u points, length %.0f; GDAL %u lines, %u points, length %.0f, "
                "%.0f %% of its points among ours\n",
                bounds.columns, bounds.rows, samples, points.size(), ours.chains, ours.points,
                ours.length, peer.chains, peer.points, peer.length,
                100 * FrontierBenchShared(peer, ours));
    if (peer.chains == ~0u || !ours.points ||
        !(std::fabs(ours.length - peer.length) <= 0.05 * peer.length) ||
        FrontierBenchShared(peer, ours) < 0.9) {
        std::printf("the two zero lines differ\n");
        return 1;
    }

    // The rebuild after a faction change: the location nearest the border changes hands
    // (back and forth, so every run is a change) and both factions' ribbons are rebuilt.
    size_t flip = 0;
    double nearest = 1e30;
    for (size_t i = 0; i < points.size(); ++i) {
        const double v = std::fabs(frontier.EvaluateField(0, points[i].position).value);
        if (v < nearest)
            nearest = v, flip = i;
    }
    GmMapRibbonGeoset ribbons[2];
    int32_t flipped = points[flip].faction;
    uint32_t vertices = 0;
    const double rebuild = bench::BestCpuSeconds([&] {
        flipped ^= 1;
        frontier.SetControlPoint(points[flip].mission, flipped, points[flip].position);
        for (int32_t f = 0; f < 2; ++f) {
            if (!frontier.BuildFactionGeoset(f, &ribbons[f]))
                vertices = ~0u;
        }
        if (vertices != ~0u)
            vertices = ribbons[0].vertices.Count() + ribbons[1].vertices.Count();
    });
    if (vertices == ~0u) {
        std::printf("a faction change rebuilt nothing\n");
        return 1;
    }
    // One faction's trace: the field over the raster and its zero line, chains linked.
    const double trace = bench::BestCpuSeconds([&] {
        frontier.TraceContours(0, bounds, &hooks);
        frontier.FreeIntercepts();
        hooks.Clear();
    });
    const double contour = bench::BestCpuSeconds([&] { bench::Keep(gdalContour(false)); });

    std::printf("\nFrontier after a faction change, %zu points, %g-unit cells (ms, lower is "
                "better; ratio = GDAL ms / ours ms)\n%-44s %10s %10s %8s\n",
                points.size(), double(cell), "case (GDAL: its contour pass alone)", "ours ms",
                "GDAL ms", "ratio");
    FrontierBenchRow("one faction: field + zero line + chains", trace * 1e3, contour * 1e3);
    FrontierBenchRow("whole rebuild, both ribbons", rebuild * 1e3, 2 * contour * 1e3);
    std::printf(
        "whole rebuild: %u ribbon vertices after the last change, %.0f %% of an 11.1 ms frame\n",
        vertices, 100 * rebuild * 1e3 / 11.1);

    // The field alone against the formula evaluated plainly.
    std::vector<GmMapFrontierSample> field(samples);
    const double sampling = bench::BestCpuSeconds([&] {
        size_t n = 0;
        FrontierBenchForEachSample(bounds, cell, [&](uint32_t, uint32_t, Coord2f p) {
            field[n++] = frontier.EvaluateField(0, p);
        });
        bench::Keep(field[0]);
    });
    const double brute = bench::BestCpuSeconds([&] {
        double sum = 0;
        FrontierBenchForEachSample(bounds, cell, [&](uint32_t, uint32_t, Coord2f p) {
            sum += FrontierBenchEvaluate(points, 0, p.x, p.y).value;
        });
        bench::Keep(sum);
    });
    bench::Table table("Frontier field over the raster against the formula evaluated plainly "
                       "(double precision)",
                       "Msample/s", "brute");
    const double msamples = double(samples) / 1e6;
    table.Row("EvaluateField, " + std::to_string(samples) + " points", msamples / sampling,
              msamples / brute);
    std::printf("equal output: %llu samples of both factions within float rounding (worst "
                "%.2f of the bound)\n",
                (unsigned long long)checked, worstShare);

    OGR_DS_Destroy(store);
    GDALClose(image);
    return rebuild > 0 && contour > 0 && sampling > 0 ? 0 : 1;
}

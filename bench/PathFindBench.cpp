// bench-libs: Map Base Detour
// The path search on a plane of about 10², 10³ and 10⁴ trapezoids against Detour's
// findPath + findStraightPath (librecast-dev) on the same area. The area is brick rows
// of square cells, every other row shifted by half a cell; a cell meets two cells above
// and two below, each link open at 70% odds, and cells of one row never meet. Ours gets
// the cells as trapezoids with a balanced search DAG (Y nodes over the rows, X nodes
// over the walls of a row); Detour gets each cell as one polygon, split at the points
// where the rows' cell boundaries meet so the mesh is conforming, with the same open
// links. Both answer the same start and goal pairs, locating them first; a check pass
// compares the routes' lengths where both reach the goal.
#include "../tests/Engine/Map/Path/PathChainPlanes.h"
#include "BenchUtil.h"
#include "Engine/Map/Path/PathApi.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr float kCell = 64.0f;
constexpr uint32_t kOpenPercent = 70;
constexpr uint32_t kMaxPoints = 256;
constexpr int kNvp = 6;

struct Grid {
    uint32_t rows, cols;
    std::vector<pathtest::ChainTrap> cells;
    std::vector<uint32_t> first; // first cell of each row
};

uint32_t RowCount(const Grid& g, uint32_t r) {
    return r % 2 == 0 ? g.cols : g.cols + 1;
}

// Cells [lo, hi] of row r: a sink per cell, X nodes over the walls between.
uint32_t BuildWalls(const Grid& g, uint32_t r, uint32_t lo, uint32_t hi, pathtest::Plane* out) {
    if (lo == hi)
        return pathtest::kSink + g.first[r] + lo;
    uint32_t m = (lo + hi - 1) / 2;
    const pathtest::ChainTrap& c = g.cells[g.first[r] + m];
    uint32_t index = uint32_t(out->xNodes.size());
    out->xNodes.push_back({});
    uint32_t v = uint32_t(out->vertices.size() / 2);
    out->vertices.insert(out->vertices.end(), {c.bottomRightX, c.bottomY, c.topRightX, c.topY});
    uint32_t left = BuildWalls(g, r, lo, m, out);
    uint32_t right = BuildWalls(g, r, m + 1, hi, out);
    out->xNodes[index] = {v, v + 1, right, left};
    return index;
}

// Rows [lo, hi): Y nodes at the row lines.
uint32_t BuildRows(const Grid& g, uint32_t lo, uint32_t hi, pathtest::Plane* out) {
    if (hi - lo == 1)
        return BuildWalls(g, lo, 0, RowCount(g, lo) - 1, out);
    uint32_t mid = (lo + hi) / 2;
    uint32_t index = uint32_t(out->yNodes.size());
    out->yNodes.push_back({});
    uint32_t v = uint32_t(out->vertices.size() / 2);
    out->vertices.insert(out->vertices.end(), {-1.0f, float(mid) * kCell});
    uint32_t above = BuildRows(g, mid, hi, out);
    uint32_t below = BuildRows(g, lo, mid, out);
    out->yNodes[index] = {v, above, below};
    return pathtest::kY + index;
}

PathState* ImportGrid(const Grid& g) {
    pathtest::Plane plane;
    for (uint32_t i = 0; i < g.cells.size(); ++i) {
        const pathtest::ChainTrap& t = g.cells[i];
        plane.traps.push_back({t.ul, t.ur, t.ll, t.lr, 0xFFFF, 0xFFFF, t.topY, t.bottomY,
                               t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX});
        plane.sinks.push_back(i);
    }
    plane.rootType = g.rows > 1 ? 1 : 0;
    BuildRows(g, 0, g.rows, &plane);
    pathtest::File f;
    f.planes = {plane};
    return pathtest::ImportFile(f);
}

// The open neighbour among two whose x range holds x, else 0xFFFF (a wall).
unsigned short Neighbour(const Grid& g, uint32_t a, uint32_t b, float x, bool top) {
    for (uint32_t n : {a, b}) {
        if (n == pathtest::kNone)
            continue;
        const pathtest::ChainTrap& c = g.cells[n];
        float l = top ? c.bottomLeftX : c.topLeftX, r = top ? c.bottomRightX : c.topRightX;
        if (l < x && x < r)
            return (unsigned short)n;
    }
    return 0xFFFF;
}

struct Detour {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    ~Detour() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

bool BuildDetour(const Grid& g, Detour* d) {
    std::map<std::pair<int, int>, unsigned short> index;
    std::vector<unsigned short> verts, polys;
    auto vertex = [&](float x, float y) {
        std::pair<int, int> key = {int(x), int(y)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        auto v = (unsigned short)(verts.size() / 3);
        verts.insert(verts.end(), {(unsigned short)key.first, 0, (unsigned short)key.second});
        index.emplace(key, v);
        return v;
    };
    for (uint32_t r = 0; r < g.rows; ++r) {
        for (uint32_t i = 0; i < RowCount(g, r); ++i) {
            const pathtest::ChainTrap& c = g.cells[g.first[r] + i];
            // Along the bottom, up the right side, back along the top, down the left side,
            // then reversed: Detour wants the ring clockwise seen from above (x east, z
            // north), its portals' left and right ends depend on it.
            std::vector<std::pair<float, float>> ring = {{c.bottomLeftX, c.bottomY}};
            float mid = (c.bottomLeftX + c.bottomRightX) / 2;
            bool split = c.bottomRightX - c.bottomLeftX == kCell;
            if (split && r > 0)
                ring.push_back({mid, c.bottomY});
            ring.push_back({c.bottomRightX, c.bottomY});
            ring.push_back({c.topRightX, c.topY});
            if (split && r + 1 < g.rows)
                ring.push_back({mid, c.topY});
            ring.push_back({c.topLeftX, c.topY});
            std::reverse(ring.begin(), ring.end());
            std::vector<unsigned short> p(2 * kNvp, 0xFFFF);
            for (size_t j = 0; j < ring.size(); ++j) {
                p[j] = vertex(ring[j].first, ring[j].second);
                const auto& a = ring[j];
                const auto& b = ring[(j + 1) % ring.size()];
                if (a.second == b.second) {
                    bool top = a.second == c.topY && c.topY != c.bottomY;
                    float x = (a.first + b.first) / 2;
                    p[kNvp + j] = top ? Neighbour(g, c.ul, c.ur, x, true)
                                      : Neighbour(g, c.ll, c.lr, x, false);
                }
            }
            polys.insert(polys.end(), p.begin(), p.end());
        }
    }
    uint32_t polyCount = uint32_t(polys.size() / (2 * kNvp));
    std::vector<unsigned short> flags(polyCount, 1);
    std::vector<unsigned char> areas(polyCount, 0);
    dtNavMeshCreateParams params = {};
    params.verts = verts.data();
    params.vertCount = int(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = int(polyCount);
    params.nvp = kNvp;
    params.walkableHeight = 2;
    params.walkableRadius = 0;
    params.walkableClimb = 1;
    params.bmin[0] = 0;
    params.bmin[1] = 0;
    params.bmin[2] = 0;
    params.bmax[0] = float(g.cols) * kCell;
    params.bmax[1] = 1;
    params.bmax[2] = float(g.rows) * kCell;
    params.cs = 1;
    params.ch = 1;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return false;
    d->mesh = dtAllocNavMesh();
    if (dtStatusFailed(d->mesh->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return false;
    }
    d->query = dtAllocNavMeshQuery();
    return !dtStatusFailed(d->query->init(d->mesh, 65535));
}

struct Pair {
    float x0, y0, x1, y1;
};

// Detour's route: locate both ends, search, straighten; the points after the start.
uint32_t DetourRoute(Detour* d, const dtQueryFilter& filter, const Pair& q, float* out,
                     std::vector<dtPolyRef>* corridor, bool* reached) {
    const float ext[3] = {2, 4, 2};
    float s[3] = {q.x0, 0, q.y0}, e[3] = {q.x1, 0, q.y1}, sp[3], ep[3];
    dtPolyRef sr = 0, er = 0;
    d->query->findNearestPoly(s, ext, &filter, &sr, sp);
    d->query->findNearestPoly(e, ext, &filter, &er, ep);
    if (!sr || !er)
        return 0;
    int n = 0;
    dtStatus st = d->query->findPath(sr, er, sp, ep, &filter, corridor->data(),
                                     &n, int(corridor->size()));
    if (dtStatusFailed(st) || !n)
        return 0;
    *reached = (*corridor)[n - 1] == er;
    if (!*reached)
        d->query->closestPointOnPoly((*corridor)[n - 1], ep, ep, nullptr);
    int count = 0;
    d->query->findStraightPath(sp, ep, corridor->data(), n, out, nullptr, nullptr, &count,
                               int(kMaxPoints));
    return uint32_t(count);
}

float Length(float x, float y, const float* points, uint32_t count, uint32_t stride,
             uint32_t yAt) {
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float px = points[i * stride], py = points[i * stride + yAt];
        sum += std::hypot(px - x, py - y);
        x = px;
        y = py;
    }
    return sum;
}

} // namespace

int main() {
    std::mt19937 rng(4242);
    bench::Table table("Path search: routes per second (locate, search, straighten)", "kq/s",
                       "Detour");
    const uint32_t sizes[][2] = {{10, 10}, {32, 32}, {100, 100}};
    for (const auto& size : sizes) {
        Grid g{size[0], size[1], {}, {}};
        g.cells = pathtest::BrickCells(g.rows, g.cols, kCell, &rng, kOpenPercent);
        for (uint32_t r = 0, at = 0; r < g.rows; at += RowCount(g, r), ++r)
            g.first.push_back(at);
        PathState* path = ImportGrid(g);
        Detour detour;
        if (!path || !BuildDetour(g, &detour)) {
            std::printf("plane or mesh build failed\n");
            return 1;
        }
        dtQueryFilter filter;
        std::vector<dtPolyRef> corridor(20000);
        std::vector<PathPoint> ours(kMaxPoints);
        std::vector<float> theirs(kMaxPoints * 3);

        // Pairs both reach: the timed runs compare complete routes.
        std::uniform_real_distribution<float> ux(1, float(g.cols) * kCell - 1);
        std::uniform_real_distribution<float> uy(1, float(g.rows) * kCell - 1);
        std::vector<Pair> pairs;
        double ratioSum = 0;
        uint32_t worse = 0, tries = 0;
        while (pairs.size() < 200 && tries++ < 20000) {
            Pair q = {ux(rng), uy(rng), ux(rng), uy(rng)};
            uint32_t n = 0;
            PathFind(path, {q.x0, q.y0, 0, nullptr}, {q.x1, q.y1, 0, nullptr}, 1e9f, kMaxPoints,
                     &n, ours.data());
            bool reached = false;
            uint32_t m = DetourRoute(&detour, filter, q, theirs.data(), &corridor, &reached);
            if (!n || !m || !reached || ours[n - 1].x != q.x1 || ours[n - 1].y != q.y1)
                continue;
            float a = Length(q.x0, q.y0, &ours[0].x, n, sizeof(PathPoint) / sizeof(float), 1);
            float b = Length(q.x0, q.y0, theirs.data(), m, 3, 2);
            ratioSum += a / b;
            worse += a > b * 1.01f;
            pairs.push_back(q);
        }
        std::printf("%u trapezoids: %zu pairs, route length ours/Detour %.4f on average, "
                    "%u of ours over 1%% longer\n",
                    uint32_t(g.cells.size()), pairs.size(),
                    pairs.empty() ? 0.0 : ratioSum / double(pairs.size()), worse);

        double oursSeconds = bench::BestSeconds([&] {
            uint32_t sum = 0;
            for (const Pair& q : pairs) {
                uint32_t n = 0;
                PathFind(path, {q.x0, q.y0, 0, nullptr}, {q.x1, q.y1, 0, nullptr}, 1e9f,
                         kMaxPoints, &n, ours.data());
                sum += n;
            }
            bench::Keep(sum);
        });
        double theirSeconds = bench::BestSeconds([&] {
            uint32_t sum = 0;
            for (const Pair& q : pairs) {
                bool reached = false;
                sum += DetourRoute(&detour, filter, q, theirs.data(), &corridor, &reached);
            }
            bench::Keep(sum);
        });
        char name[64];
        std::snprintf(name, sizeof(name), "%u trapezoids", uint32_t(g.cells.size()));
        table.Row(name, double(pairs.size()) / oursSeconds / 1e3,
                  double(pairs.size()) / theirSeconds / 1e3);
        PathDestroy(path);
    }
    return 0;
}

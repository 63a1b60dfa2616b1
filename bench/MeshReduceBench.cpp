// bench-libs: Services meshoptimizer
// Mesh reduction to half the triangles: a smooth height field with a texture seam
// down its middle (10k and 100k triangles), ours (adjacency build + reduction by
// count) against meshoptimizer's meshopt_simplify on the same positions and indices.
// Speed is triangles in per second; error is the vertical distance of every original
// vertex from the reduced surface, measured the same way for both results.
#include "BenchUtil.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Measures speed and surface error of two mesh reducers on the same generated terrain. For each
// grid size a mesh is built, reduced by both sides to the same target, and each result goes
// through one error measure that compares it with the original grid vertices. Results are
// collected first and printed as separate tables after the timing table's rows. The error measure
// relies on the builder's vertex order: grid vertices first, row by row, then the seam copies.
struct MeshBenchVertex {
    float x, y, z, u, v;
};

struct MeshBenchMesh {
    std::vector<MeshBenchVertex> verts;
    std::vector<uint16_t> indices;
    uint32_t n;
};

// The amplitudes add up to 9.8, so heights stay within -9.8 to 9.8.
float MeshBenchHeight(float x, float y) {
    return 6 * std::sin(x * 0.05f) * std::cos(y * 0.043f) + 3 * std::sin(x * 0.013f + y * 0.021f) +
           0.8f * std::sin(x * 0.17f) * std::sin(y * 0.11f);
}

// n x n quads of 4 units; the middle column's vertices are stored twice (a seam).
MeshBenchMesh MeshBenchTerrain(uint32_t n) {
    MeshBenchMesh mesh;
    mesh.n = n;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            mesh.verts.push_back({4.0f * x, 4.0f * y, MeshBenchHeight(4.0f * x, 4.0f * y),
                                  float(x) / n, float(y) / n});
    // Seam copies follow the (n + 1) * (n + 1) grid vertices. At n = 224 that is 50625 + 225 =
    // 50850 vertices, which still fits the 16-bit indices; a much larger grid would not.
    uint32_t seamBase = uint32_t(mesh.verts.size());
    for (uint32_t y = 0; y <= n; ++y) {
        MeshBenchVertex v = mesh.verts[y * (n + 1) + n / 2];
        v.u += 0.5f;
        mesh.verts.push_back(v);
    }
    // Only quads to the right of the seam use the copies. At n = 71 the middle column is 35: quad
    // 34 ends on the original vertices and quad 35 starts on the copies, so the two halves share
    // positions but no indices there.
    auto index = [&](uint32_t x, uint32_t y, bool right) {
        return uint16_t(x == n / 2 && right ? seamBase + y : y * (n + 1) + x);
    };
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            bool right = x >= n / 2;
            uint16_t a = index(x, y, right), b = index(x + 1, y, right), c = index(x, y + 1, right),
                     d = index(x + 1, y + 1, right);
            // Both triangles share the diagonal a-d and wind the same way, which gives 2 * n * n
            // triangles: 10082 for n = 71 and 100352 for n = 224.
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

// Mean and largest vertical distance of the original vertices from the reduced
// surface (triangles bucketed by cell of their bounding box in x, y).
void MeshBenchError(const MeshBenchMesh& mesh, const std::vector<uint32_t>& reduced, double* mean,
                    double* worst) {
    const float cell = 16;
    // The extra cell takes the far edge: at n = 224 the edge lies at 896, and 896 / 16 is cell 56,
    // the last of 57.
    uint32_t cells = uint32_t(4.0f * mesh.n / cell) + 1;
    std::vector<std::vector<uint32_t>> grid(size_t(cells) * cells);
    for (uint32_t t = 0; t + 2 < reduced.size(); t += 3) {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (int k = 0; k < 3; ++k) {
            const MeshBenchVertex& v = mesh.verts[reduced[t + k]];
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y),
            y1 = std::max(y1, v.y);
        }
        // A triangle is entered in every cell its box touches, even ones it misses itself; the
        // weight test below sorts those out.
        for (uint32_t cy = uint32_t(y0 / cell); cy <= uint32_t(y1 / cell) && cy < cells; ++cy)
            for (uint32_t cx = uint32_t(x0 / cell); cx <= uint32_t(x1 / cell) && cx < cells; ++cx)
                grid[cy * cells + cx].push_back(t);
    }
    double sum = 0;
    *worst = 0;
    size_t counted = 0;
    // Stops before the seam copies, whose positions would otherwise count twice.
    for (size_t i = 0; i < (mesh.n + 1) * (mesh.n + 1); ++i) {
        const MeshBenchVertex& p = mesh.verts[i];
        uint32_t cx = std::min(uint32_t(p.x / cell), cells - 1),
                 cy = std::min(uint32_t(p.y / cell), cells - 1);
        double best = -1;
        for (uint32_t t : grid[cy * cells + cx]) {
            const MeshBenchVertex &a = mesh.verts[reduced[t]], &b = mesh.verts[reduced[t + 1]],
                                  &c = mesh.verts[reduced[t + 2]];
            double det = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
            // det is twice the triangle's signed area seen from above. Near zero the triangle is
            // edge-on, has no single height at a point, and would divide by zero below.
            if (std::fabs(det) < 1e-9)
                continue;
            // l1 and l2 are the weights of b and c, and a gets the rest. With a = (0,0), b =
            // (4,0), c = (0,4) and p = (1,2), det is 16, l1 is 4 / 16 = 0.25 and l2 is 8 / 16 =
            // 0.5.
            double l1 = (double(p.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (p.y - a.y)) / det;
            double l2 = (double(b.x - a.x) * (p.y - a.y) - double(p.x - a.x) * (b.y - a.y)) / det;
            // The small tolerance keeps a point on a shared edge from being rejected by both
            // neighbours through rounding.
            if (l1 < -1e-6 || l2 < -1e-6 || l1 + l2 > 1 + 1e-6)
                continue;
            double z = a.z + l1 * (b.z - a.z) + l2 * (c.z - a.z);
            double d = std::fabs(z - p.z);
            // Where several triangles cover the point, the nearest surface counts.
            if (best < 0 || d < best)
                best = d;
        }
        // A vertex that no triangle covers enters neither the mean nor the worst value.
        if (best < 0)
            continue;
        sum += best;
        *worst = std::max(*worst, best);
        ++counted;
    }
    *mean = counted ? sum / counted : 0;
}

} // namespace

int main() {
    bench::Table table("Mesh reduction to 50 % of the triangles (adjacency + reduction)", "Mtri/s",
                       "meshopt");
    struct Result {
        uint32_t tris, oursOut, peerOut, oursHash;
        double oursMean, peerMean, oursWorst, peerWorst, oursMs, peerMs;
    };
    std::vector<Result> results;
    for (uint32_t n : {71u, 224u}) {
        MeshBenchMesh mesh = MeshBenchTerrain(n);
        uint32_t tris = uint32_t(mesh.indices.size() / 3);
        const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
        TArray<uint16_t> ours;
        double oursSec = bench::BestSeconds([&] {
            MeshReduceAdjacency adj;
            MeshReduceAdjBuild(sizeof(MeshBenchVertex), uint32_t(mesh.verts.size()),
                               mesh.verts.data(), uint32_t(mesh.indices.size()),
                               mesh.indices.data(), 0.1f, &adj);
            // Each pass starts from an empty output, and the last pass's indices are the ones
            // measured below.
            ours.Shrink(0);
            MeshReduceToTriangleCount(fvf, uint32_t(mesh.verts.size()), mesh.verts.data(),
                                      uint32_t(mesh.indices.size()), mesh.indices.data(), 0,
                                      nullptr, adj, tris / 2, 100, 100, &ours);
        });
        // The widening to 32-bit indices that meshoptimizer takes stays outside its timing.
        std::vector<uint32_t> in(mesh.indices.begin(), mesh.indices.end());
        std::vector<uint32_t> peer(in.size());
        size_t peerCount = 0;
        double peerSec = bench::BestSeconds([&] {
            // The target here is an index count, ours a triangle count: for 10082 triangles, 30246
            // / 2 = 15123 indices are the same 5041 triangles. The wide error limit of 1.0 leaves
            // the count as the effective target.
            peerCount = meshopt_simplify(peer.data(), in.data(), in.size(), &mesh.verts[0].x,
                                         mesh.verts.size(), sizeof(MeshBenchVertex), in.size() / 2,
                                         1.0f, 0, nullptr);
        });
        peer.resize(peerCount);
        // FNV-1a of our indices: a change that should keep the output shows here.
        uint32_t hash = 2166136261u;
        // Mixes a whole index per step instead of single bytes, so the value compares only with
        // other runs of this loop.
        for (uint16_t index : ours)
            hash = (hash ^ index) * 16777619u;
        // The four zeros are the error fields, filled in by the two calls below.
        Result r{tris,          ours.Count() / 3, uint32_t(peerCount / 3), hash, 0, 0, 0, 0,
                 oursSec * 1e3, peerSec * 1e3};
        MeshBenchError(mesh, std::vector<uint32_t>(ours.begin(), ours.end()), &r.oursMean,
                       &r.oursWorst);
        MeshBenchError(mesh, peer, &r.peerMean, &r.peerWorst);
        table.Row(std::to_string(tris) + " triangles", tris / oursSec / 1e6, tris / peerSec / 1e6);
        results.push_back(r);
    }
    std::printf("\n%-18s %10s %10s %10s %10s %12s %12s %9s\n", "case", "ours ms", "peer ms",
                "ours tris", "peer tris", "ours mean", "peer mean", "mean o/p");
    // A ratio above 1 means our surface lies further from the original; a zero peer error prints 0
    // instead of dividing by it.
    for (const Result& r : results)
        std::printf("%-18s %10.2f %10.2f %10u %10u %12.5f %12.5f %8.2fx\n",
                    (std::to_string(r.tris) + " triangles").c_str(), r.oursMs, r.peerMs, r.oursOut,
                    r.peerOut, r.oursMean, r.peerMean,
                    r.peerMean > 0 ? r.oursMean / r.peerMean : 0);
    for (const Result& r : results)
        std::printf("%-18s output %08x\n", (std::to_string(r.tris) + " triangles").c_str(),
                    r.oursHash);
    std::printf("%-18s %12s %12s %9s\n", "case", "ours worst", "peer worst", "worst o/p");
    for (const Result& r : results)
        std::printf("%-18s %12.5f %12.5f %8.2fx\n", (std::to_string(r.tris) + " triangles").c_str(),
                    r.oursWorst, r.peerWorst, r.peerWorst > 0 ? r.oursWorst / r.peerWorst : 0);
    return 0;
}

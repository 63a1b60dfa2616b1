#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

// Position and one texture-coordinate set.
struct MeshTestVertex {
    float x, y, z, u, v;
};
constexpr uint32_t MESH_TEST_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct MeshTestMesh {
    std::vector<MeshTestVertex> verts;
    std::vector<uint16_t> indices;
};

std::vector<uint16_t> MeshTestCopy(const TArray<uint16_t>& out) {
    return std::vector<uint16_t>(out.begin(), out.end());
}

std::vector<uint16_t> MeshTestAdjGroups(const MeshReduceAdjacency& adj) {
    return std::vector<uint16_t>(adj.m_groups.begin(), adj.m_groups.end());
}

void MeshTestBuild(const MeshTestMesh& mesh, MeshReduceAdjacency* adj) {
    MeshReduceAdjBuild(sizeof(MeshTestVertex), uint32_t(mesh.verts.size()), mesh.verts.data(),
                       uint32_t(mesh.indices.size()), mesh.indices.data(), 0.1f, adj);
}

std::vector<uint16_t> MeshTestReduceByError(const MeshTestMesh& mesh, float bound,
                                            const std::vector<uint16_t>& locks = {},
                                            float borderWeight = 100) {
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    TArray<uint16_t> out;
    MeshReduceRun(MESH_TEST_FVF, uint32_t(mesh.verts.size()), mesh.verts.data(),
                  uint32_t(mesh.indices.size()), mesh.indices.data(), uint32_t(locks.size()),
                  locks.empty() ? nullptr : locks.data(), adj, bound, borderWeight, 100, &out);
    return MeshTestCopy(out);
}

std::vector<uint16_t> MeshTestReduceToCount(const MeshTestMesh& mesh, uint32_t target,
                                            const std::vector<uint16_t>& locks = {}) {
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    TArray<uint16_t> out;
    MeshReduceToTriangleCount(MESH_TEST_FVF, uint32_t(mesh.verts.size()), mesh.verts.data(),
                              uint32_t(mesh.indices.size()), mesh.indices.data(),
                              uint32_t(locks.size()), locks.empty() ? nullptr : locks.data(), adj,
                              target, 100, 100, &out);
    return MeshTestCopy(out);
}

// A flat n x n grid of quads in the z = 0 plane, spacing 10, uv = position / (10 n).
MeshTestMesh MeshTestGrid(uint32_t n) {
    MeshTestMesh mesh;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            mesh.verts.push_back({10.0f * x, 10.0f * y, 0, float(x) / n, float(y) / n});
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                     d = uint16_t(c + 1);
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

// A closed torus of n x m quads: every edge has two triangles.
MeshTestMesh MeshTestTorus(uint32_t n, uint32_t m) {
    MeshTestMesh mesh;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < m; ++j) {
            double a = 6.283185307179586 * i / n, b = 6.283185307179586 * j / m;
            double r = 40 + 15 * std::cos(b);
            mesh.verts.push_back({float(r * std::cos(a)), float(r * std::sin(a)),
                                  float(15 * std::sin(b)), float(i) / n, float(j) / m});
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < m; ++j) {
            uint16_t a = uint16_t(i * m + j), b = uint16_t(((i + 1) % n) * m + j),
                     c = uint16_t(i * m + (j + 1) % m),
                     d = uint16_t(((i + 1) % n) * m + (j + 1) % m);
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

double MeshTestArea(const MeshTestMesh& mesh, const std::vector<uint16_t>& indices,
                    bool* allUp = nullptr) {
    double area = 0;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const MeshTestVertex &a = mesh.verts[indices[i]], &b = mesh.verts[indices[i + 1]],
                             &c = mesh.verts[indices[i + 2]];
        double cross = double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
        if (allUp && cross < 0)
            *allUp = false;
        area += 0.5 * std::fabs(cross);
    }
    return area;
}

TEST(MeshReduceAdj, WeldsWithinTheToleranceOnly) {
    // A single triangle plus a loose vertex near its first corner; the gap is exact in
    // float, so 0.1 is at the tolerance and the next float past it.
    for (float gap : {0.05f, 0.1f, std::nextafter(0.1f, 1.0f), 0.15f}) {
        MeshTestMesh mesh;
        mesh.verts = {{0, 5.25f, 5.25f, 0, 0},
                      {30, 5, 5, 1, 0},
                      {5, 30, 5, 0, 1},
                      {gap, 5.25f, 5.25f, 0.5f, 0.5f}};
        mesh.indices = {0, 1, 2};
        MeshReduceAdjacency adj;
        MeshTestBuild(mesh, &adj);
        if (gap <= 0.1f)
            EXPECT_EQ(MeshTestAdjGroups(adj), (std::vector<uint16_t>{2, 3, 0})) << gap;
        else
            EXPECT_TRUE(MeshTestAdjGroups(adj).empty()) << gap;
        // A lone triangle lies on the border all round.
        EXPECT_EQ(std::vector<int32_t>(adj.m_exact.begin(), adj.m_exact.end()),
                  (std::vector<int32_t>{-1, -1, -1}));
        EXPECT_EQ(std::vector<int32_t>(adj.m_welded.begin(), adj.m_welded.end()),
                  (std::vector<int32_t>{-1, -1, -1}));
    }
}

// Keys are trunc((x + y + z) / cell) - 1 with the cell 10 x the tolerance, and a vertex
// searches its key and the two above: of two close vertices across a cell line, the
// one with the lower sum welds to the other only when the other came first.
TEST(MeshReduceAdj, KeysSearchUpwardOnly) {
    MeshTestVertex high = {0.34f, 0.34f, 0.34f, 0, 0}; // sum 1.02: t = 1
    MeshTestVertex low = {0.32f, 0.32f, 0.33f, 0, 0};  // sum 0.97: t = 0
    MeshTestVertex far1 = {50, 0, 0, 0, 0}, far2 = {0, 50, 0, 0, 0};
    for (bool highFirst : {true, false}) {
        MeshTestMesh mesh;
        mesh.verts = {highFirst ? high : low, highFirst ? low : high, far1, far2};
        mesh.indices = {0, 2, 3, 1, 3, 2};
        MeshReduceAdjacency adj;
        MeshTestBuild(mesh, &adj);
        EXPECT_EQ(MeshTestAdjGroups(adj),
                  highFirst ? (std::vector<uint16_t>{2, 1, 0}) : std::vector<uint16_t>{})
            << highFirst;
    }
    // Truncation toward zero: sums -0.03 and 0.03 share t = 0 and weld either way
    // round (near the origin, where the cell numbers are -1).
    for (bool negativeFirst : {true, false}) {
        MeshTestVertex neg = {-0.01f, -0.01f, -0.01f, 0, 0}, pos = {0.01f, 0.01f, 0.01f, 0, 0};
        MeshTestMesh mesh;
        mesh.verts = {negativeFirst ? neg : pos, negativeFirst ? pos : neg, far1, far2};
        mesh.indices = {0, 2, 3, 1, 3, 2};
        MeshReduceAdjacency adj;
        MeshTestBuild(mesh, &adj);
        EXPECT_EQ(MeshTestAdjGroups(adj), (std::vector<uint16_t>{2, 1, 0})) << negativeFirst;
    }
}

TEST(MeshReduceAdj, SeamSplitQuad) {
    // Four places, six vertices: the diagonal 0-2 is a texture seam.
    MeshTestMesh mesh;
    mesh.verts = {{0, 0, 0, 0, 0},       {10, 0, 0, 1, 0},        {10, 10, 0, 1, 1},
                  {0, 0, 0, 0.5f, 0.5f}, {10, 10, 0, 0.7f, 0.7f}, {0, 10, 0, 0, 1}};
    mesh.indices = {0, 1, 2, 3, 4, 5};
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    EXPECT_EQ(std::vector<int32_t>(adj.m_exact.begin(), adj.m_exact.end()),
              (std::vector<int32_t>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(std::vector<int32_t>(adj.m_welded.begin(), adj.m_welded.end()),
              (std::vector<int32_t>{-1, -1, 1, 0, -1, -1}));
    EXPECT_EQ(MeshTestAdjGroups(adj), (std::vector<uint16_t>{2, 3, 0, 2, 4, 2}));

    // Welded copies: the same quad without the seam has exact neighbours.
    mesh.indices = {0, 1, 2, 0, 2, 5};
    MeshTestBuild(mesh, &adj);
    EXPECT_EQ(std::vector<int32_t>(adj.m_exact.begin(), adj.m_exact.end()),
              (std::vector<int32_t>{-1, -1, 1, 0, -1, -1}));
    EXPECT_EQ(std::vector<int32_t>(adj.m_welded.begin(), adj.m_welded.end()),
              (std::vector<int32_t>{-1, -1, 1, 0, -1, -1}));
}

// Broken data that stacks many vertices on one point welds them in places of 64.
TEST(MeshReduceAdj, OnePlaceHoldsSixtyFourVertices) {
    MeshTestMesh mesh;
    mesh.verts.assign(130, MeshTestVertex{1, 2, 3, 0, 0});
    mesh.indices = {0, 1, 2};
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    std::vector<uint16_t> groups = MeshTestAdjGroups(adj);
    ASSERT_EQ(groups.size(), 64u + 64 + 2 + 3);
    EXPECT_EQ(groups[0], 64);
    EXPECT_EQ(groups[1], 63);
    EXPECT_EQ(groups[65], 64);
    EXPECT_EQ(groups[66], 127);
    EXPECT_EQ(groups[130], 2);
    EXPECT_EQ(groups[131], 129);
}

// Only the first triangle to enter a directed side is found across it.
TEST(MeshReduceAdj, RepeatedSidesKeepTheirFirstTriangle) {
    MeshTestMesh mesh;
    mesh.verts = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, -10, 0, 0, 0}};
    // Triangles 0 and 1 both run 0 -> 1; triangle 2 runs 1 -> 0.
    mesh.indices = {0, 1, 2, 0, 1, 3, 1, 0, 3};
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    EXPECT_EQ(adj.m_exact[0], 2);
    EXPECT_EQ(adj.m_exact[3], 2);
    EXPECT_EQ(adj.m_exact[6], 0);
    EXPECT_TRUE(MeshTestAdjGroups(adj).empty());
}

TEST(MeshReduce, ZeroBoundLeavesTheInput) {
    MeshTestMesh mesh = MeshTestGrid(4);
    // A triangle naming a vertex twice rides along unchanged.
    mesh.indices.insert(mesh.indices.end(), {3, 3, 7});
    EXPECT_EQ(MeshTestReduceByError(mesh, 0), mesh.indices);
    MeshTestMesh torus = MeshTestTorus(8, 6);
    EXPECT_EQ(MeshTestReduceToCount(torus, uint32_t(torus.indices.size() / 3)), torus.indices);
}

TEST(MeshReduce, FlatGridKeepsItsOutline) {
    MeshTestMesh mesh = MeshTestGrid(6);
    // Texture coordinates that change across the grid hold its vertices...
    EXPECT_EQ(MeshTestReduceByError(mesh, 0.01f), mesh.indices);
    // ...without them, the flat inside and the straight borders cost nothing.
    for (MeshTestVertex& v : mesh.verts)
        v.u = v.v = 0;
    std::vector<uint16_t> out = MeshTestReduceByError(mesh, 0.01f);
    ASSERT_LT(out.size(), mesh.indices.size() / 2);
    bool allUp = true;
    EXPECT_NEAR(MeshTestArea(mesh, out, &allUp), 3600, 1e-3);
    EXPECT_TRUE(allUp);
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint16_t corner : {0, 6, 42, 48})
        EXPECT_TRUE(used.count(corner)) << corner;
    // Without border planes a corner may move: the outline is no longer held.
    std::vector<uint16_t> loose = MeshTestReduceByError(mesh, 0.01f, {}, 0);
    EXPECT_LT(MeshTestArea(mesh, loose), 3600 - 1);
}

TEST(MeshReduce, CountGivesHalfTheTrianglesOfAClosedMesh) {
    MeshTestMesh torus = MeshTestTorus(16, 12);
    uint32_t triangles = uint32_t(torus.indices.size() / 3);
    for (uint32_t target : {triangles / 2, triangles / 2 + 1, triangles - 2}) {
        std::vector<uint16_t> out = MeshTestReduceToCount(torus, target);
        // (triangles - target) / 2 collapses of two triangles each.
        EXPECT_EQ(out.size() / 3, triangles - (triangles - target) / 2 * 2) << target;
    }
}

TEST(MeshReduce, LockedVerticesStay) {
    MeshTestMesh mesh = MeshTestGrid(4);
    std::vector<uint16_t> all;
    for (uint16_t v = 0; v < mesh.verts.size(); ++v)
        all.push_back(v);
    // Every collapse has a locked end on both sides: infinite cost ends the loop.
    EXPECT_EQ(MeshTestReduceToCount(mesh, 0, all), mesh.indices);
    EXPECT_EQ(MeshTestReduceByError(mesh, 1e30f, all), mesh.indices);
    // One free interior vertex: only it goes, onto a locked neighbour.
    std::vector<uint16_t> locks;
    for (uint16_t v : all)
        if (v != 12)
            locks.push_back(v);
    std::vector<uint16_t> out = MeshTestReduceToCount(mesh, 0, locks);
    std::set<uint16_t> used(out.begin(), out.end());
    EXPECT_EQ(used.size(), mesh.verts.size() - 1);
    EXPECT_FALSE(used.count(12));
    EXPECT_EQ(out.size(), mesh.indices.size() - 6);
}

// A grid split by a texture seam down its middle column: the two copies of a seam
// place go together, each onto the copy on its own side.
// A 6 x 6 grid split by a texture seam down its middle column: the column is stored
// twice, the right copies (49 + y) with their own texture coordinates.
constexpr uint32_t MESH_TEST_SEAM_N = 6;
uint16_t MeshTestSeamIndex(uint32_t x, uint32_t y, bool right) {
    const uint32_t n = MESH_TEST_SEAM_N;
    if (x == n / 2 && right)
        return uint16_t((n + 1) * (n + 1) + y);
    return uint16_t(y * (n + 1) + x);
}

MeshTestMesh MeshTestSeamGrid() {
    const uint32_t n = MESH_TEST_SEAM_N;
    MeshTestMesh mesh;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            mesh.verts.push_back(
                {10.0f * x, 10.0f * y, 0, x <= n / 2 ? 0.1f * x : 0.5f + 0.1f * x, 0.1f * y});
    for (uint32_t y = 0; y <= n; ++y)
        mesh.verts.push_back({10.0f * (n / 2), 10.0f * y, 0, 0.8f + 0.1f * (n / 2), 0.1f * y});
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            bool right = x >= n / 2;
            uint16_t a = MeshTestSeamIndex(x, y, right), b = MeshTestSeamIndex(x + 1, y, right),
                     c = MeshTestSeamIndex(x, y + 1, right),
                     d = MeshTestSeamIndex(x + 1, y + 1, right);
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

TEST(MeshReduce, SeamCopiesCollapseTogether) {
    const uint32_t n = MESH_TEST_SEAM_N;
    MeshTestMesh mesh = MeshTestSeamGrid();
    auto index = MeshTestSeamIndex;
    for (uint32_t target : {60u, 50u, 40u}) {
        std::vector<uint16_t> out = MeshTestReduceToCount(mesh, target);
        std::set<uint16_t> used(out.begin(), out.end());
        for (uint32_t y = 0; y <= n; ++y)
            EXPECT_EQ(used.count(index(n / 2, y, false)), used.count(index(n / 2, y, true)))
                << target << " " << y;
        // No triangle mixes the two sides: the middle column's left copies are left.
        auto isRight = [&](uint16_t v) { return v >= (n + 1) * (n + 1) || v % (n + 1) > n / 2; };
        for (size_t i = 0; i < out.size(); i += 3) {
            EXPECT_EQ(isRight(out[i]), isRight(out[i + 1])) << target << " " << i;
            EXPECT_EQ(isRight(out[i]), isRight(out[i + 2])) << target << " " << i;
        }
        bool allUp = true;
        EXPECT_NEAR(MeshTestArea(mesh, out, &allUp), 3600, 1e-3) << target;
        EXPECT_TRUE(allUp);
    }
}

bool MeshTestCost(const MeshTestMesh& mesh, uint32_t a, uint32_t b, MeshReduceEdgeCostInfo* info,
                  const std::vector<uint16_t>& locks = {}, float borderWeight = 100,
                  float seamWeight = 100) {
    MeshReduceAdjacency adj;
    MeshTestBuild(mesh, &adj);
    return MeshReduceTestEdgeCost(MESH_TEST_FVF, uint32_t(mesh.verts.size()), mesh.verts.data(),
                                  uint32_t(mesh.indices.size()), mesh.indices.data(),
                                  uint32_t(locks.size()), locks.empty() ? nullptr : locks.data(),
                                  adj, borderWeight, seamWeight, a, b, info);
}

// A flat quad, no border or seam planes: the diagonal's cost is the texture error
// alone. Both triangles go with the diagonal, so all texture area goes: the collapse
// counts as invalid and costs four times as much.
TEST(MeshReduce, TextureErrorOfADiagonal) {
    MeshTestMesh mesh;
    mesh.verts = {{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {10, 10, 0, 1, 1}, {0, 10, 0, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    MeshReduceEdgeCostInfo info;
    ASSERT_TRUE(MeshTestCost(mesh, 0, 2, &info, {}, 0, 0));
    // Accumulators {W, U, V, S} of vertices 0 and 2 (W = 100, their triangles' area)
    // sum to {200, 100, 100, 200}; at either end e = 200, r = 1 and the texture error
    // is sqrt(200 x 1 x 1.4142135 / 6.2831855) x 200; the quadric weights are 200 each
    // (faces, and the border sides' areas with their planes scaled to 0).
    double error = std::sqrt(200 * 1.4142135381698608 / 6.2831854820251465) * 200;
    EXPECT_NEAR(info.cost, error / (200 + 400), error / 600 * 0.02);
    EXPECT_EQ(info.priority, 4 * info.cost);
    // A tie removes the end of the first side (2 -> 0 of triangle 0).
    EXPECT_EQ(info.collapse, 0u);
    EXPECT_FALSE(MeshTestCost(mesh, 1, 3, &info));
}

// Two triangles that share vertex 0; vertex 1 is locked, so the edge 0-1 removes 0.
TEST(MeshReduce, FoldsCostFourTimesAsMuch) {
    struct Case {
        MeshTestVertex b;     // the far corner of the triangle that does not hold 1
        MeshTestVertex uv[2]; // texture coordinates of vertices 1 and 4 (u, v in x, y)
        bool valid;
    } cases[] = {
        {{1, -1, 0.5f, 0, 0}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, false}, // turns over
        {{3, 1.5f, 0.5f, 0, 0}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, true},
        {{3, 1, 0.5f, 0, 0}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, true},
        // Same shape; of the texture area 0.5 around 0, half is left (below 0.6 of it),
        // then three times as much, then 0.7 of it.
        {{3, 1.5f, 0.5f, 0, 0}, {{0.25f, 0.25f, 0, 0, 0}, {0.125f, 0.125f, 0, 0, 0}}, false},
        {{3, 1.5f, 0.5f, 0, 0}, {{-1, -1, 0, 0, 0}, {-0.5f, -0.5f, 0, 0, 0}}, true},
        {{3, 1.5f, 0.5f, 0, 0}, {{0.15f, 0.15f, 0, 0, 0}, {0.075f, 0.075f, 0, 0, 0}}, true}, // 0.7
    };
    // A new normal shorter than 0.001 is refused on its own: a long triangle squashed
    // flat (vertex 0 to 1 = (2, -1e-4) puts it on the line 2-3) keeps a normal dot
    // product of 8e-3.
    std::vector<std::pair<MeshTestMesh, bool>> meshes;
    for (const Case& c : cases) {
        MeshTestMesh mesh;
        mesh.verts = {{0, 0, 0, 0, 0},
                      {2, 0, 0, c.uv[0].x, c.uv[0].y},
                      {1, 1, 0, 1, 0},
                      c.b,
                      {1, 3, 1, c.uv[1].x, c.uv[1].y}};
        mesh.verts[3].u = 0, mesh.verts[3].v = 1;
        meshes.push_back({mesh, c.valid});
    }
    MeshTestMesh flat;
    flat.verts = {{0, 0, 0, 0, 0},
                  {2, -1e-4f, 0, 0, 0},
                  {1, 10, 0, 0, 0},
                  {3, -10, 0, 0, 0},
                  {1, 3, 1, 0, 0}};
    meshes.push_back({flat, false});
    // No texture area anywhere: none is lost either.
    MeshTestMesh bare = meshes[1].first;
    for (MeshTestVertex& v : bare.verts)
        v.u = v.v = 0;
    meshes.insert(meshes.end() - 1, {bare, true});
    for (auto& [mesh, valid] : meshes) {
        mesh.indices = {0, 2, 3, 0, 1, 4};
        MeshReduceEdgeCostInfo info;
        ASSERT_TRUE(MeshTestCost(mesh, 0, 1, &info, {1}));
        EXPECT_EQ(info.collapse, 0u);
        EXPECT_GT(info.cost, 0);
        EXPECT_LT(info.cost, 1e30f);
        EXPECT_EQ(info.priority, valid ? info.cost : 4 * info.cost)
            << mesh.verts[3].x << " " << mesh.verts[1].u;
        // Both ends locked: never.
        ASSERT_TRUE(MeshTestCost(mesh, 0, 1, &info, {1, 0}));
        EXPECT_EQ(info.priority, INFINITY);
    }
}

// An edge waits for its welded siblings: of the two copies of a seam edge, the
// cheaper one takes the dearer one's cost, so a bound between the two collapses
// neither.
TEST(MeshReduce, SeamEdgesWaitForTheirSiblings) {
    const uint32_t n = MESH_TEST_SEAM_N;
    MeshTestMesh mesh = MeshTestSeamGrid();
    uint16_t left = MeshTestSeamIndex(n / 2, n, false), right = MeshTestSeamIndex(n / 2, n, true);
    uint16_t belowLeft = MeshTestSeamIndex(n / 2, n - 1, false),
             belowRight = MeshTestSeamIndex(n / 2, n - 1, true);
    std::vector<uint16_t> locks;
    for (uint16_t v = 0; v < mesh.verts.size(); ++v)
        if (v != left && v != right)
            locks.push_back(v);
    MeshReduceEdgeCostInfo e, s;
    ASSERT_TRUE(MeshTestCost(mesh, left, belowLeft, &e, locks, 0));
    ASSERT_TRUE(MeshTestCost(mesh, right, belowRight, &s, locks, 0));
    float low = std::min(e.priority, s.priority), high = std::max(e.priority, s.priority);
    ASSERT_LT(low * 1.01f, high);
    // Every other collapse of the two copies (off the seam) costs more than both.
    for (uint16_t v = 0; v < mesh.verts.size(); ++v) {
        MeshReduceEdgeCostInfo other;
        for (uint16_t copy : {left, right}) {
            if (v != belowLeft && v != belowRight &&
                MeshTestCost(mesh, copy, v, &other, locks, 0)) {
                ASSERT_GT(other.priority, high * 1.06f) << v;
            }
        }
    }
    EXPECT_EQ(MeshTestReduceByError(mesh, (low + high) / 2, locks, 0), mesh.indices);
    std::vector<uint16_t> out = MeshTestReduceByError(mesh, high * 1.05f, locks, 0);
    std::set<uint16_t> used(out.begin(), out.end());
    EXPECT_FALSE(used.count(left));
    EXPECT_FALSE(used.count(right));
    EXPECT_EQ(out.size(), mesh.indices.size() - 6);
}

TEST(MeshReduce, BrokenMeshesNeverFail) {
    MeshTestMesh mesh = MeshTestGrid(3);
    // Degenerate and repeated triangles, a NaN position and a lock past the vertices.
    mesh.indices.insert(mesh.indices.end(), {1, 1, 1, 0, 1, 5, 0, 1, 5, 5, 1, 0, 2, 2, 6});
    mesh.verts[15].x = NAN;
    for (uint32_t target : {0u, 4u, 10u}) {
        std::vector<uint16_t> out = MeshTestReduceToCount(mesh, target, {60000, 3});
        EXPECT_LE(out.size(), mesh.indices.size());
        for (uint16_t v : out)
            EXPECT_LT(v, mesh.verts.size());
    }
    EXPECT_EQ(MeshTestReduceByError(mesh, 0), mesh.indices);
}

// Reduced index lists are stored in model files: the same on every build.
TEST(MeshReduce, SameResultOnEveryBuild) {
    uint32_t digest = 2166136261u;
    auto mix = [&](const std::vector<uint16_t>& out) {
        for (uint16_t v : out)
            digest = (digest ^ v) * 16777619u;
    };
    MeshTestMesh torus = MeshTestTorus(20, 14);
    mix(MeshTestReduceToCount(torus, 150));
    mix(MeshTestReduceByError(torus, 0.5f));
    MeshTestMesh seam = MeshTestSeamGrid();
    mix(MeshTestReduceToCount(seam, 30));
    EXPECT_EQ(digest, 3022459618u);
}

// Larger meshes with seams, jitter, locks and a crowded vertex: adjacency and output
// digests held fixed, so work on the speed of either shows any change of result.
MeshTestMesh MeshTestBumpySeams(uint32_t n, uint32_t seed) {
    MeshTestMesh mesh;
    uint32_t state = seed;
    auto jitter = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) - 0.5f;
    };
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            mesh.verts.push_back({4.0f * x + jitter(), 4.0f * y + jitter(),
                                  5 * std::sin(x * 0.3f) * std::cos(y * 0.23f) + jitter(),
                                  float(x) / n, float(y) / n});
    // Columns n/3 and 2n/3 are stored twice: the right-hand triangles use the copies.
    uint32_t copies = uint32_t(mesh.verts.size());
    for (uint32_t c = 1; c <= 2; ++c)
        for (uint32_t y = 0; y <= n; ++y) {
            MeshTestVertex v = mesh.verts[y * (n + 1) + c * n / 3];
            v.u += 0.25f * c;
            mesh.verts.push_back(v);
        }
    auto index = [&](uint32_t x, uint32_t y, uint32_t column) {
        for (uint32_t c = 1; c <= 2; ++c)
            if (x == c * n / 3 && column >= c * n / 3)
                return uint16_t(copies + (c - 1) * (n + 1) + y);
        return uint16_t(y * (n + 1) + x);
    };
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint16_t a = index(x, y, x), b = index(x + 1, y, x), c = index(x, y + 1, x),
                     d = index(x + 1, y + 1, x);
            if ((x ^ y) & 1)
                mesh.indices.insert(mesh.indices.end(), {a, b, c, b, d, c});
            else
                mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    return mesh;
}

TEST(MeshReduce, DigestsOfLargerMeshesStay) {
    auto digest = [](uint32_t h, const auto& values) {
        for (auto v : values)
            h = (h ^ uint32_t(v)) * 16777619u;
        return h;
    };
    MeshTestMesh bumpy = MeshTestBumpySeams(36, 7);
    MeshTestMesh torus = MeshTestTorus(30, 18);
    // A fan: one vertex of the torus takes many more triangles.
    for (uint16_t i = 0; i < 40; ++i)
        torus.indices.insert(torus.indices.end(), {0, uint16_t(100 + i), uint16_t(101 + i)});
    MeshTestMesh grid = MeshTestGrid(24);
    uint32_t h = 2166136261u;
    for (const MeshTestMesh* mesh : {&bumpy, &torus, &grid}) {
        MeshReduceAdjacency adj;
        MeshTestBuild(*mesh, &adj);
        h = digest(h, adj.m_exact);
        h = digest(h, adj.m_welded);
        h = digest(h, adj.m_groups);
    }
    EXPECT_EQ(h, 1478520332u) << "adjacency";
    uint32_t t = uint32_t(bumpy.indices.size() / 3);
    struct Case {
        const MeshTestMesh* mesh;
        bool byCount;
        uint32_t target;
        float bound;
        std::vector<uint16_t> locks;
    };
    const Case cases[] = {
        {&bumpy, true, t / 2, 0, {}},
        {&bumpy, true, t / 5, 0, {0, 5, 40, 700}},
        {&bumpy, false, 0, 0.3f, {}},
        {&torus, true, 300, 0, {3, 77}},
        {&torus, false, 0, 1.0f, {}},
        {&grid, true, 100, 0, {}},
    };
    uint32_t out = 2166136261u;
    for (const Case& c : cases)
        out = digest(out, c.byCount ? MeshTestReduceToCount(*c.mesh, c.target, c.locks)
                                    : MeshTestReduceByError(*c.mesh, c.bound, c.locks));
    EXPECT_EQ(out, 971717682u) << "reductions";
}

// Nothing is shared between calls: two threads reducing at once get what one gets.
TEST(MeshReduce, CallsOnTwoThreadsMatchOneCall) {
    MeshTestMesh torus = MeshTestTorus(24, 16);
    std::vector<uint16_t> want = MeshTestReduceToCount(torus, 200);
    std::vector<uint16_t> got[2];
    std::thread a([&] { got[0] = MeshTestReduceToCount(torus, 200); });
    std::thread b([&] { got[1] = MeshTestReduceToCount(torus, 200); });
    a.join();
    b.join();
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1], want);
}

} // namespace

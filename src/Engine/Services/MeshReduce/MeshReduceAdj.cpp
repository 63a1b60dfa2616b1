#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/MeshReduce/MeshReduceHash.h"

#include <cmath>
#include <cstring>

namespace {

// A place that vertices weld to: the position of the vertex that made it.
struct MeshReduceWeldNode {
    Coord3f pos;
    int32_t nextInCell; // the next node of the same cell, in creation order
    int32_t firstVertex;
    uint32_t vertices;
};

// Vertices one place may hold. Real seams store a corner a few times; only broken data
// stacks hundreds of vertices on one point, and the reduction's work per collapse grows
// with the square of a group (siblings, texture mates), so further ones start a new place.
constexpr uint32_t MESH_REDUCE_WELD_MAX = 64;

// Cell numbers of far or broken positions stay in a range where k + 2 cannot wrap.
int64_t IMeshReduceAdjCell(float value) {
    if (!(value > -1.0e9f && value < 1.0e9f))
        return value > 0 ? 1000000000 : -1000000000; // NaN goes low
    return int64_t(value);
}

// Both numbers lie within +-(1e9 + 3): offset by 2^30 their top bits are clear, so the
// key is never the tables' empty mark.
uint64_t IMeshReduceAdjCellKey(int64_t key, int64_t across) {
    return uint64_t(key + 0x40000000) << 32 | uint64_t(across + 0x40000000);
}

} // namespace

void MeshReduceAdjBuild(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                        uint32_t indexCount, const uint16_t* indices, float tolerance,
                        MeshReduceAdjacency* result) {
    ASSERT_MSG(vertexSize >= sizeof(Coord3f), "vertexSize >= sizeof(Coord3f)");
    ASSERT_MSG(indexCount % 3 == 0, "indexCount % 3 == 0");
    ASSERT_MSG(vertexCount && vertices, "vertexCount && vertex");
    ASSERT_MSG(indexCount && indices, "indexCount && index");
    ASSERT_MSG(result, "result");
    ASSERT_MSG(tolerance > 0, "tolerance > 0");
    const float toleranceSq = tolerance * tolerance;
    const float cell = 10 * tolerance;

    // Welding. A node is filed under its key k = trunc((x + y + z) / cell) - 1 and, to
    // keep the search short on flat sums, under floor(x / cell): a vertex within the
    // tolerance of a node lies at most one x cell away, so searching three x cells of a
    // key finds every node of that key that it may weld to, and the first made wins.
    TArray<MeshReduceWeldNode> nodes;
    nodes.SetCount(vertexCount, 0);
    TArray<int32_t> nodeOf, nextVertex;
    nodeOf.SetCount(vertexCount);
    nextVertex.SetCount(vertexCount);
    TArray<int32_t> cellTail;
    cellTail.SetCount(vertexCount);
    CMeshReduceHash cells(vertexCount); // cell key -> the cell's first node
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    // Vertices past 65,535 cannot be named by an index.
    const uint32_t weldCount = vertexCount < 65536 ? vertexCount : 65536;
    for (uint32_t v = 0; v < weldCount; ++v) {
        Coord3f p;
        std::memcpy(&p, base + uint64_t(v) * vertexSize, sizeof(p));
        int64_t key = IMeshReduceAdjCell((p.x + p.y + p.z) / cell) - 1;
        int64_t across = IMeshReduceAdjCell(std::floor(p.x / cell));
        int32_t found = -1;
        for (int64_t k = key; k <= key + 2 && found < 0; ++k) {
            for (int64_t a = across - 1; a <= across + 1; ++a) {
                for (int32_t n = cells.Find(IMeshReduceAdjCellKey(k, a)); n >= 0;
                     n = nodes.Ptr()[n].nextInCell) {
                    if (found >= 0 && n > found)
                        break;
                    Coord3f d;
                    MathVec3Sub(&d, p, nodes.Ptr()[n].pos);
                    if (MathVec3LengthSq(d) <= toleranceSq &&
                        nodes.Ptr()[n].vertices < MESH_REDUCE_WELD_MAX) {
                        found = n;
                        break;
                    }
                }
            }
        }
        if (found < 0) {
            found = int32_t(nodes.Count());
            nodes.Add({p, -1, -1, 0});
            uint64_t cellKey = IMeshReduceAdjCellKey(key, across);
            int32_t head = cells.Insert(cellKey, found);
            if (head != found)
                nodes.Ptr()[cellTail.Ptr()[head]].nextInCell = found;
            cellTail.Ptr()[head] = found;
        }
        MeshReduceWeldNode& node = nodes.Ptr()[found];
        nextVertex.Ptr()[v] = node.firstVertex;
        node.firstVertex = int32_t(v);
        ++node.vertices;
        nodeOf.Ptr()[v] = found;
    }

    // Directed sides: the first triangle to enter a pair keeps it.
    uint32_t triangles = indexCount / 3;
    // Indices and weld places are below 65,536: a side is one 32-bit pair.
    CMeshReduceHash32 weldedSides(indexCount), exactSides(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
        ASSERT_MSG(indices[i] < vertexCount, "index < vertexCount");
    auto next = [](uint32_t i) { return i % 3 == 2 ? i - 2 : i + 1; };
    for (uint32_t t = 0; t < triangles; ++t) {
        for (uint32_t i = 3 * t; i < 3 * t + 3; ++i) {
            uint32_t a = indices[i], b = indices[next(i)];
            weldedSides.Insert(uint32_t(nodeOf.Ptr()[a]) << 16 | uint32_t(nodeOf.Ptr()[b]),
                               int32_t(t));
            exactSides.Insert(a << 16 | b, int32_t(t));
        }
    }
    result->m_exact.SetCount(indexCount);
    result->m_welded.SetCount(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint32_t a = indices[i], b = indices[next(i)];
        result->m_welded.Ptr()[i] =
            weldedSides.Find(uint32_t(nodeOf.Ptr()[b]) << 16 | uint32_t(nodeOf.Ptr()[a]));
        result->m_exact.Ptr()[i] = exactSides.Find(b << 16 | a);
    }

    // Welded groups, nodes in creation order.
    result->m_groups.Shrink(0);
    for (const MeshReduceWeldNode& node : nodes) {
        if (node.vertices < 2)
            continue;
        result->m_groups.Add(uint16_t(node.vertices));
        for (int32_t v = node.firstVertex; v >= 0; v = nextVertex.Ptr()[v])
            result->m_groups.Add(uint16_t(v));
    }
}

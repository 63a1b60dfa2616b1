// fuzz-libs: Services Base
// Mesh adjacency and reduction over any triangle list: degenerate and repeated
// triangles, stacked and broken (NaN) positions, locks anywhere, up to 65,535
// vertices (no more than the indices can name). Never a crash, an assertion or a hang;
// the output names only vertices of the mesh and never grows.
//
// Input: u8 flags (bit 0 texture coordinates, bit 1 by count, bit 2 stack the
// positions on a coarse grid), u16 vertex count - 1, u8 lock count, u16 target or
// bound, then the lock list (u16 each), then u16 indices (taken modulo the vertex
// count) while they last; positions are made from the index bytes.
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Gr/GrFvf.h"

#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 + 6 || size > (1u << 16))
        return 0;
    uint32_t flags = data[0];
    uint32_t vertexCount = 1 + uint32_t(data[1] | data[2] << 8);
    if (vertexCount > 65535)
        vertexCount = 65535;
    uint32_t lockCount = data[3];
    uint32_t value = uint32_t(data[4] | data[5] << 8);
    size_t at = 6;
    std::vector<uint16_t> locks;
    for (uint32_t i = 0; i < lockCount && at + 2 <= size; ++i, at += 2)
        locks.push_back(uint16_t(data[at] | data[at + 1] << 8));
    // Vertices no index can name cost a run their set-up (and the adjacency's tables)
    // and test nothing more: the count is cut to a few more than the indices.
    const uint32_t indexCount = uint32_t((size - at) / 6 * 3);
    if (vertexCount > indexCount + 16)
        vertexCount = indexCount + 16;
    std::vector<uint16_t> indices;
    for (; at + 6 <= size; at += 6)
        for (int k = 0; k < 6; k += 2)
            indices.push_back(uint16_t((data[at + k] | data[at + k + 1] << 8) % vertexCount));
    if (indices.empty())
        return 0;
    const uint32_t stride = 5;
    std::vector<float> verts(size_t(vertexCount) * stride);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        uint32_t h = v * 2654435761u ^ data[v % size] * 40503u;
        float* p = &verts[size_t(v) * stride];
        if (flags & 4) {
            p[0] = float(h % 4), p[1] = float(h / 4 % 4), p[2] = 0;
        } else {
            p[0] = float(h % 1000) * 0.37f, p[1] = float(h / 1000 % 1000) * 0.29f,
            p[2] = float(h / 1000000 % 50) * 0.03f;
        }
        p[3] = float(h % 17) / 16, p[4] = float(h % 13) / 12;
        if (data[v % size] == 0xFF)
            p[1] = NAN;
    }
    MeshReduceAdjacency adj;
    MeshReduceAdjBuild(stride * 4, vertexCount, verts.data(), uint32_t(indices.size()),
                       indices.data(), 0.1f, &adj);
    FuzzCheck(adj.m_exact.Count() == indices.size() && adj.m_welded.Count() == indices.size());
    for (uint32_t i = 0; i < indices.size(); ++i)
        FuzzCheck(adj.m_exact[i] < int32_t(indices.size() / 3) &&
                  adj.m_welded[i] < int32_t(indices.size() / 3));
    uint32_t fvf = GR_FVF_POSITION | (flags & 1 ? uint32_t(GR_FVF_TEXCOORD0) : 0u);
    // Without texture coordinates the vertex is 12 bytes: pass positions alone.
    std::vector<float> positions;
    const void* vertices = verts.data();
    if (!(flags & 1)) {
        positions.resize(size_t(vertexCount) * 3);
        for (uint32_t v = 0; v < vertexCount; ++v)
            std::memcpy(&positions[size_t(v) * 3], &verts[size_t(v) * stride], 12);
        vertices = positions.data();
    }
    TArray<uint16_t> out;
    if (flags & 2)
        MeshReduceToTriangleCount(fvf, vertexCount, vertices, uint32_t(indices.size()),
                                  indices.data(), uint32_t(locks.size()), locks.data(), adj, value,
                                  100, 100, &out);
    else
        MeshReduceRun(fvf, vertexCount, vertices, uint32_t(indices.size()), indices.data(),
                      uint32_t(locks.size()), locks.data(), adj, float(value) / 64, 100, 100, &out);
    FuzzCheck(out.Count() <= indices.size() && out.Count() % 3 == 0);
    for (uint16_t v : out)
        FuzzCheck(v < vertexCount);
    return 0;
}

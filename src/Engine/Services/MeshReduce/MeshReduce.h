// Mesh adjacency and mesh reduction of indexed triangle lists (16-bit indices).
//
// The adjacency welds vertices that sit at one place (a mesh split along texture
// seams stores one corner as several vertices) and finds, for every side of every
// triangle, the triangle across it: by exact vertex indices and by welded position.
// The reduction collapses edges by an area-weighted quadric error with border and
// seam planes and a texture-coordinate error, keeping welded vertices together and
// locked vertices in place; it writes a shorter triangle list over the same vertices.
//
// Every call keeps its state to itself (tolerances, visit stamps and scratch are per
// call): the file client's background work and the game thread may reduce at once.
// Indices must be below the vertex count (callers check file data first).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct MeshReduceAdjacency {
    // One entry per index: the triangle across side k of triangle t (entry 3t + k), or
    // -1. Exact: the neighbour shares both vertex indices; welded: both welded places.
    TArray<int32_t> m_exact;
    TArray<int32_t> m_welded;
    // Groups of two or more welded vertices: a count, then that many vertex indices
    // (the most recently welded first). A place holds at most 64 vertices; more at one
    // point make further groups.
    TArray<uint16_t> m_groups;
};

// vertexSize: bytes per vertex, the first 12 a position (three f32). Callers pass a
// tolerance of 0.1: vertices weld when their squared distance is at most its square.
void MeshReduceAdjBuild(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                        uint32_t indexCount, const uint16_t* indices, float tolerance,
                        MeshReduceAdjacency* result);

// Reduces while the cheapest collapse costs less than errorBound and appends the
// surviving triangles, in input order, to out. vertexFormat is a GR_FVF word (the
// vertex size and the first texture-coordinate set come from it). Listed vertices
// (and the vertices welded to them) are never removed; list entries past the vertex
// count name nothing.
void MeshReduceRun(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                   uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                   const uint16_t* locks, const MeshReduceAdjacency& adjacency, float errorBound,
                   float borderWeight, float seamWeight, TArray<uint16_t>* out);

// The same with (triangle count - targetTriangles) / 2 collapses, or fewer when the
// queue runs out or only locked collapses are left.
void MeshReduceToTriangleCount(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                               const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                               uint32_t targetTriangles, float borderWeight, float seamWeight,
                               TArray<uint16_t>* out);

// For tests: what the setup of a reduction gives the edge between vertices a and b:
// its cost before and after the fold-over penalty and the vertex it would remove.
// False when no triangle has that edge.
struct MeshReduceEdgeCostInfo {
    float cost;
    float priority;
    uint32_t collapse;
};
bool MeshReduceTestEdgeCost(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                            const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                            float borderWeight, float seamWeight, uint32_t a, uint32_t b,
                            MeshReduceEdgeCostInfo* info);

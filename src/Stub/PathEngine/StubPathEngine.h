// Stand-in of the outside path-finding library for the tests (PathEngine.dll, entry at
// ordinal 1, calls as in Engine/Map/Path/PeLib.h). Its mesh is a list of convex
// polygons with heights, little-endian:
//   u32 PE_STUB_MESH_MAGIC, u32 polygon count (1..PE_STUB_MAX_POLYGONS), then per
//   polygon u32 vertex count (3..PE_STUB_MAX_VERTICES), i32 height, and the vertices as
//   i32 x, y pairs, counter-clockwise (y up), strictly convex.
// Polygons that share an edge (the same two corners, in opposite order) join; every
// other edge is a wall. The agent is treated as its centre point. Paths are the corners
// after the start, then the goal; a curved path cuts every leg into sections of at most
// the section length.
// The DLL's entry gives an engine only to a process whose environment has
// PE_STUB_ENABLE_VARIABLE set to "1" (the loading tests); the file lies beside every test
// program of the folder while those tests run.
#pragma once

#include "Engine/Map/Path/PeLib.h"

#include <cstdint>

constexpr uint32_t PE_STUB_MESH_MAGIC = 0x4D4E5051; // "QPNM"
constexpr uint32_t PE_STUB_MAX_POLYGONS = 4096;
constexpr uint32_t PE_STUB_MAX_VERTICES = 64;
constexpr int32_t PE_STUB_MAX_COORD = 0x1FFFFF;
constexpr char PE_STUB_ENABLE_VARIABLE[] = "KV_PATHENGINE_STUB";

extern "C" {
PeLibEngine* PeStubEntry(PeLibErrorHandler* handler);
// Engines not torn down, and collision records and paths not released.
uint32_t PeStubLiveEngines();
uint32_t PeStubLiveResults();
// The last shape made (count x, y pairs into coords, at most max pairs): its pair count.
uint32_t PeStubLastShape(int32_t* coords, uint32_t max);
// The arguments of the last curved path asked for.
void PeStubLastCurve(int32_t* sectionLength, float* turnRatio1, float* turnRatio2);
}

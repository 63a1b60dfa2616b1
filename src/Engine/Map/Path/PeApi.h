// A map's navigation mesh in the outside path-finding library (PathEngine.dll beside
// the program, loaded when present). Without the library, or without mesh data in the
// map, PeHasMesh is false and the map's own path planes answer everything. Game thread
// only.
#pragma once

#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PeLib.h"

#include <cstdint>

constexpr char16_t PE_LIBRARY_NAME[] = u"PathEngine.dll";
// Positions are asked for from this high above the mesh.
constexpr int32_t PE_QUERY_HEIGHT = 50000;
// The agents' collision shape: x, y pairs in map units.
constexpr uint32_t PE_SHAPE_VERTICES = 6;
extern const int32_t PE_SHAPE[PE_SHAPE_VERTICES * 2];
// The curved version of a path.
constexpr int32_t PE_CURVE_SECTION_LENGTH = 20;
constexpr float PE_CURVE_TURN_RATIO_1 = 0.3f;
constexpr float PE_CURVE_TURN_RATIO_2 = 0.4f;

// All null when the library is absent; mesh null when the map has none.
struct PeObject {
    PeLibEngine* engine;
    PeLibMesh* mesh;
    PeLibShape* shape;
    PeLibErrorHandler* errorHandler;
    PeLibEntryProc entry;
    void* module;
};

// For a map without mesh data: the library without a mesh.
PeObject* PeCreate();
// The mesh of a Bloated chunk; empty data gives an object without a mesh. Null when the
// library refuses the mesh.
PeObject* PeImport(uint32_t bytes, const void* data);
void PeDestroy(PeObject* object);

bool PeHasMesh(const PeObject* object);
// Altitude is the negated height of the mesh under the point (z points down), 0 and
// false off the mesh.
bool PeQueryAltitude(PeObject* object, const MapPoint& point, float* altitude);
// Moves by the whole vector (not a unit one): stops at the first wall with `stop`, else
// slides along it once. The hit point and the end, at most two legs' worth.
void PeWalk(PeObject* object, const PathPoint& start, const Coord2f& vector, bool stop,
            uint32_t maxCount, uint32_t* count, PathPoint* points);
void PeFindPath(PeObject* object, const PathPoint& start, const PathPoint& goal, bool curved,
                uint32_t maxCount, uint32_t* count, PathPoint* points);

// Tests: an entry point that stands for the library's (null: load the file again). The
// product never sets one.
void PeTestSetEntry(PeLibEntryProc entry);

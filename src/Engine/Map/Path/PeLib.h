// The outside path-finding library as this program calls it: the export with ordinal 1
// hands out the engine, and every object the library makes is a record whose first
// member is its table of calls. Plain C calls and records only: the library carries
// its own runtime. Coordinates are whole map units with y up; heights grow upwards.
#pragma once

#include <cstdint>

extern "C" {

struct PeLibEngine;
struct PeLibMesh;
struct PeLibShape;
struct PeLibCollision;
struct PeLibPath;
struct PeLibErrorHandler;

// cell -1: the point is not on the mesh.
struct PeLibPosition {
    int32_t x, y, cell;
};

struct PeLibErrorHandlerCalls {
    // Nonzero asks the library to give up the current operation.
    int32_t (*handle)(PeLibErrorHandler* self, const char16_t* type,
                      const char16_t* description);
};
struct PeLibErrorHandler {
    const PeLibErrorHandlerCalls* calls;
};

struct PeLibCollisionCalls {
    // The blocking edge: x0, y0, x1, y1; the walkable side lies to its left.
    void (*getEdge)(const PeLibCollision* self, int32_t edge[4]);
    void (*release)(PeLibCollision* self);
};
struct PeLibCollision {
    const PeLibCollisionCalls* calls;
};

struct PeLibPathCalls {
    uint32_t (*size)(const PeLibPath* self);
    const PeLibPosition* (*positions)(const PeLibPath* self);
    void (*release)(PeLibPath* self);
};
struct PeLibPath {
    const PeLibPathCalls* calls;
};

// `context` is always null here; `options` are null-terminated name lists, or null.
struct PeLibMeshCalls {
    void (*prepareCollision)(PeLibMesh* self, PeLibShape* shape, const char* const* options);
    void (*preparePathFinding)(PeLibMesh* self, PeLibShape* shape, const char* const* options);
    void (*position)(PeLibMesh* self, int32_t x, int32_t y, int32_t height,
                     PeLibPosition* out);
    float (*height)(PeLibMesh* self, const PeLibPosition* at);
    // Null when the shape reaches (x, y) unhindered.
    PeLibCollision* (*firstCollision)(PeLibMesh* self, PeLibShape* shape, void* context,
                                      const PeLibPosition* from, int32_t x, int32_t y);
    PeLibPath* (*shortestPath)(PeLibMesh* self, PeLibShape* shape, void* context,
                               const PeLibPosition* start, const PeLibPosition* goal);
    PeLibPath* (*curvedPath)(PeLibMesh* self, PeLibShape* shape, PeLibPath* path, void* context,
                             const int32_t startVector[2], const int32_t endVector[2],
                             int32_t sectionLength, float turnRatio1, float turnRatio2);
};
struct PeLibMesh {
    const PeLibMeshCalls* calls;
};

struct PeLibEngineCalls {
    // coordinates: count x, y pairs.
    PeLibShape* (*newShape)(PeLibEngine* self, uint32_t count, const int32_t* coordinates);
    PeLibMesh* (*loadMesh)(PeLibEngine* self, const char* format, const void* data,
                           uint32_t bytes, const char* const* options);
    // Frees the engine with every mesh and shape it made.
    void (*tearDown)(PeLibEngine* self);
};
struct PeLibEngine {
    const PeLibEngineCalls* calls;
};

using PeLibEntryProc = PeLibEngine* (*)(PeLibErrorHandler* handler);

} // extern "C"

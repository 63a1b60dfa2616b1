// Large triangles placed in the map (the Occluders chunk): each frame the map render
// takes those near the camera and makes the frustum cull what lies behind them. A tree
// over the occluders' centres answers "within reach of the camera"; it is rebuilt on the
// first query after a change. The chunk is never bloated (Stripped headers in every stage).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t OCCLUDERS_SIGNATURE = 0x46554342; // "BCUF"
constexpr uint32_t OCCLUDERS_VERSION = 1;
// Occluders further than this from the camera (centre distance) are not used.
constexpr float OCCLUDERS_REACH = 20000.0f;

struct Occluder {
    uint32_t id;
    TArray<Coord3f> vertices{21};
    Coord3f centre;
    HGrModel debugModel; // null in the client
};

struct OccluderNode {
    Occluder* occluder[2];
    float radius[2];
    OccluderNode* child[2];
};

struct OccluderWalkStep {
    const OccluderNode* node;
    uint32_t side;
};

struct OccludersData {
    TArray<Occluder*> occluders{64};
    OccluderNode root = {};
    uint32_t dirty = 1;
    uint32_t debug = 0;
    // The query's walk and finds, kept so the per-frame query allocates nothing.
    TArray<OccluderWalkStep> walk{64};
    TArray<Occluder*> found{64};
};

OccludersData* OccludersCreate();
// Null on any short or mismatched part.
OccludersData* OccludersImport(uint32_t bytes, const void* data, const char16_t* names);
void OccludersDestroy(OccludersData* set);
// Returns the new occluder's index.
uint32_t OccludersAdd(OccludersData* set, const Coord3f* vertices, uint32_t count, uint32_t id);
// The occluders within reach of the position, in the tree's depth-first order.
void OccludersQuery(OccludersData* set, const Coord3f& position, TArray<Occluder*>* found);
// The vertices of the occluders within reach, three to a triangle; occluders of any
// other vertex count are left out, as the frustum takes triangles only.
void OccludersGetTriangles(OccludersData* set, const Coord3f& position,
                           TArray<Coord3f>* triangles);
void OccludersAddDebugModels(OccludersData* set, TArray<HGrModel>* models);

// Frustums: the current view and projection frozen for drawing, culled against and
// read back by the back ends by id. Built lazily after the view or projection
// changed, reference counted, and pooled: a released frustum gives its id back and
// waits on a spare list for reuse. Also the transform callbacks of the back ends.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

#include <atomic>
#include <cstdint>

// Id kind 3 while live; DDI_IDS with no id while pooled.
class CIGrFrustum : public CIGrIdObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
    CIGrFrustum();
    ~CIGrFrustum() override;

    uint32_t GetId() const { return m_id; }
    uint32_t GetType() const { return m_type; }
    int32_t GetRefCount() const { return m_frustumRefs.load(); }

    // Count 1 is the one holder (the current frustum, a binder or the pool): the
    // last release keeps it and returns the object to the pool.
    std::atomic<int32_t> m_frustumRefs{1};
    float m_length; // near-plane centre to far-plane centre, world units
    GrMatrix m_view;
    GrMatrix m_projection;
    Plane4f m_planes[GR_FRUSTUM_PLANES]; // outward normals
    // 0 the apex (orthographic: the near rectangle's centre), 1..4 the far corners
    // at clip (-1, -1), (1, -1), (1, 1), (-1, 1).
    Coord3f m_points[5];
    TArray<Plane4f> m_occluders; // GR_OCCLUDER_PLANES per occluder
    TLink<CIGrFrustum> m_spareLink;
};

// The current frustum, built from the current view and projection when there is
// none (a device must exist). The current frustum holds one reference; a binder
// takes its own with IGrFrustumAddRef and drops it with GrFrustumRelease.
CIGrFrustum* IGrFrustumGetCurrent();
CIGrFrustum* GrFrustumGetCurrent();
void IGrFrustumAddRef(CIGrFrustum* frustum);
void GrFrustumRelease(CIGrFrustum* frustum);
// Replaces the current frustum's occluders by five planes per quad of four corners.
void GrFrustumSetOccluders(uint32_t count, const Coord3f (*quads)[4]);
// The same for triangles, three points each (the last edge's plane is the fifth).
void GrFrustumSetTriangleVolumes(uint32_t count, const Coord3f* triangles);
void GrFrustumGetPlanes(const CIGrFrustum* frustum, const Plane4f** planes, const Coord3f** points);
void GrFrustumGetCullData(const CIGrFrustum* frustum, uint32_t* id, const Plane4f** planes,
                          float* length, uint32_t* occluderPlaneCount,
                          const Plane4f** occluderPlanes);
const GrMatrix* GrFrustumGetView(const CIGrFrustum* frustum);
// At the last device's destruction: drops the current frustum, frees the pool.
void GrFrustumDestroyPool();
// Pooled frustums, for tests and diagnostics.
uint32_t IGrFrustumGetPoolCount();

// What the transform callbacks read of a model: its owner registers these. Each takes
// the model object of a model id; counts and arrays stay valid until the model changes.
struct GrModelTransformProcs {
    // Brings the transforms up to date; asserts the submodel index.
    void (*getSubmodelTransforms)(CIGrIdObject* model, uint32_t submodel, uint32_t* count,
                                  const GrMatrix** palette);
    void (*getAuxTransforms)(CIGrIdObject* model, uint32_t* count, const GrMatrix** transforms);
    void (*getTextureTransforms)(CIGrIdObject* model, uint32_t* count, const GrMatrix** transforms);
};
void IGrFrustumSetModelProcs(const GrModelTransformProcs* procs);

// Transform callbacks of the back ends, by id. Array results live in a scratch array
// of each callback, reused by its next call.
void DdiFrustumGetView(uint32_t frustumId, float view[16], float projection[16], float eye[3]);
// Returns the count: one row per transform, the W row of projection x view x transform.
uint32_t DdiFrustumGetSubmodelMatrices(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                       const float (**rows)[4]);
void DdiModelGetMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                            const float (**matrices)[12]);
void DdiModelGetMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                            const float (**matrices)[16]);
void DdiModelGetMatrix(uint32_t modelId, uint32_t submodel, const GrMatrix** matrix);
// Entries whose index is -1 keep what the previous call left there.
void DdiModelGetTransformIndices(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                 const float (**blocks)[4]);
void DdiModelGetTextureMatrices(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                const uint32_t threeD[], const float (**matrices)[16]);

// Queueing models for drawing: each model puts the render records of its drawable
// submodels into the caller's sort groups and stays on its device's render list until
// the device closes the sub-frame, so its structure cannot change while the back end
// may still read the records. Game thread only; the lists are program-wide, unlocked.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Flags of a queueing call: with it only sort order 16 is queued, without it the rest.
constexpr uint32_t GR_RENDER_LAST_SORT_ONLY = 0x2;
constexpr uint32_t GR_SORT_LAST = GR_SORTS - 1;
constexpr uint32_t GR_SORT_GROUP_STEP = 64;

typedef TArray<GrSubmodel*> GrSortGroup;

// Adds a render reference and lists the model on the device, then queues the submodels
// of its render group (when in groupMask) that pass the frustum.
void GrModelQueueRender(uint32_t deviceId, CIGrModel* model, uint32_t groupMask, uint32_t flags,
                        GrSortGroup sortGroups[GR_SORTS]);
// Drops the render references of the device's listed models.
void GrModelEndSubFrame(uint32_t deviceId);
// Models listed on a device, for tests and diagnostics.
uint32_t IGrModelGetRenderListCount(uint32_t deviceId);

// Flags of GrModelIntersectRay.
constexpr uint32_t GR_RAY_SKIP_TRANSLUCENT = 0x1;

// Ray (radius 0) or perspective cone (half-width radius per unit along the ray) test
// against the model's geometry; direction has unit length. distance: in the farthest
// distance of interest, out the nearest hit. Non-zero when some submodel was hit.
uint32_t GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3],
                             float radius, float* distance, uint32_t flags);

// Drawing model lists. GrDeviceRenderModels has each model queue its visible submodels
// into the 17 program-wide sort groups, sorts each group by its sort type, and writes
// the groups in order as draw batches (DDI_DRAW_BATCH with its state and draw packets)
// on the device's command queue; nothing is submitted. A batch ends where the lights
// its items need would overflow the device's light slots. The models stay queued, and
// must not change in structure, until the device closes the sub-frame.

// Flags of GrDeviceRenderModels, besides GR_RENDER_LAST_SORT_ONLY: keep the nearest
// distances of the previous call (a second pass over the same models).
constexpr uint32_t GR_RENDER_KEEP_DISTANCES = 0x1;

enum EGrSortType : uint32_t {
    GR_SORT_TYPE_NONE = 0,          // group 0: must stay empty
    GR_SORT_TYPE_NEAREST_STATE = 1, // state groups together, nearest state first
    GR_SORT_TYPE_BACK_TO_FRONT = 2, // item distance, farthest first
    GR_SORT_TYPE_STATE = 3,         // state ids only
};
uint32_t IGrRenderGetSortType(uint32_t sortGroup);

// models: count HGrModel handles.
void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel models[],
                          uint32_t flags);

// The light module as draw batches use it. GrLightCollect gives slots to the lights
// of the zones that reach the bound, ORs them into both sets (itemLights is cleared
// first) and queues the uploads; false when the batch's slots ran out.
uint32_t GrLightGetAmbient();
bool GrLightCollect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* zone2,
                    const GrBound& bound, uint32_t includeOmni, uint32_t* itemLights,
                    uint32_t* batchLights, uint32_t scratch);
// Test seam: the light module's answers come from these procs; null restores it.
struct GrRenderLightProcs {
    uint32_t (*getAmbient)(void* param);
    bool (*collect)(void* param, uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* zone2,
                    const GrBound& bound, uint32_t includeOmni, uint32_t* itemLights,
                    uint32_t* batchLights);
    void* param;
};
void IGrRenderSetLightProcs(const GrRenderLightProcs* procs);

// The nearest item distance of a shader or collage id in the last call (+infinity for
// an id no item used), for tests.
float IGrRenderGetShaderDistance(uint32_t shaderId);
float IGrRenderGetCollageDistance(uint32_t collageId);

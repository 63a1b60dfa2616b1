// Queueing models for drawing: each model puts the render records of its drawable
// submodels into the caller's sort groups and stays on its device's render list until
// the device closes the sub-frame, so its structure cannot change while the back end
// may still read the records. Game thread only; the lists are program-wide, unlocked.
#pragma once

#include "Base/Rtl/Array.h"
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

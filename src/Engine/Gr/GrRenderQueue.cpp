/*
 * Picks the submodels of a model that get drawn and keeps count of the models held for each
 * device. GrModelQueueRender takes a render reference, culls against the model's frustum, stamps
 * the survivors with what the draw packets need and adds their addresses to the caller's sort
 * groups. GrModelEndSubFrame gives the references back, so it must follow for the same device id.
 */
#include "Engine/Gr/GrRender.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrPerf.h"

#include <cmath>
#include <new>

namespace {

typedef TArray<CIGrModel*> RenderQueueList;

// By device id; the lists themselves never move, so a list pointer stays valid.
struct RenderQueueLists : TArray<RenderQueueList*> {
    ~RenderQueueLists() {
        for (RenderQueueList* list : *this)
            if (list) {
                // The list was built by placement new in MemAlloc memory, so it is destroyed and
                // freed in two steps.
                list->~RenderQueueList();
                MemFree(list);
            }
    }
};
RenderQueueLists s_renderQueueLists;

RenderQueueList* RenderQueueGetList(uint32_t deviceId) {
    if (deviceId >= s_renderQueueLists.Count()) {
        uint32_t old = s_renderQueueLists.Count();
        s_renderQueueLists.SetCount(deviceId + 1);
        // Ids skipped over get null too; a list is made only when its device first queues a model.
        for (uint32_t i = old; i <= deviceId; ++i)
            s_renderQueueLists[i] = nullptr;
    }
    RenderQueueList*& list = s_renderQueueLists[deviceId];
    if (!list)
        list = new (MemAlloc(sizeof(RenderQueueList))) RenderQueueList();
    return list;
}

// Triangles and vertices the submodel draws.
void RenderQueueCount(const GrSubmodel& sub, uint32_t* triangles, uint32_t* vertices) {
    if (sub.geoset) {
        *triangles = IGrGeosetGetIndexCount(sub.geoset) / 3;
        *vertices = IGrGeosetGetVertexCount(sub.geoset);
    } else if (sub.dynaset) {
        // Without indices, every three vertices make a triangle: 12 vertices give 4.
        uint32_t indices = sub.dynaset->GetIndexCount();
        *vertices = sub.dynaset->GetVertexCount();
        *triangles = (indices ? indices : *vertices) / 3;
    } else {
        *triangles = 0;
        *vertices = 0;
    }
}

} // namespace

void GrModelQueueRender(uint32_t deviceId, CIGrModel* model, uint32_t groupMask, uint32_t flags,
                        GrSortGroup sortGroups[GR_SORTS]) {
    // Comes before every early return, so that reference and list entry always pair up. A model
    // queued twice is listed twice and released twice.
    ++model->m_renderRefCount;
    RenderQueueGetList(deviceId)->Add(model);

    // The range is checked first because shifting a 32-bit value by 32 or more is undefined.
    if (model->m_renderGroup >= 32 || !(groupMask & (1u << model->m_renderGroup)))
        return;
    IGrModelRefresh(model);

    ASSERT_MSG(model->m_frustum, "m_frustum");
    uint32_t frustumId = 0;
    const Plane4f* planes = nullptr;
    float depth = 0;
    uint32_t occluderPlanes = 0;
    const Plane4f* occluders = nullptr;
    GrFrustumGetCullData(model->m_frustum, &frustumId, &planes, &depth, &occluderPlanes,
                         &occluders);
    uint32_t quality = IGrDeviceGetQualityLevel(deviceId);
    bool lastOnly = (flags & GR_RENDER_LAST_SORT_ONLY) != 0;

    uint32_t queued = 0;
    for (GrSubmodel& sub : model->m_submodel) {
        if (!sub.visible || !IGrMaterialIsReady(sub.material))
            continue;
        float distance = 0;
        if (!GrBoundTestFrustum(sub.bound, planes, depth, occluderPlanes, occluders, &distance))
            continue;
        // Back ends sort on it and index by it: never negative, never NaN.
        if (!(distance >= 0))
            distance = 0;
        // Stored before the sort order check, so a visible submodel left to the other pass has its
        // distance updated too.
        sub.distance = distance;
        // Skips when the two disagree: with the flag only order 16 remains, without it everything
        // else.
        if (lastOnly != (sub.sortOrder == GR_SORT_LAST))
            continue;
        uint32_t triangles = 0, vertices = 0;
        RenderQueueCount(sub, &triangles, &vertices);
        if (!triangles)
            continue;
        ASSERT_MSG(vertices, "vertexCount");

        sub.frustumId = frustumId;
        sub.lightZone = model->m_lightZone;
        sub.lightZone2 = nullptr;
        ASSERT_MSG(sub.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        // Points into the model's own array, which the render reference keeps from changing.
        sortGroups[sub.sortOrder].Add(&sub);
        IGrMaterialPreloadTextures(sub.material, deviceId, quality, sub.distance);
        IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAdd(GR_COUNTER_VERTICES, vertices);
        ++queued;
    }
    // Counts culled submodels as well, unlike the queued counter.
    IGrPerfAdd(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAdd(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAdd(GR_COUNTER_TRANSFORMS,
               model->m_textureTransform.Count() + model->m_combiner.GetWorldTransformCount());
}

void GrModelEndSubFrame(uint32_t deviceId) {
    if (deviceId >= s_renderQueueLists.Count() || !s_renderQueueLists[deviceId])
        return;
    RenderQueueList* list = s_renderQueueLists[deviceId];
    for (CIGrModel* model : *list) {
        ASSERT_MSG(model->m_renderRefCount, "m_renderRefCount");
        --model->m_renderRefCount;
    }
    // Emptied so that a second call does not drop the same references again.
    list->Shrink(0);
}

uint32_t IGrModelGetRenderListCount(uint32_t deviceId) {
    if (deviceId >= s_renderQueueLists.Count() || !s_renderQueueLists[deviceId])
        return 0;
    return s_renderQueueLists[deviceId]->Count();
}

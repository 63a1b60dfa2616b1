/*
 * Turns a list of models into draw batches on a device's command queue. GrDeviceRenderModels has
 * the models queue their submodels into the sort groups, records the nearest distance per shader
 * and collage id, sorts the groups and joins them into one sequence. RenderListCollect then finds
 * how far a batch can reach before its lights overflow, and RenderListWriteBatch writes the
 * packets of that span. The distances must be ready before the sorting that compares them, and the
 * lights before the draw packets that carry them. Groups, sequence and tables are shared by all
 * devices, so calls must not overlap.
 */
#include "Engine/Gr/GrRender.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cstddef>
#include <limits>

// Back ends read the submodel's constant table as their own record type.
static_assert(sizeof(GrSubmodelConstant) == sizeof(DdiMatConstant));
// RenderListWriteBatch passes the table on by a pointer cast, so equal size is not enough: the
// values must also sit at the same offset.
static_assert(offsetof(GrSubmodelConstant, value) == offsetof(DdiMatConstant, value));

namespace {

// Indexed by sort order: 0 stays empty, 1 to 3 go by nearest state, 4 to 11 back to front, 12 to
// 14 by state, 15 and 16 back to front.
constexpr uint32_t s_sortType[GR_SORTS] = {
    GR_SORT_TYPE_NONE,
    GR_SORT_TYPE_NEAREST_STATE, GR_SORT_TYPE_NEAREST_STATE, GR_SORT_TYPE_NEAREST_STATE,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_STATE, GR_SORT_TYPE_STATE, GR_SORT_TYPE_STATE,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
};

// The neutral start of a minimum: every finite distance is below it.
constexpr float s_renderListFar = std::numeric_limits<float>::infinity();

// Program-wide and kept, so that a call allocates nothing once they reached their sizes.
struct RenderListState {
    // One entry per sort order. An entry left out here would be default-constructed, without the
    // growth step.
    GrSortGroup groups[GR_SORTS] = {
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP), GrSortGroup(GR_SORT_GROUP_STEP),
        GrSortGroup(GR_SORT_GROUP_STEP),
    };
    // The sorted groups joined in ascending order; like the groups it borrows pointers into the
    // models' submodel arrays.
    GrSortGroup sequence{GR_SORT_GROUP_STEP};
    // Indexed directly by shader id, so its length follows the highest id met, not the number of
    // shaders in use.
    TArray<float> shaderDistance{GR_SORT_GROUP_STEP};
    TArray<float> collageDistance{GR_SORT_GROUP_STEP};
};

// Built on the first call, so its use does not depend on the order in which static objects are
// constructed.
RenderListState& RenderListGet() {
    static RenderListState s_renderListState;
    return s_renderListState;
}

// Meaningful only while s_renderListLightsSet is true; otherwise the procs are null.
GrRenderLightProcs s_renderListLights;
bool s_renderListLightsSet = false;

// Grows a distance table to cover id; new entries get fill.
inline void RenderListCover(TArray<float>& table, uint32_t id, float fill) {
    if (id < table.Count())
        return;
    // An invalid id must stop here, or the table would be sized after a marker value.
    ASSERT(id != DDI_INVALID_ID);
    uint32_t old = table.Count();
    table.SetCount(id + 1);
    // With 64 entries and id 70, the count becomes 71 and entries 64 to 70 get the fill.
    for (uint32_t i = old; i <= id; ++i)
        table[i] = fill;
}

// Leaves the smallest item distance under each queued id: a shader used at 12, 3 and 8 ends at 3.
// With keep, the known ids hold their earlier values and the tables only grow.
void RenderListDistances(RenderListState& state, bool keep) {
    TArray<float>& shaders = state.shaderDistance;
    TArray<float>& collages = state.collageDistance;
    if (!keep) {
        for (float& d : shaders)
            d = s_renderListFar;
        for (float& d : collages)
            d = s_renderListFar;
    }
    // In a second pass, an id beyond the tables gets 0 and so counts as nearest; its real distance
    // is not taken.
    const float fill = keep ? 0.0f : s_renderListFar;
    // The counter is unsigned, so it stops at 1 and never has to pass below zero. The order of the
    // groups does not matter to a minimum.
    for (uint32_t g = GR_SORTS - 1; g >= 1; --g)
        for (const GrSubmodel* item : state.groups[g]) {
            RenderListCover(shaders, item->shaderId, fill);
            RenderListCover(collages, item->collageId, fill);
            if (keep)
                continue;
            float& s = shaders[item->shaderId];
            if (item->distance < s)
                s = item->distance;
            float& c = collages[item->collageId];
            if (item->distance < c)
                c = item->distance;
        }
}

// Shader, collage, frustum, each ascending.
inline bool RenderListStateLess(const GrSubmodel* a, const GrSubmodel* b) {
    // Items equal in all three ids count as equivalent, and std::sort leaves their relative order
    // open.
    if (a->shaderId != b->shaderId)
        return a->shaderId < b->shaderId;
    if (a->collageId != b->collageId)
        return a->collageId < b->collageId;
    return a->frustumId < b->frustumId;
}

void RenderListSort(RenderListState& state, uint32_t sortGroup) {
    GrSortGroup& items = state.groups[sortGroup];
    GrSubmodel** first = items.Ptr();
    GrSubmodel** last = first + items.Count();
    switch (s_sortType[sortGroup]) {
    // Items of one shader stay together, and the shader with the nearest item comes first.
    case GR_SORT_TYPE_NEAREST_STATE: {
        const float* shaders = state.shaderDistance.Ptr();
        const float* collages = state.collageDistance.Ptr();
        std::sort(first, last, [shaders, collages](const GrSubmodel* a, const GrSubmodel* b) {
            if (a->shaderId != b->shaderId) {
                float da = shaders[a->shaderId], db = shaders[b->shaderId];
                // Equal distances fall back to the id. Otherwise shaders 4 and 9, both nearest at
                // 2.0, could have their items mixed and cost extra state changes.
                if (da != db)
                    return da < db;
                return a->shaderId < b->shaderId;
            }
            if (a->collageId != b->collageId) {
                // This is the collage's nearest distance over all groups and shaders, not just
                // among the items of this shader.
                float da = collages[a->collageId], db = collages[b->collageId];
                if (da != db)
                    return da < db;
                return a->collageId < b->collageId;
            }
            return a->frustumId < b->frustumId;
        });
        break;
    }
    case GR_SORT_TYPE_BACK_TO_FRONT:
        std::sort(first, last, [](const GrSubmodel* a, const GrSubmodel* b) {
            // Comparing with != and > is a valid order only without NaN, which GrModelQueueRender
            // replaces by 0.
            if (a->distance != b->distance)
                return a->distance > b->distance;
            return RenderListStateLess(a, b);
        });
        break;
    case GR_SORT_TYPE_STATE:
        std::sort(first, last, RenderListStateLess);
        break;
    default:
        // Group 0 would end up here; GrDeviceRenderModels starts sorting at group 1.
        ASSERT_NO_VALID_CASE(s_sortType[sortGroup]);
    }
}

// A geoset is taken to have normals; a dynaset must say so in its vertex format, and an item with
// neither gets no lights.
inline bool RenderListHasNormals(const GrSubmodel* item) {
    return item->geoset || (item->dynaset && (item->dynaset->GetFvf() & GR_FVF_NORMAL));
}

// The sorted items lie scattered in memory: the loops over them fetch a few ahead, so
// that the fields they read (two cache lines) are there when the item's turn comes.
constexpr uint32_t kRenderListAhead = 8;
inline void RenderListFetchAhead(GrSubmodel* const* items, uint32_t i, uint32_t end) {
    // The last eight turns fetch nothing, since the index ahead would lie past the end.
    if (i + kRenderListAhead < end) {
        const char* at = reinterpret_cast<const char*>(items[i + kRenderListAhead]);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
    }
}

// The queue and offset of the packet just reserved: the header is written last, after
// the queue may have moved.
void RenderListLocate(CGrDevice* device, const void* packet, uint32_t* queue, uint32_t* offset) {
    auto at = static_cast<const uint8_t*>(packet);
    // The reservation yields just an address, so the queue is found as the one whose bytes contain
    // it. An offset stays right when the bytes move, which a pointer would not.
    for (uint32_t q = 0; q < GR_QUEUES; ++q) {
        const TArray<uint8_t>& bytes = device->m_queue[q];
        if (at >= bytes.Ptr() && at < bytes.Ptr() + bytes.Count()) {
            *queue = q;
            *offset = uint32_t(at - bytes.Ptr());
            return;
        }
    }
    ASSERT_MSG(false, "batchBytesOffset");
}

// Reserves a packet, sets its type and adds its full packet size to the batch's running length.
// The caller fills in the other fields before reserving again, because the next reservation may
// move the queue.
template <class T> T* RenderListAlloc(CGrDevice* device, uint32_t type, uint32_t* bytes) {
    constexpr uint32_t size = DdiPacketSize(uint32_t(sizeof(T)));
    auto packet = static_cast<T*>(IGrDeviceObjAllocCommand(device, GR_QUEUE_DEVICE, size));
    packet->hdr.type = type;
    *bytes += size;
    return packet;
}

// Gathers the lights of the batch that starts at `first`; the index where it ends.
uint32_t RenderListCollect(CGrDevice* device, GrSubmodel* const* items, uint32_t first,
                           uint32_t count) {
    // A debug set replaces the material flags when drawing, so the item's own lights flag cannot
    // rule out lighting here.
    const bool debug = device->m_debug != nullptr;
    uint32_t batchLights = 0;
    for (uint32_t i = first; i < count; ++i) {
        RenderListFetchAhead(items, i, count);
        GrSubmodel* item = items[i];
        // Cleared before the skip below, so that an unlit item does not carry a light set from an
        // earlier call into its draw packet.
        item->lightSet = 0;
        if (!(debug || (item->materialFlags & GR_MATERIAL_LIGHTS)) || !RenderListHasNormals(item))
            continue;
        // A batch from item 10 that runs out of slots at item 14 ends there, and 14 has its lights
        // collected anew in the next one. The first item is accepted even on failure: returning
        // its own index would make an empty batch and GrDeviceRenderModels would never advance.
        if (!GrLightCollect(device->m_id, item->lightZone, item->lightZone2, item->bound, 1,
                            &item->lightSet, &batchLights, 0) &&
            i != first)
            return i;
    }
    return count;
}

// Writes the batch header, then for each item the shader and texture packets that differ from the
// previous item's, followed by its draw packet. The length is known only at the end and is filled
// in then.
void RenderListWriteBatch(CGrDevice* device, GrSubmodel* const* items, uint32_t first,
                          uint32_t end, uint32_t ambient, const float* collageDistance) {
    uint32_t bytes = 0;
    auto header = RenderListAlloc<DdiDrawBatch>(device, DDI_DRAW_BATCH, &bytes);
    // Written now, while the pointer from the reservation still holds.
    header->ambient = ambient;
    uint32_t queue = GR_QUEUES, offset = 0;
    RenderListLocate(device, header, &queue, &offset);

    // No state is carried over from the previous batch: the invalid ids make the first item set
    // both shader and textures.
    uint32_t lastShader = DDI_INVALID_ID, lastCollage = DDI_INVALID_ID;
    uint32_t lastGroup = 0, order = 0;
    for (uint32_t i = first; i < end; ++i) {
        RenderListFetchAhead(items, i, end);
        const GrSubmodel* item = items[i];
        uint32_t shaderId = item->shaderId, shaderFlags = item->shaderFlags;
        uint32_t collageId = item->collageId, materialFlags = item->materialFlags;
        // A debug set draws with its own materials; the submodel keeps its ids.
        if (device->m_debug)
            GrDebugPick(device->m_debug, &shaderId, &shaderFlags, &collageId, &materialFlags);
        // Compared after the debug pick, so items that share a debug shader need one packet
        // between them.
        if (shaderId != lastShader) {
            auto shader = RenderListAlloc<DdiSetShader>(device, DDI_SET_SHADER, &bytes);
            shader->shaderId = shaderId;
            shader->shaderFlags = shaderFlags;
            lastShader = shaderId;
        }
        if (collageId != lastCollage) {
            // Queued ids were covered by RenderListDistances and can index the table directly; the
            // getter checks the range and gives infinity for an id past it.
            auto collage = RenderListAlloc<DdiSetTextures>(device, DDI_SET_TEXTURES, &bytes);
            collage->listId = collageId;
            // The sets' collages are not among the queued ones.
            collage->distance = device->m_debug ? IGrRenderGetCollageDistance(collageId)
                                                : collageDistance[collageId];
            lastCollage = collageId;
        }
        // Back-to-front items each get a layer of their own, the others share one per group. Items
        // of groups 1, 1, 4, 4, 12, 12 get layers 1, 1, 2, 3, 4, 4. Counting restarts with each
        // batch.
        if (item->sortOrder != lastGroup || s_sortType[item->sortOrder] == GR_SORT_TYPE_BACK_TO_FRONT)
            ++order;
        lastGroup = item->sortOrder;

        const bool geoset = item->geoset != nullptr;
        auto draw = RenderListAlloc<DdiDraw>(device, geoset ? DDI_DRAW_GEOSET : DDI_DRAW_DYNASET,
                                             &bytes);
        draw->modelId = item->modelId;
        draw->submodel = item->index;
        draw->geometryId = geoset ? item->geosetId : item->dynasetId;
        draw->frustumId = item->frustumId;
        draw->flags = materialFlags;
        // One shift halves all four bytes, and the mask drops the bit each byte receives from its
        // neighbour: 0xFF804020 becomes 0x7FC02010, then 0x7F402010.
        draw->color = (materialFlags & GR_MATERIAL_HALF_COLOR)
                          ? (item->color >> 1) & 0x7F7F7F7Fu
                          : item->color;
        draw->layer = order;
        draw->lightMask = item->lightSet;
        // The packet holds the table's address, not its values, so the submodel must stay in place
        // until the back end has read it.
        draw->constants = reinterpret_cast<const DdiMatConstant*>(item->constant);
        draw->constantCount = item->constantCount;
    }
    ASSERT_MSG(queue < GR_QUEUES, "batchBytesOffset");
    // The address is worked out afresh, as the reservations since then may have moved the queue.
    // The length includes the header packet itself.
    reinterpret_cast<DdiDrawBatch*>(device->m_queue[queue].Ptr() + offset)->length = bytes;
}

} // namespace

uint32_t IGrRenderGetSortType(uint32_t sortGroup) {
    ASSERT(sortGroup < GR_SORTS);
    return s_sortType[sortGroup];
}

uint32_t GrLightGetAmbient() {
    // The light module keeps no ambient colour of its own: the back ends add the
    // lights' second colours instead.
    return s_renderListLightsSet ? s_renderListLights.getAmbient(s_renderListLights.param) : 0;
}

bool GrLightCollect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* zone2,
                    const GrBound& bound, uint32_t includeOmni, uint32_t* itemLights,
                    uint32_t* batchLights, uint32_t scratch) {
    // The replacement proc gets a cleared item set, as the header promises, and is not given
    // scratch.
    if (s_renderListLightsSet) {
        *itemLights = 0;
        return s_renderListLights.collect(s_renderListLights.param, deviceId, zone, zone2, bound,
                                          includeOmni, itemLights, batchLights);
    }
    return GrLightSelect(deviceId, zone, zone2, bound, includeOmni, itemLights, batchLights,
                         scratch);
}

void IGrRenderSetLightProcs(const GrRenderLightProcs* procs) {
    s_renderListLightsSet = procs != nullptr;
    // The struct is copied, so the caller's need not outlive the call, but whatever param points
    // to must.
    s_renderListLights = procs ? *procs : GrRenderLightProcs{};
}

float IGrRenderGetShaderDistance(uint32_t shaderId) {
    const TArray<float>& table = RenderListGet().shaderDistance;
    return shaderId < table.Count() ? table[shaderId] : s_renderListFar;
}

float IGrRenderGetCollageDistance(uint32_t collageId) {
    const TArray<float>& table = RenderListGet().collageDistance;
    return collageId < table.Count() ? table[collageId] : s_renderListFar;
}

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel models[],
                          uint32_t flags) {
    CGrDevice* dev = IGrDeviceResolve(device);
    IGrDeviceOpenFrame(dev);
    IGrPerfAdd(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAdd(GR_COUNTER_MODELS, count);

    RenderListState& state = RenderListGet();
    // Drops the previous call's items; their pointers may no longer be valid.
    for (GrSortGroup& group : state.groups)
        group.Shrink(0);
    // The full mask lets render groups 0 to 31 through.
    for (uint32_t i = 0; i < count; ++i)
        GrModelQueueRender(dev->m_id, IGrModelFromHandle(models[i]), ~0u, flags, state.groups);

    RenderListDistances(state, (flags & GR_RENDER_KEEP_DISTANCES) != 0);
    ASSERT_MSG(!state.groups[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");

    GrSortGroup& sequence = state.sequence;
    sequence.Shrink(0);
    // Ascending order puts sort order 16 at the end of the sequence.
    for (uint32_t g = 1; g < GR_SORTS; ++g) {
        GrSortGroup& group = state.groups[g];
        if (group.Count() >= 2)
            RenderListSort(state, g);
        if (group.Count())
            sequence.Add(group.Ptr(), group.Count());
    }
    // Without items no batch is written, though the models are already listed on the device.
    if (!sequence.Count())
        return;

    const uint32_t ambient = GrLightGetAmbient();
    GrSubmodel* const* items = sequence.Ptr();
    const uint32_t total = sequence.Count();
    // Each end is the next start: 20 items whose lights overflow at 14 give batches 0 to 13 and 14
    // to 19.
    for (uint32_t first = 0; first < total;) {
        uint32_t end = RenderListCollect(dev, items, first, total);
        RenderListWriteBatch(dev, items, first, end, ambient, state.collageDistance.Ptr());
        first = end;
    }
}

/*
 * Builds geosets, hands them out as handles and answers questions about them. A creator fills a
 * fresh CIGrGeosetData, by building it from the caller's arrays or by copying another block, and
 * GrGeoCreateHandle then takes the first reference and wraps it in a CIGrGeoset. Blocks are
 * written only before that first reference; replacing the indices therefore fills a second block
 * and swaps the pointer. Queries, merging and the back-end callbacks read through the current
 * m_data and take no reference of their own.
 */
#include "Engine/Gr/GrGeo.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>

namespace {

// Rises together with the m_indexChanges of the geoset concerned, so an unchanged value means that
// no geoset has had its indices replaced since the last look.
uint32_t s_geoIndexChanges;

// The caller's block taken over, or a copy of it; null for no bytes.
template <class T>
T* GrGeoTakeBlock(const T* source, uint32_t count, bool adopt) {
    // Adoption passes ownership, hence the dropped const. The pointer is kept even when count is
    // 0, so that the block is still freed with the data; only the copying path turns an empty
    // input into null.
    if (adopt) {
        T* block = const_cast<T*>(source);
        if (count) {
            ASSERT(block);
            // Compares whole elements: a 100-byte block holds at most 50 indices of 16 bits.
            ASSERT_MSG(MemSize(block) / sizeof(T) >= count, "m_alloc >= m_count");
        }
        return block;
    }
    if (!count)
        return nullptr;
    ASSERT(source);
    return static_cast<T*>(MemDup(source, size_t(count) * sizeof(T)));
}

// An empty array gives 0, so the caller's "largest + 1" is never below 1.
uint32_t GrGeoLargest(const TArray<uint32_t>& values) {
    uint32_t largest = 0;
    for (uint32_t v : values)
        largest = v > largest ? v : largest;
    return largest;
}

void GrGeoCopyArray(TArray<uint32_t>* dest, const TArray<uint32_t>& source) {
    dest->SetCount(source.Count());
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (source.Count())
        std::memcpy(dest->Ptr(), source.Ptr(), source.Bytes());
}

// dst takes a copy of everything src holds but its indices, which every caller replaces
// (and a reference on its vertex block rather than a copy when shareVertices); dst must
// be new.
void GrGeoCopyData(CIGrGeosetData* dst, const CIGrGeosetData& src, bool shareVertices = false) {
    ASSERT_MSG(dst != &src, "dst != &src");
    ASSERT_MSG(dst->GetRefCount() == 0, "dst->GetRefCount() == 0");
    // The pointers are overwritten below without being freed, so a block that already had buffers
    // would leak them.
    ASSERT_MSG(!dst->m_indices && !dst->m_vertices, "!dst->m_indices && !dst->m_vertices");
    dst->m_groupCount = src.m_groupCount;
    dst->m_vertexRange = src.m_vertexRange;
    // GrGeoBuildData held this product to MAX_ALLOC when the vertices were first stored, which is
    // why it can be narrowed for the copy below.
    uint64_t bytes = uint64_t(src.m_vertexCount) * src.m_vertexSize;
    if (shareVertices && src.m_vertices) {
        // The reference goes to the block that really owns the vertices, so borrowing never forms
        // a chain. If B shares A's vertices and C is made from B, C refers to A, and B may go away
        // first.
        CIGrGeosetData* owner =
            src.m_vertexOwner ? src.m_vertexOwner : const_cast<CIGrGeosetData*>(&src);
        owner->AddRef();
        dst->m_vertexOwner = owner;
        dst->m_vertices = src.m_vertices;
    } else {
        dst->m_vertices = GrGeoTakeBlock(src.m_vertices, uint32_t(bytes), false);
    }
    GrGeoCopyArray(&dst->m_groupVertexCount, src.m_groupVertexCount);
    GrGeoCopyArray(&dst->m_groupTransformCount, src.m_groupTransformCount);
    GrGeoCopyArray(&dst->m_transformIndex, src.m_transformIndex);
    dst->m_vertexFvf = src.m_vertexFvf;
    dst->m_vertexCount = src.m_vertexCount;
    dst->m_vertexSize = src.m_vertexSize;
    dst->m_transformCount = src.m_transformCount;
}

// Returns a block with no references yet; GrGeoCreateHandle adds the first. Buffers marked for
// adoption belong to the block from here on, so the caller must not free them.
CIGrGeosetData* GrGeoBuildData(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                               const uint32_t* transformIndices, uint32_t flags) {
    // Several groups need the group element, as nothing else says which vertex belongs to which
    // group.
    ASSERT_MSG((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP),
               "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
    ASSERT_MSG(vertexFvf & GR_FVF_POSITION, "vertexFvf & GR_FVF_POSITION");
    auto data = new CIGrGeosetData;
    data->m_vertexFvf = vertexFvf;
    data->m_vertexSize = IGrDynasetVertexSize(vertexFvf);
    data->m_vertexCount = vertexCount;
    data->m_vertexRange = vertexCount;
    // Multiplied in 64 bits so that the limit sees the true size: 200,000,000 vertices of 24 bytes
    // make 4,800,000,000, which would wrap to 505,032,704 in 32 bits.
    uint64_t bytes = uint64_t(vertexCount) * data->m_vertexSize;
    ASSERT_MSG(bytes <= MAX_ALLOC, "vertexCount * vertexSize <= MAX_ALLOC");
    data->m_vertices = GrGeoTakeBlock(static_cast<const uint8_t*>(vertices), uint32_t(bytes),
                                      flags & GR_GEOSET_ADOPT_VERTICES);
    data->m_indices = GrGeoTakeBlock(indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    data->m_indexCount = indexCount;

    if (!groupCount)
        groupCount = 1;
    data->m_groupCount = groupCount;
    data->m_groupVertexCount.SetCount(groupCount);
    if (data->m_vertices && (vertexFvf & GR_FVF_GROUP)) {
        // The counters are raised from zero below, so they are cleared explicitly after SetCount.
        for (uint32_t& count : data->m_groupVertexCount)
            count = 0;
        const uint8_t* at = data->m_vertices + 12; // the group follows the position
        for (uint32_t v = 0; v < vertexCount; ++v, at += data->m_vertexSize) {
            uint32_t group;
            std::memcpy(&group, at, sizeof(group));
            // Tallies the vertices by group: group words 0, 0, 1, 1, 1 give the counts 2 and 3.
            // Each word must be below groupCount, since it is used directly as the index.
            ++data->m_groupVertexCount[group];
        }
    } else {
        // Without vertices or a group element there is nothing to tally, so only a single group
        // holding the whole vertex count makes sense.
        ASSERT_MSG(groupCount == 1, "groupCount == 1");
        data->m_groupVertexCount[0] = vertexCount;
    }

    data->m_groupTransformCount.SetCount(groupCount);
    for (uint32_t group = 0; group < groupCount; ++group) {
        uint32_t count = groupTransformCounts ? groupTransformCounts[group] : 1;
        // Each group needs at least one transform, so an explicit count of 0 is refused.
        ASSERT_MSG(count, "geo->groupTransformCount[group]");
        data->m_groupTransformCount[group] = count;
    }
    // Every group gets at least one entry, even when no table length is passed. The length is not
    // worked out from the per-group counts: groups with 2 and 3 transforms need
    // transformIndexCount 5.
    uint32_t tableCount = groupCount > transformIndexCount ? groupCount : transformIndexCount;
    data->m_transformIndex.SetCount(tableCount);
    for (uint32_t i = 0; i < tableCount; ++i)
        data->m_transformIndex[i] = transformIndices ? transformIndices[i] : 0;
    // Indices count from 0, so a table of 0, 2, 1 needs 3 transforms.
    data->m_transformCount = GrGeoLargest(data->m_transformIndex) + 1;
    return data;
}

// The reference added here is the one the CIGrGeoset holds and its destructor gives back.
HGrGeoset GrGeoCreateHandle(CIGrGeosetData* data) {
    data->AddRef();
    return HandleCreate(new CIGrGeoset(data), "HGrGeoset", GR_GEOMETRY_KEY);
}

// The block is only lent: it can be gone once the geoset is destroyed or its indices are replaced.
CIGrGeosetData* GrGeoDataOf(uint32_t geosetId) {
    return IGrIdGet<CIGrGeoset>(DDI_ID_GEOSET, geosetId)->m_data;
}

// Writes (u, v) into set texCoord of count vertices of format destFvf.
void GrGeoWriteTexCoords(uint32_t sourceFvf, uint32_t count, void* dest, uint32_t destFvf,
                         uint32_t texCoord, float u, float v) {
    ASSERT_MSG(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf), "texCoord < texCount");
    // A set that the source format has was already filled by the conversion and must not be
    // overwritten.
    if (sourceFvf & (GR_FVF_TEXCOORD0 << texCoord))
        return;
    GrFvfLayout layout = GrFvfGetLayout(destFvf);
    ASSERT(layout.texCoord[texCoord] >= 0);
    const float pair[2] = {u, v};
    // Starts at the wanted set inside the first vertex and then steps by whole vertices, leaving
    // the other elements alone.
    uint8_t* at = static_cast<uint8_t*>(dest) + layout.texCoord[texCoord];
    for (uint32_t i = 0; i < count; ++i, at += layout.size)
        std::memcpy(at, pair, sizeof(pair));
}

} // namespace

// Indices belong to the block itself, but vertices may be borrowed. Then only the reference on the
// owner is dropped, which deletes the owner too if it was the last.
CIGrGeosetData::~CIGrGeosetData() {
    MemFree(m_indices);
    if (m_vertexOwner)
        m_vertexOwner->Release();
    else
        MemFree(m_vertices);
}

// Needs a reference to drop, so a block that never had one cannot be disposed of this way. The
// caller must not touch the block afterwards.
void CIGrGeosetData::Release() {
    ASSERT(m_refCount);
    if (!--m_refCount)
        delete this;
}

// Paired with the operator delete below: storage from MemAlloc has to go back through MemFree.
void* CIGrGeoset::operator new(size_t bytes) {
    return MemAlloc(bytes);
}

void CIGrGeoset::operator delete(void* block) {
    MemFree(block);
}

CIGrGeoset::CIGrGeoset(CIGrGeosetData* data) : CIGrIdObject(DDI_ID_GEOSET), m_data(data) {}

CIGrGeoset::~CIGrGeoset() {
    m_data->Release();
}

// Makes a single group with one transform, index 0. If the format has a group element, every
// vertex must therefore carry group 0.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    return GrGeosetCreateGroups(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr,
                                0, nullptr, flags);
}

HGrGeoset GrGeosetCreateGroups(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                               const uint32_t* transformIndices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    return GrGeoCreateHandle(GrGeoBuildData(vertexCount, vertexFvf, vertices, indexCount, indices,
                                            groupCount, groupTransformCounts, transformIndexCount,
                                            transformIndices, flags));
}

HGrGeoset GrGeosetCreateFromGeoset(HGrGeoset source, uint32_t indexCount,
                                   const uint16_t* indices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    // Every object under the geometry key is an id object; only kind 4 is a geoset.
    auto object = static_cast<CIGrIdObject*>(HandleGet(source, GR_GEOMETRY_KEY));
    CIGrGeoset* sourcePtr =
        object && object->m_type == DDI_ID_GEOSET ? static_cast<CIGrGeoset*>(object) : nullptr;
    ASSERT(sourcePtr);
    auto data = new CIGrGeosetData;
    // Sharing applies to the vertices alone, and GR_GEOSET_ADOPT_VERTICES has no effect here
    // because no vertices are passed in.
    GrGeoCopyData(data, *sourcePtr->m_data, flags & GR_GEOSET_SHARE_VERTICES);
    data->m_indices = GrGeoTakeBlock(indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    data->m_indexCount = indexCount;
    return GrGeoCreateHandle(data);
}

// Other geosets may depend on the present block, so it is left as it is and a full replacement is
// prepared, with its own copy of the vertices.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t vertexRange, uint32_t flags) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    auto data = new CIGrGeosetData;
    GrGeoCopyData(data, *ptr->m_data);
    data->m_indices = GrGeoTakeBlock(indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    data->m_indexCount = indexCount;
    data->m_vertexRange = vertexRange;
    // Keep the groups needed to reach the range; there is always at least one.
    uint32_t groups = 0, total = 0;
    // Adds up group sizes until they pass the range. With groups of 4, 6 and 5 vertices and a
    // range of 7, the totals run 4, then 10, and two groups stay. A range of 0 still takes the
    // first group.
    while (total <= vertexRange && groups < data->m_groupVertexCount.Count())
        total += data->m_groupVertexCount[groups++];
    // Only the count shrinks. The per-group arrays keep all their entries, so a later call with a
    // larger range can bring groups back.
    data->m_groupCount = groups;

    data->AddRef();
    // May delete the old block, so everything needed from it has been copied by now.
    ptr->m_data->Release();
    ptr->m_data = data;
    ++ptr->m_indexChanges;
    ++s_geoIndexChanges;
    // Comes after the swap, so that a device fetching the geoset again by its id gets the new
    // lists.
    GrIdRelease(DDI_ID_GEOSET, ptr->m_id);
}

uint32_t IGrGeosetGetIndexChanges() {
    return s_geoIndexChanges;
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CIGrGeoset*>(IGrIdFromHandle(geoset, GR_GEOMETRY_KEY, DDI_ID_GEOSET));
}

// The new handle stands for the same object, so it shares the id and sees later index changes.
HGrGeoset IGrGeosetAddRef(CIGrGeoset* geoset) {
    ASSERT(geoset);
    return HandleCreate(geoset, "HGrGeoset", GR_GEOMETRY_KEY);
}

uint32_t IGrGeosetGetId(const CIGrGeoset* geoset) {
    return geoset->m_id;
}

// After GrGeosetSetIndices this can be smaller than the number of entries in the per-group arrays,
// so loops over groups must use this count.
uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_groupCount;
}

uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_indexCount;
}

uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_vertexCount;
}

// Starts out as the vertex count and from then on is whatever GrGeosetSetIndices was last given.
uint32_t IGrGeosetGetVertexRange(const CIGrGeoset* geoset) {
    return geoset->m_data->m_vertexRange;
}

uint32_t IGrGeosetGetFvf(const CIGrGeoset* geoset) {
    return geoset->m_data->m_vertexFvf;
}

// Worked out when the block is built and copied along after that, so it does not fall when a
// smaller vertex range drops groups.
uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_transformCount;
}

void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices) {
    *groupTransformCounts = geoset->m_data->m_groupTransformCount.Ptr();
    *transformIndices = geoset->m_data->m_transformIndex.Ptr();
}

// Takes each group as one run of consecutive vertices, in group order, so the vertices must be
// stored sorted by group for the bounds to be right.
void IGrGeosetGetGroupBounds(const CIGrGeoset* geoset, GrBound* bounds) {
    const CIGrGeosetData& data = *geoset->m_data;
    uint32_t first = 0;
    for (uint32_t group = 0; group < data.m_groupCount; ++group) {
        uint32_t count = data.m_groupVertexCount[group];
        // Keeps a run inside the vertex block: with 10 vertices, a run of 5 starting at 8 is cut
        // to 2. The sum is taken in 64 bits so that it cannot wrap.
        if (first + uint64_t(count) > data.m_vertexCount)
            count = first < data.m_vertexCount ? data.m_vertexCount - first : 0;
        GrBoundFromPoints(&bounds[group], count,
                          data.m_vertices + size_t(first) * data.m_vertexSize, data.m_vertexSize);
        first += count;
    }
}

// Both offsets are read as the place to write and advanced at the end, so successive calls pack
// geosets one behind the other. The caller starts them at the first free positions and provides
// enough room in both buffers.
void IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                     uint16_t* destIndices, const GrMatrix* world, const GrMatrix* texture,
                     uint32_t* vertexOffset, uint32_t* indexOffset) {
    const CIGrGeosetData& data = *geoset->m_data;
    // Geoset vertices hold every set up to the highest one, which ConvertFvf's layout
    // only matches when the sets are named without gaps.
    uint32_t sourceFvf = data.m_vertexFvf | GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(data.m_vertexFvf));
    if (data.m_vertexCount)
        ConvertFvf(destVertices, *vertexOffset, destFvf, data.m_vertices, sourceFvf,
                   data.m_vertexCount, world, world ? 1 : 0, world ? 1 : 0);
    // Works on the destination in place, so it has to follow the conversion that puts the
    // coordinates there.
    if (texture && GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexOffset, destFvf, 0, data.m_vertexCount,
                                *texture);
    for (uint32_t i = 0; i < data.m_indexCount; ++i) {
        uint32_t index = data.m_indices[i] + *vertexOffset;
        // Merged indices stay 16 bits wide: at vertex offset 65,530 index 5 still fits, while
        // index 6 would become 65,536. Callers must start another buffer before that point.
        ASSERT_MSG(index <= 0xFFFF, "index <= 0xFFFF");
        destIndices[*indexOffset + i] = uint16_t(index);
    }
    *vertexOffset += data.m_vertexCount;
    *indexOffset += data.m_indexCount;
}

// dest must point at this geoset's own first vertex, not at the start of a merged buffer, because
// writing begins there and covers its vertex count.
void IGrGeosetFillTexCoords(const CIGrGeoset* geoset, void* dest, uint32_t destFvf,
                            uint32_t texCoord, float u, float v) {
    GrGeoWriteTexCoords(geoset->m_data->m_vertexFvf, geoset->m_data->m_vertexCount, dest, destFvf,
                        texCoord, u, v);
}

void IGrGeosetClearTexCoords(const CIGrGeoset* geoset, void* dest, uint32_t destFvf,
                             uint32_t texCoord) {
    GrGeoWriteTexCoords(geoset->m_data->m_vertexFvf, geoset->m_data->m_vertexCount, dest, destFvf,
                        texCoord, 0, 0);
}

// The index pointer is lent, so the back end must copy what it needs before the indices are
// replaced or the geoset is destroyed.
void DdiGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* vertexRange) {
    const CIGrGeosetData* data = GrGeoDataOf(geosetId);
    *indexCount = data->m_indexCount;
    *indices = data->m_indices;
    *vertexRange = data->m_vertexRange;
}

// The vertices are the stored ones, untransformed and in the geoset's own format, and are lent on
// the same terms as the indices.
void DdiGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFvf) {
    const CIGrGeosetData* data = GrGeoDataOf(geosetId);
    *vertexCount = data->m_vertexCount;
    *vertices = data->m_vertices;
    *vertexFvf = data->m_vertexFvf;
}

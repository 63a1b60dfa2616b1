/*
 * Holds vertices and indices in ordinary arrays that the game rewrites, and copies them into the
 * back end's buffers when asked. The game creates a dynaset, locks an array, writes it and unlocks
 * it; unlocking the vertices also sets the bound. The back end knows the object only by id: the
 * Ddi callbacks look it up, report its format and counts, then have OutputVertices fill buffers of
 * just those sizes. The base class keeps the group and transform tables, and CIGrDynaset adds the
 * data arrays.
 */
#include "Engine/Gr/GrDynaset.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFrustum.h"

#include <cstring>

namespace {

constexpr float GR_DYNASET_BOUND_LIMIT = 1000000.0f;

// Gives 0 for an empty array, the same as for an array of zeros.
uint32_t GrDynasetHighest(const TArray<uint32_t>& values) {
    uint32_t highest = 0;
    for (uint32_t v : values)
        highest = v > highest ? v : highest;
    return highest;
}

} // namespace

void IGrDynGeometryUpdateBound(GrBound* bound, const Coord3f* min, const Coord3f* max) {
    const float limit = GR_DYNASET_BOUND_LIMIT;
    // Only the outer sides are tested, min against the lower limit and max against the upper. A
    // min.x of -1,000,000 is still accepted, while -1,000,001 clears the bound.
    if (!min || !max || min->x < -limit || min->y < -limit || min->z < -limit ||
        max->x > limit || max->y > limit || max->z > limit) {
        GrBoundClear(bound);
        return;
    }
    // A NaN passes the limits but makes no bound: the bound's own check (and culling
    // later) would end the program over one bad vertex.
    float sum = min->x + min->y + min->z + max->x + max->y + max->z;
    // NaN is unequal to itself and carries through addition, so one comparison covers all six
    // coordinates.
    if (sum != sum) {
        GrBoundClear(bound);
        return;
    }
    GrBoundFromBox(bound, *min, *max);
}

// The slot count spans every slot up to the index: index 3 gives 4 slots, though the single group
// uses only the last.
CIGrDynGeometry::CIGrDynGeometry(uint32_t transformIndex)
    : CIGrIdObject(DDI_ID_DYNASET), m_transformSlotCount(transformIndex + 1), m_groupCount(1) {
    GrBoundClear(&m_bound);
    m_groupTransformCount.Add(1);
    m_transformIndex.Add(transformIndex);
}

CIGrDynGeometry::CIGrDynGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                                 uint32_t transformCount, const uint32_t* transformIndices)
    : CIGrIdObject(DDI_ID_DYNASET), m_groupCount(groupCount ? groupCount : 1) {
    GrBoundClear(&m_bound);
    m_groupTransformCount.SetCount(m_groupCount);
    for (uint32_t group = 0; group < m_groupCount; ++group) {
        uint32_t count = groupTransformCounts ? groupTransformCounts[group] : 1;
        ASSERT_MSG(count, "m_groupTransformCount[group]");
        m_groupTransformCount[group] = count;
    }
    // A non-null transformIndices must hold this many entries, not just transformCount: 4 groups
    // with a transformCount of 2 read 4 indices. Indices {0, 4, 2} give a slot count of 5, the
    // highest plus one.
    uint32_t indexCount = m_groupCount > transformCount ? m_groupCount : transformCount;
    m_transformIndex.SetCount(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
        m_transformIndex[i] = transformIndices ? transformIndices[i] : 0;
    m_transformSlotCount = GrDynasetHighest(m_transformIndex) + 1;
}

CIGrDynGeometry::~CIGrDynGeometry() = default;

// The caller's array needs room for m_groupCount entries.
void CIGrDynGeometry::GetGroupBounds(GrBound* bounds) const {
    for (uint32_t group = 0; group < m_groupCount; ++group)
        bounds[group] = m_bound;
}

// The pointers lead into the object's own arrays, so they must not be freed or used after the
// object is gone.
void CIGrDynGeometry::GetGroupTransforms(const uint32_t** groupTransformCounts,
                                         const uint32_t** transformIndices) const {
    *groupTransformCounts = m_groupTransformCount.Ptr();
    *transformIndices = m_transformIndex.Ptr();
}

void GrDynasetGetGroupTransforms(const CIGrDynGeometry* dynaset,
                                 const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices) {
    dynaset->GetGroupTransforms(groupTransformCounts, transformIndices);
}

void GrDynasetGetGroupBounds(const CIGrDynGeometry* dynaset, GrBound* bounds) {
    dynaset->GetGroupBounds(bounds);
}

// The vertex size is worked out once from the format: 0x109 gives 12 + 4 + 8 = 24 bytes. Both lock
// and output rely on it.
CIGrDynaset::CIGrDynaset(uint32_t fvf, uint32_t transformIndex)
    : CIGrDynGeometry(transformIndex), m_index(128), m_vertexData(256), m_vertexFvf(fvf),
      m_vertexSize(IGrDynasetVertexSize(fvf)) {}

void CIGrDynaset::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                 uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                                 const GrMatrix*, int* transformed, uint32_t) {
    // The buffers must have been sized from this object's current format and counts; changing the
    // geometry between the count query and the output trips these asserts.
    ASSERT(vertexFvf == m_vertexFvf);
    ASSERT(indexCount == m_index.Count());
    ASSERT(vertexCount == m_vertexCount);
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (m_vertexCount)
        std::memcpy(vertices, m_vertexData.Ptr(), size_t(m_vertexCount) * m_vertexSize);
    *transformed = 0; // the back end applies the submodel's transforms
    if (indexCount)
        std::memcpy(indices, m_index.Ptr(), size_t(indexCount) * sizeof(uint16_t));
}

CIGrDynaset* IGrDynasetResolve(HGrDynaset dynaset) {
    return static_cast<CIGrDynaset*>(IGrIdFromHandle(dynaset, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
}

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex) {
    auto dynaset = new CIGrDynaset(fvf, transformIndex);
    ASSERT(PropIsInteractive());
    return HandleCreate(dynaset, "HGrDynaset", GR_GEOMETRY_KEY);
}

uint8_t* GrDynasetLockVertices(HGrDynaset handle, uint32_t vertexCount) {
    CIGrDynaset* dynaset = IGrDynasetResolve(handle);
    ASSERT_MSG(!dynaset->m_verticesLocked, "!m_verticesLocked");
    // Multiplied in 64 bits so that the assert sees the true size before it is narrowed: 100
    // vertices of 24 bytes make 2400.
    uint64_t bytes = uint64_t(vertexCount) * dynaset->m_vertexSize;
    ASSERT_MSG(bytes <= UINT32_MAX, "vertexCount * m_vertexSize <= UINT32_MAX");
    dynaset->m_verticesLocked = 1;
    dynaset->m_vertexCount = vertexCount;
    // Resizing may move the storage, so a pointer from an earlier lock must not be used again.
    dynaset->m_vertexData.SetCount(uint32_t(bytes));
    return dynaset->m_vertexData.Ptr();
}

void GrDynasetUnlockVertices(HGrDynaset handle, const Coord3f* min, const Coord3f* max) {
    CIGrDynaset* dynaset = IGrDynasetResolve(handle);
    ASSERT_MSG(dynaset->m_verticesLocked, "m_verticesLocked");
    dynaset->m_verticesLocked = 0;
    // The box comes from the caller and is not checked against the vertices. Passing null for
    // either corner clears the bound.
    IGrDynGeometryUpdateBound(&dynaset->m_bound, min, max);
}

// Has its own flag, so vertices and indices can be locked at the same time and released in either
// order.
uint16_t* GrDynasetLockIndices(HGrDynaset handle, uint32_t indexCount) {
    CIGrDynaset* dynaset = IGrDynasetResolve(handle);
    ASSERT_MSG(!dynaset->m_indicesLocked, "!m_indicesLocked");
    dynaset->m_indicesLocked = 1;
    dynaset->m_index.SetCount(indexCount);
    return dynaset->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset handle) {
    CIGrDynaset* dynaset = IGrDynasetResolve(handle);
    ASSERT_MSG(dynaset->m_indicesLocked, "m_indicesLocked");
    dynaset->m_indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset handle, uint32_t indexCount, const uint16_t* indices) {
    CIGrDynaset* dynaset = IGrDynasetResolve(handle);
    // Returning here also means indices may be null when the count is 0.
    if (!indexCount) {
        dynaset->m_index.Clear();
        return;
    }
    dynaset->m_index.SetCount(indexCount);
    std::memcpy(dynaset->m_index.Ptr(), indices, size_t(indexCount) * sizeof(uint16_t));
}

// The id must belong to a live dynaset, since the object found is used without a null test.
uint32_t DdiDynasetGetFvf(uint32_t dynasetId) {
    return IGrIdGet<CIGrDynGeometry>(DDI_ID_DYNASET, dynasetId)->GetFvf();
}

uint32_t DdiDynasetGetIndexCount(uint32_t dynasetId) {
    return IGrIdGet<CIGrDynGeometry>(DDI_ID_DYNASET, dynasetId)->GetIndexCount();
}

uint32_t DdiDynasetGetVertexCount(uint32_t dynasetId) {
    return IGrIdGet<CIGrDynGeometry>(DDI_ID_DYNASET, dynasetId)->GetVertexCount();
}

void DdiDynasetOutput(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                      uint16_t* indices, uint32_t dynasetId, uint32_t frustumId,
                      const GrMatrix* transforms, int* transformed, uint32_t renderFlags) {
    // Both ids are turned into objects here, so derived kinds receive the frustum's view matrix
    // directly. A plain CIGrDynaset ignores it and the transforms, and reports its vertices as
    // untransformed.
    auto geometry = IGrIdGet<CIGrDynGeometry>(DDI_ID_DYNASET, dynasetId);
    auto frustum = IGrIdGet<CIGrFrustum>(DDI_ID_FRUSTUM, frustumId);
    geometry->OutputVertices(vertexCount, vertices, fvf, indexCount, indices, transforms,
                             GrFrustumGetView(frustum), transformed, renderFlags);
}

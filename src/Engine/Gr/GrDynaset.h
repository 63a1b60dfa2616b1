// Dynasets: geometry the game rewrites whenever it likes, written straight into the
// back end's buffers at draw time. CIGrDynGeometry is the base of every such object
// (plain dynasets here; cloth, clouds, lightning and streaks derive from it too).
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

typedef HHandle HGrDynaset;
// Shared with geosets: the id kind tells the two apart.
constexpr uint32_t GR_GEOMETRY_KEY = HandleKey("grgm");

// Bytes per vertex by the dynaset rule: 12 for each float vector bit and the tangent
// frame, 4 for group and diffuse, 8 per set up to the highest texture bit.
constexpr uint32_t IGrDynasetVertexSize(uint32_t fvf) {
    uint32_t size = 0;
    for (uint32_t bit : {0x1u, 0x4u, 0x10u, 0x20u, 0x40u})
        size += fvf & bit ? 12 : 0;
    for (uint32_t bit : {0x2u, 0x8u})
        size += fvf & bit ? 4 : 0;
    uint32_t sets = (fvf >> 8) & 0xFF, highest = 0;
    for (; sets; sets >>= 1)
        ++highest;
    return size + 8 * highest;
}
static_assert(IGrDynasetVertexSize(0x109) == 24);
static_assert(IGrDynasetVertexSize(0x135) == 56);
static_assert(IGrDynasetVertexSize(0x301) == 28);

// Clears the bound for a box reaching past +-1,000,000, for a box with a NaN and for
// no box; else sets it from the box.
void IGrDynGeometryUpdateBound(GrBound* bound, const Coord3f* min, const Coord3f* max);

class CIGrDynGeometry : public CIGrIdObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    // One group using transform slot `transformIndex`.
    explicit CIGrDynGeometry(uint32_t transformIndex);
    // groupCount groups (at least one) with the given transform counts (each non-zero;
    // null: 1 each), and max(groups, transformCount) transform indices (null: all 0).
    CIGrDynGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                    uint32_t transformCount, const uint32_t* transformIndices);
    ~CIGrDynGeometry() override;

    virtual uint32_t GetUserData() const { return 0; }
    virtual uint32_t GetFvf() const = 0;
    // Writes the vertices (in vertexFvf) and 16-bit indices; transformed = 1 when the
    // positions need no per-group transform by the back end.
    virtual void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                                const GrMatrix* frustumView, int* transformed,
                                uint32_t renderFlags) = 0;
    virtual uint32_t GetIndexCount() const { return 0; }
    virtual uint32_t GetVertexCount() const = 0;

    // One copy of the bound per group.
    void GetGroupBounds(GrBound* bounds) const;
    void GetGroupTransforms(const uint32_t** groupTransformCounts,
                            const uint32_t** transformIndices) const;

    GrBound m_bound;
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_transformSlotCount;
    uint32_t m_groupCount;
};

class CIGrDynaset final : public CIGrDynGeometry {
public:
    CIGrDynaset(uint32_t fvf, uint32_t transformIndex);

    uint32_t GetFvf() const override { return m_vertexFvf; }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                        uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                        const GrMatrix* frustumView, int* transformed,
                        uint32_t renderFlags) override;
    uint32_t GetIndexCount() const override { return m_index.Count(); }
    uint32_t GetVertexCount() const override { return m_vertexCount; }

    uint32_t m_indicesLocked = 0;
    uint32_t m_verticesLocked = 0;
    TArray<uint16_t> m_index;    // only grows
    TArray<uint8_t> m_vertexData; // only grows
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf;
    uint32_t m_vertexSize;
};

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex);
// Write exactly vertexCount vertices in the dynaset's format, then unlock with their box.
uint8_t* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t vertexCount);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f* min, const Coord3f* max);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t indexCount);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// A copy of the indices without the lock protocol; count 0 frees them.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t indexCount, const uint16_t* indices);
CIGrDynaset* IGrDynasetResolve(HGrDynaset dynaset);
// For the transform combiner: one transform count per group and the groups' transform
// indices in group order; the current bound copied into each group's entry.
void GrDynasetGetGroupTransforms(const CIGrDynGeometry* dynaset,
                                 const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices);
void GrDynasetGetGroupBounds(const CIGrDynGeometry* dynaset, GrBound* bounds);

// Back-end callbacks by dynaset id.
uint32_t DdiDynasetGetFvf(uint32_t dynasetId);
uint32_t DdiDynasetGetIndexCount(uint32_t dynasetId);
uint32_t DdiDynasetGetVertexCount(uint32_t dynasetId);
void DdiDynasetOutput(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                      uint16_t* indices, uint32_t dynasetId, uint32_t frustumId,
                      const GrMatrix* transforms, int* transformed, uint32_t renderFlags);

// The transform combiner of a model: world transforms and per-group transforms share
// one array of matrix slots, and a short compiled instruction stream turns the stored
// world transforms into the group transforms (equal-weight averages of one to four
// bones) in place, lazily, with a bound per group and per submodel. Game thread only.
//
// World transforms stored in a multi-transform group's slot are overwritten by the
// run, so callers set every world transform again before each change of pose.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct GrSubmodel;
class CIGrDynGeometry;

// Ends each of the four sections of the stream.
constexpr uint32_t GR_COMBINER_END = 0xFFFFFFFFu;
// World transforms whose translation reaches this far, or whose rows are infinite,
// are replaced by the identity.
constexpr float GR_COMBINER_TRANSFORM_LIMIT = 1000000.0f;
// Reports of such transforms per run.
constexpr uint32_t GR_COMBINER_BAD_REPORTS = 8;

// What the combiner reads of one submodel's geometry.
struct GrCombinerGroups {
    uint32_t worldTransformCount;
    uint32_t groupCount;
    const uint32_t* groupTransformCount; // per group, 1..4
    const uint32_t* transformIndex;      // the groups' world indices one after the other
    uint32_t transformIndexCount;
    CIGrDynGeometry* dynaset; // null for a geoset
};
// Reads the geometry of a submodel (a geoset or a dynaset); with bounds, also writes
// the untransformed bound of each group.
void IGrCombinerGetGroups(const GrSubmodel& submodel, GrCombinerGroups* groups, GrBound* bounds);

struct GrCombinerDynasetBound {
    CIGrDynGeometry* dynaset;
    uint32_t slot; // its first group's slot
};

struct GrCombinerSphere {
    float v[4]; // centre x, y, z and radius
};

#if defined(__SSE2__)
// The three rows of a world transform as a pass that composes them holds them.
struct GrCombinerRows {
    __m128 r[3];
};
#endif

class GrCombiner {
public:
    GrCombiner() = default;
    GrCombiner(const GrCombiner&) = delete;
    GrCombiner& operator=(const GrCombiner&) = delete;

    // Lays out the slots and compiles the stream; every combined transform is zero.
    void Build(uint32_t submodelCount, const GrSubmodel* submodels);
    // Runs the stream when dirty and refreshes the group and submodel bounds.
    void Update(uint32_t submodelCount, GrSubmodel* submodels, uint32_t userData);
    // Stores the world stack's current matrix as world transform `index`.
    void SetWorldTransform(uint32_t index, uint32_t userData);
    // Inline: every bone of every posed model passes here.
    void SetWorldTransformMatrix(uint32_t index, const GrMatrix& matrix, uint32_t userData) {
        ASSERT_MSG(!(matrix.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
        ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
        m_combinedDirty = true;
        bool sound = true;
        for (uint32_t r = 0; r < 3; ++r) {
            const float* row = matrix.m[r];
            // Written so that a NaN counts as bad too.
            if (!(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] <= FLT_MAX) ||
                !(std::fabs(row[3]) < GR_COMBINER_TRANSFORM_LIMIT))
                sound = false;
        }
        if (sound)
            m_combined[index ? m_worldToCombined[index] : m_worldSlot0] = matrix;
        else
            SetBadWorldTransform(index, matrix, userData);
    }
#if defined(__SSE2__)
    // The same for rows still in registers (and their flags): the same checks on the
    // same sums, so the same slots and the same reports, without reading back a matrix
    // just stored.
    [[gnu::always_inline]] void SetWorldTransformRows(uint32_t index, const GrCombinerRows& rows,
                                                      uint32_t flags, uint32_t userData) {
        ASSERT_MSG(!(flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
        ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
        m_combinedDirty = true;
        // Squares transposed: the row lengths are (x x + y y) + z z in lanes 0..2.
        __m128 x = _mm_mul_ps(rows.r[0], rows.r[0]), y = _mm_mul_ps(rows.r[1], rows.r[1]);
        __m128 z = _mm_mul_ps(rows.r[2], rows.r[2]), w = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(x, y, z, w);
        __m128 lengths = _mm_add_ps(_mm_add_ps(x, y), z);
        // Lane 3 of each row: its translation, |t| < the limit (false for a NaN).
        __m128 sign = _mm_set1_ps(-0.0f), limit = _mm_set1_ps(GR_COMBINER_TRANSFORM_LIMIT);
        __m128 inRange = _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, rows.r[0]), limit),
                                    _mm_cmplt_ps(_mm_andnot_ps(sign, rows.r[1]), limit));
        inRange = _mm_and_ps(inRange, _mm_cmplt_ps(_mm_andnot_ps(sign, rows.r[2]), limit));
        int sound = (_mm_movemask_ps(_mm_cmple_ps(lengths, _mm_set1_ps(FLT_MAX))) & 7) |
                    (_mm_movemask_ps(inRange) & 8);
        GrMatrix matrix;
        GrMatrix* slot =
            sound == 15 ? &m_combined[index ? m_worldToCombined[index] : m_worldSlot0] : &matrix;
        for (int r = 0; r < 3; ++r)
            _mm_storeu_ps(slot->m[r], rows.r[r]);
        slot->flags = flags;
        if (sound != 15)
            SetBadWorldTransform(index, matrix, userData);
    }
#endif
    // out gets one matrix per world transform.
    void SaveWorldTransforms(TArray<GrMatrix>* out) const;
    void RestoreWorldTransforms(uint32_t count, const GrMatrix* transforms);
    // The submodel's group transforms: count and first slot.
    const GrMatrix* GetSubmodelTransforms(uint32_t submodel, uint32_t* count) const;
    // The slot of world transform `index`.
    GrMatrix* GetWorldSlot(uint32_t index);
    void ResetWorldTransform(uint32_t index);
    void CopyFrom(const GrCombiner& source);

    bool NeedsUpdate() const { return m_combinedDirty || m_dynasetToBound.Count(); }
    uint32_t GetWorldTransformCount() const { return m_worldToCombined.Count(); }
    uint32_t GetCombinedRange() const { return m_groupOffset.Count() ? *m_groupOffset.Top() : 0; }

    TArray<GrCombinerDynasetBound> m_dynasetToBound;
    TArray<GrBound> m_combinedBound; // per group slot, untransformed
    bool m_combinedDirty = false;
    TArray<uint32_t> m_groupOffset;   // submodel count + 1
    TArray<GrMatrix> m_combined;      // group slots, then world transforms of their own
    TArray<GrCombinerSphere> m_combinedTransformedBound;
    TArray<uint32_t> m_instruction;
    TArray<uint32_t> m_worldToCombined;
    // m_worldToCombined[0] kept in the object: every model stores world transform 0
    // each frame, and its array is one more cache miss away.
    uint32_t m_worldSlot0 = 0xFFFFFFFFu;

private:
    // Logs the transform (a few times a run) and stores the identity in its place.
    void SetBadWorldTransform(uint32_t index, const GrMatrix& matrix, uint32_t userData);
    // False when a slot number is out of range; position is that record's first word.
    bool IRun(uint32_t* position);
    void ReportInvalid(uint32_t position, uint32_t userData, uint32_t submodelCount,
                       const GrSubmodel* submodels);
};

// Bad world transforms seen this run (the reports stop at GR_COMBINER_BAD_REPORTS).
uint32_t IGrCombinerGetBadTransformCount();
void IGrCombinerResetBadTransformCount();

/*
 * Blends world transforms into one matrix per vertex group and derives submodel bounds from the
 * results. Build lays out m_combined with the group slots first, submodel by submodel, followed by
 * extra slots for world transforms that cannot share a group's slot, and writes an instruction
 * stream over those slots. World matrices are written through m_worldToCombined, then Update runs
 * the stream if m_combinedDirty is set and refreshes the bounds. The blend runs in place: a world
 * matrix that shares the slot of a group of several matrices is overwritten and must be set again
 * before another run.
 */
#include "Engine/Gr/GrCombiner.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Weight of one matrix in a sorting key of the form n x unit - slot. Slots stay below the unit, so
// the matrix count decides first and the slot breaks ties. A key at or below one unit means a
// group with a single matrix, and the largest, four units, still fits in 32 bits.
constexpr uint32_t COMBINER_KEY_UNIT = 1u << 24;
constexpr float COMBINER_THIRD = 0.3333333432674408f;

// Best keys of the world transforms while a combiner builds.
TArray<uint32_t> s_combinerBestKey;
// Lowest world index that keeps each group slot, while a combiner builds.
TArray<uint32_t> s_combinerSlotOwner;
// Shared by all combiners and still counting once the reports have stopped.
uint32_t s_combinerBadCount;

// Group lists are packed end to end without offsets, so callers walk the groups in order and add
// each count to position.
inline const uint32_t* CombinerGroupTransforms(const GrCombinerGroups& geo, uint32_t position,
                                               uint32_t count) {
    ASSERT_MSG(position + count <= geo.transformIndexCount,
               "position + transformCount <= transformIndexCount");
    return geo.transformIndex + position;
}

} // namespace

// Gives geosets and dynasets one common description; a geoset wins if both are set. The bounds
// pointer may be null, otherwise it receives one bound per group. The dynaset field is null for
// geosets, which is how Build tells them apart.
void IGrCombinerGetGroups(const GrSubmodel& submodel, GrCombinerGroups* groups, GrBound* bounds) {
    if (submodel.geoset) {
        const CIGrGeoset* geoset = submodel.geoset;
        groups->worldTransformCount = IGrGeosetGetTransformCount(geoset);
        groups->groupCount = IGrGeosetGetGroupCount(geoset);
        IGrGeosetGetGroupTransforms(geoset, &groups->groupTransformCount, &groups->transformIndex);
        groups->transformIndexCount = geoset->m_data->m_transformIndex.Count();
        groups->dynaset = nullptr;
        if (bounds)
            IGrGeosetGetGroupBounds(geoset, bounds);
        return;
    }
    CIGrDynGeometry* dynaset = submodel.dynaset;
    ASSERT_MSG(dynaset, "submodel.dynaset");
    groups->worldTransformCount = dynaset->m_transformSlotCount;
    groups->groupCount = dynaset->m_groupCount;
    dynaset->GetGroupTransforms(&groups->groupTransformCount, &groups->transformIndex);
    groups->transformIndexCount = dynaset->m_transformIndex.Count();
    groups->dynaset = dynaset;
    if (bounds)
        dynaset->GetGroupBounds(bounds);
}

// Rebuilds the whole layout, which clears the stored matrices, so world transforms have to be set
// again afterwards.
void GrCombiner::Build(uint32_t submodelCount, const GrSubmodel* submodels) {
    // Geometry of every submodel, read once.
    TArray<GrCombinerGroups> geos;
    geos.SetCount(submodelCount);
    uint32_t worldCount = 0;
    // Running totals with one extra entry at the end, so a submodel's group count is the
    // difference of two neighbours. Group counts 2, 1 and 3 give 0, 2, 3, 6.
    m_groupOffset.SetCount(submodelCount + 1);
    m_groupOffset[0] = 0;
    uint32_t totalTransformCount = 0;
    for (uint32_t s = 0; s < submodelCount; ++s) {
        IGrCombinerGetGroups(submodels[s], &geos[s], nullptr);
        const GrCombinerGroups& geo = geos[s];
        // Submodels index one common set of world transforms, so the largest count covers them
        // all.
        if (geo.worldTransformCount > worldCount)
            worldCount = geo.worldTransformCount;
        // Keeps each slot number below the key unit, which the key comparison relies on.
        ASSERT_MSG(geo.groupCount <= COMBINER_KEY_UNIT - m_groupOffset[s], "groupCount");
        m_groupOffset[s + 1] = m_groupOffset[s] + geo.groupCount;
        for (uint32_t g = 0; g < geo.groupCount; ++g) {
            uint32_t n = geo.groupTransformCount[g];
            ASSERT_MSG(n, "transformCount");
            ASSERT_MSG(n <= 4, "transformCount <= 4");
            totalTransformCount += n;
        }
    }
    const uint32_t combinedTransformRange = m_groupOffset[submodelCount];
    ASSERT_MSG(combinedTransformRange, "combinedTransformRange");

    // Each world transform goes to the group with the fewest transforms that uses it,
    // the highest slot among those, so the stream below may run in place.
    s_combinerBestKey.SetCount(worldCount);
    m_worldToCombined.SetCount(worldCount);
    // The initial key is larger than any real one, and a mapping left at this value marks a
    // transform that no group uses.
    for (uint32_t t = 0; t < worldCount; ++t) {
        s_combinerBestKey[t] = 0xFFFFFFFFu;
        m_worldToCombined[t] = 0xFFFFFFFFu;
    }
    for (uint32_t s = 0; s < submodelCount; ++s) {
        const GrCombinerGroups& geo = geos[s];
        uint32_t position = 0;
        for (uint32_t local = 0; local < geo.groupCount; ++local) {
            uint32_t g = m_groupOffset[s] + local;
            uint32_t n = geo.groupTransformCount[local];
            // Fewer matrices give a smaller key, and so does a higher slot. With n = 2, slot 5
            // gives 33554427 and slot 7 gives 33554425, so slot 7 wins.
            uint32_t key = n * COMBINER_KEY_UNIT - g;
            const uint32_t* index = CombinerGroupTransforms(geo, position, n);
            position += n;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t t = index[i];
                ASSERT_MSG(t < worldCount, "transformIndex < worldTransformCount");
                if (key < s_combinerBestKey[t]) {
                    s_combinerBestKey[t] = key;
                    m_worldToCombined[t] = g;
                }
            }
        }
    }

    // The lowest world index mapped to a slot keeps it; higher ones get slots of their own.
    s_combinerSlotOwner.SetCount(combinedTransformRange);
    for (uint32_t g = 0; g < combinedTransformRange; ++g)
        s_combinerSlotOwner[g] = 0xFFFFFFFFu;
    // Counting down makes the lowest index write last. If transforms 2 and 5 both map to slot 3, 5
    // is stored first and 2 then replaces it.
    for (uint32_t t = worldCount; t-- > 0;) {
        uint32_t g = m_worldToCombined[t];
        if (g != 0xFFFFFFFFu)
            s_combinerSlotOwner[g] = t;
    }
    uint32_t directPlacements = 0;
    uint32_t nextSlot = combinedTransformRange;
    for (uint32_t t = worldCount; t-- > 0;) {
        // The best group holds this transform alone, so the world matrix is already the group's
        // result and needs no instruction. No other transform can claim the slot, as the group
        // lists just one.
        if (s_combinerBestKey[t] <= COMBINER_KEY_UNIT) {
            ++directPlacements;
        } else if (m_worldToCombined[t] == 0xFFFFFFFFu ||
                   s_combinerSlotOwner[m_worldToCombined[t]] != t) {
            // Unused and displaced transforms get a slot behind the groups, so each world index
            // has a place to be written.
            m_worldToCombined[t] = nextSlot++;
        }
    }
    ASSERT_MSG(combinedTransformRange >= directPlacements,
               "combinedTransformRange >= directPlacements");
    ASSERT_MSG(totalTransformCount >= combinedTransformRange,
               "totalTransformCount >= combinedTransformRange");
    m_combined.SetCount(nextSlot);
    if (nextSlot)
        memset(m_combined.Ptr(), 0, m_combined.Bytes());
    // Cached for SetBadWorldTransform, which reads it for index 0 instead of the map.
    m_worldSlot0 = worldCount ? m_worldToCombined[0] : 0xFFFFFFFFu;

    // Four passes, most transforms first; each ends with GR_COMBINER_END.
    const uint32_t instructionCount =
        combinedTransformRange + totalTransformCount - 2 * directPlacements + 4;
    // A group takes one word for its destination and one per source, a direct placement saves two,
    // and each pass adds an end mark. Groups {0}, {1} and {0, 1} give 3 + 4 - 2 x 2 + 4 = 7 words:
    // END, END, 2, 0, 1, END, END.
    m_instruction.SetCount(instructionCount);
    uint32_t instruction = 0;
    // The order protects inputs that share a slot with a result. A world matrix lives in the
    // smallest, highest-numbered group using it. Larger groups run in earlier passes and lower
    // slots earlier within a pass, so other readers are done before that slot is overwritten.
    for (uint32_t m = 4; m >= 1; --m) {
        for (uint32_t s = 0; s < submodelCount; ++s) {
            const GrCombinerGroups& geo = geos[s];
            uint32_t position = 0;
            for (uint32_t local = 0; local < geo.groupCount; ++local) {
                uint32_t g = m_groupOffset[s] + local;
                uint32_t n = geo.groupTransformCount[local];
                const uint32_t* index = geo.transformIndex + position;
                // Advances for skipped groups too, otherwise the next group would read the wrong
                // list.
                position += n;
                // A single-matrix group is skipped if its transform already lives in its slot. If
                // two such groups use one transform, the higher slot holds it and the lower one
                // still needs a copy.
                if (n != m || (n == 1 && m_worldToCombined[index[0]] == g))
                    continue;
                ASSERT_MSG(instruction + 1 + n < instructionCount, "instruction < instructionCount");
                m_instruction[instruction++] = g;
                for (uint32_t i = 0; i < n; ++i)
                    m_instruction[instruction++] = m_worldToCombined[index[i]];
            }
        }
        ASSERT_MSG(instruction < instructionCount, "instruction < instructionCount");
        m_instruction[instruction++] = GR_COMBINER_END;
    }
    ASSERT_MSG(instruction == instructionCount, "instruction == instructionCount");

    // Untransformed group bounds; dynasets refresh theirs at each update.
    m_combinedBound.SetCount(combinedTransformRange);
    m_combinedTransformedBound.SetCount(combinedTransformRange);
    memset(m_combinedTransformedBound.Ptr(), 0, m_combinedTransformedBound.Bytes());
    m_dynasetToBound.SetCount(0);
    for (uint32_t s = 0; s < submodelCount; ++s) {
        GrCombinerGroups geo;
        IGrCombinerGetGroups(submodels[s], &geo, &m_combinedBound[m_groupOffset[s]]);
        // The pointer is kept and read at each Update, so the dynaset must stay alive until the
        // next Build.
        if (geo.dynaset)
            m_dynasetToBound.Add(GrCombinerDynasetBound{geo.dynaset, m_groupOffset[s]});
    }
    m_combinedDirty = true;
}

// Executes the stream over m_combined, checking each instruction before it writes. On failure
// position holds the start of the offending instruction, and the results of earlier ones are
// already in place.
bool GrCombiner::IRun(uint32_t* position) {
    const uint32_t count = m_instruction.Count();
    const uint32_t slots = m_combined.Count();
    const uint32_t* code = m_instruction.Ptr();
    GrMatrix* slot = m_combined.Ptr();
    uint32_t at = 0;
    // Instructions do not store their length: the pass number is the source count, and an end mark
    // moves on to the next smaller count.
    for (uint32_t n = 4; n >= 1; --n) {
        for (;;) {
            *position = at;
            // Reaching the end here means that the current pass has no end mark.
            if (at >= count)
                return false;
            // Tested before the slot check, which would otherwise treat the mark as a slot number.
            if (code[at] == GR_COMBINER_END) {
                ++at;
                break;
            }
            if (count - at < n + 1)
                return false;
            // Covers the destination as well as the n sources, so no slot is touched until all are
            // known to be in range.
            for (uint32_t i = 0; i <= n; ++i) {
                if (code[at + i] >= slots)
                    return false;
            }
            GrMatrix* d = &slot[code[at]];
            const float* a = &slot[code[at + 1]].m[0][0];
            float* out = &d->m[0][0];
            switch (n) {
            case 4: {
                const float* b = &slot[code[at + 2]].m[0][0];
                const float* c = &slot[code[at + 3]].m[0][0];
                const float* e = &slot[code[at + 4]].m[0][0];
                // Combined with OR, so the result counts as rotated or scaled if one of its
                // sources is.
                uint32_t flags = slot[code[at + 1]].flags | slot[code[at + 2]].flags |
                                 slot[code[at + 3]].flags | slot[code[at + 4]].flags;
                // The destination may also be a source. Each element is read from all sources
                // before it is written, so the overlap does no harm.
                for (uint32_t k = 0; k < 12; ++k)
                    out[k] = (a[k] + b[k] + c[k] + e[k]) * 0.25f;
                d->flags = flags;
                break;
            }
            case 3: {
                const float* b = &slot[code[at + 2]].m[0][0];
                const float* c = &slot[code[at + 3]].m[0][0];
                uint32_t flags = slot[code[at + 1]].flags | slot[code[at + 2]].flags |
                                 slot[code[at + 3]].flags;
                for (uint32_t k = 0; k < 12; ++k)
                    out[k] = (a[k] + b[k] + c[k]) * COMBINER_THIRD;
                d->flags = flags;
                break;
            }
            case 2: {
                const float* b = &slot[code[at + 2]].m[0][0];
                uint32_t flags = slot[code[at + 1]].flags | slot[code[at + 2]].flags;
                for (uint32_t k = 0; k < 12; ++k)
                    out[k] = (a[k] + b[k]) * 0.5f;
                d->flags = flags;
                break;
            }
            default:
                *d = slot[code[at + 1]];
                break;
            }
            at += n + 1;
        }
    }
    return true;
}

// Logs the stream and rebuilds it. Build leaves the combiner dirty with zeroed matrices, so the
// next Update runs the new stream on whatever has been set by then.
void GrCombiner::ReportInvalid(uint32_t position, uint32_t userData, uint32_t submodelCount,
                               const GrSubmodel* submodels) {
    const uint32_t count = m_instruction.Count();
    LogMsg(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x",
           position, count, userData);
    TArray<char> text;
    uint32_t first = 0, last = count;
    if (count < 8) {
        StrPrintfAppend(&text, "GrCombiner: All instructions: ");
    } else {
        // Long streams are shown from the failing position on, eight words at most. The position
        // can equal the count if the stream ended early, which gives an empty window.
        StrPrintfAppend(&text, "GrCombiner: Instructions: ");
        first = position < count ? position : count;
        last = count - first > 8 ? first + 8 : count;
    }
    for (uint32_t i = first; i < last; ++i)
        StrPrintfAppend(&text, "%08x ", m_instruction[i]);
    text.Add('\0');
    LogMsg(LOG_ERROR, "%s", text.Ptr());
    Build(submodelCount, submodels);
}

// Runs the blend if needed, then moves group bounds by their matrices and merges them per
// submodel. With dynasets and clean matrices only the bounds are recomputed. The submodels must
// match those given to Build in number and order.
void GrCombiner::Update(uint32_t submodelCount, GrSubmodel* submodels, uint32_t userData) {
    ASSERT_MSG(m_combinedDirty || m_dynasetToBound.Count(),
               "m_combinedDirty || m_dynasetToBound.Count()");
    if (m_combinedDirty) {
        // Cleared before the run because the failure path calls Build, which sets it again.
        m_combinedDirty = false;
        uint32_t position = 0;
        if (!IRun(&position)) {
            ReportInvalid(position, userData, submodelCount, submodels);
            // The submodel bounds keep their previous values in this case.
            return;
        }
    }
    // Every group of a dynaset shares its current bound.
    for (const GrCombinerDynasetBound& entry : m_dynasetToBound) {
        uint32_t groups = entry.dynaset->m_groupCount;
        ASSERT_MSG(entry.slot + groups <= m_combinedBound.Count(),
                   "slot + groupCount <= m_combinedBound.Count()");
        for (uint32_t g = 0; g < groups; ++g)
            m_combinedBound[entry.slot + g] = entry.dynaset->m_bound;
    }

    ASSERT_MSG(m_combinedTransformedBound.Count(), "m_combinedTransformedBound.Count()");
    ASSERT_MSG(m_combinedTransformedBound.Count() == m_combinedBound.Count(),
               "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    // Group slots come first in m_combined, so the same index serves the bound and its matrix.
    for (uint32_t g = m_combinedBound.Count(); g-- > 0;) {
        const GrBound& bound = m_combinedBound[g];
        const GrMatrix& m = m_combined[g];
        GrCombinerSphere& sphere = m_combinedTransformedBound[g];
        // Without rotation or scale, adding the translation column is enough and the radius does
        // not change.
        if (m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
            Coord3f c = GrMatrixTransformPoint(m, bound.m_centre);
            sphere.v[0] = c.x;
            sphere.v[1] = c.y;
            sphere.v[2] = c.z;
            sphere.v[3] = bound.m_sphereRadius * GrMatrixGetScale(m);
        } else {
            sphere.v[0] = bound.m_centre.x + m.m[0][3];
            sphere.v[1] = bound.m_centre.y + m.m[1][3];
            sphere.v[2] = bound.m_centre.z + m.m[2][3];
            sphere.v[3] = bound.m_sphereRadius;
        }
    }

    ASSERT_MSG(m_groupOffset.Count() == submodelCount + 1, "m_groupOffset.Count() == submodelCount + 1");
    for (uint32_t s = 0; s < submodelCount; ++s) {
        uint32_t first = m_groupOffset[s];
        uint32_t count = m_groupOffset[s + 1] - first;
        const GrMatrix& m = m_combined[first];
        // A lone group that is merely moved keeps its full bound with a shifted centre, instead of
        // one rebuilt from a sphere.
        if (count == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            GrBound bound = m_combinedBound[first];
            bound.m_centre.x += m.m[0][3];
            bound.m_centre.y += m.m[1][3];
            bound.m_centre.z += m.m[2][3];
            submodels[s].bound = bound;
        } else if (count) {
            GrBoundFromSpheres(&submodels[s].bound, count,
                               &m_combinedTransformedBound[first].v);
        } else {
            // A submodel without groups gets a cleared bound rather than the one from an earlier
            // update.
            GrBoundClear(&submodels[s].bound);
        }
    }
}

void GrCombiner::SetWorldTransform(uint32_t index, uint32_t userData) {
    SetWorldTransformMatrix(index, *GrTransformGetMatrix(GR_TRANSFORM_WORLD), userData);
}

// Stores identity in place of the rejected matrix, so the blend still has a usable input.
void GrCombiner::SetBadWorldTransform(uint32_t index, const GrMatrix& matrix, uint32_t userData) {
    // The increment happens even when nothing is logged, so the counter gives the total while the
    // log stays limited.
    if (s_combinerBadCount++ < GR_COMBINER_BAD_REPORTS) {
        const GrMatrix& m = matrix;
        // Squared lengths of the rotation rows, logged before the matrix rows. For an unscaled
        // rotation they are all near 1, so a collapsed or huge axis shows at once.
        float lengthSq[3];
        for (uint32_t r = 0; r < 3; ++r)
            lengthSq[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        LogMsg(LOG_ERROR,
               "Bad transform (index %d) set on model 0x%x. (%f, %f, %f) (%f, %f, %f, %f) "
               "(%f, %f, %f, %f) (%f, %f, %f, %f)",
               int(index), userData, double(std::fabs(lengthSq[0])),
               double(std::fabs(lengthSq[1])), double(std::fabs(lengthSq[2])),
               double(m.m[0][0]), double(m.m[0][1]), double(m.m[0][2]), double(m.m[0][3]),
               double(m.m[1][0]), double(m.m[1][1]), double(m.m[1][2]), double(m.m[1][3]),
               double(m.m[2][0]), double(m.m[2][1]), double(m.m[2][2]), double(m.m[2][3]));
    }
    GrMatrixSetIdentity(&m_combined[index ? m_worldToCombined[index] : m_worldSlot0]);
}

// Copies in world order, so the result does not depend on this combiner's slot layout. After a
// run, a transform sharing a blended group's slot reads back as the blend, not as the matrix that
// was set.
void GrCombiner::SaveWorldTransforms(TArray<GrMatrix>* out) const {
    out->SetCount(m_worldToCombined.Count());
    for (uint32_t t = 0; t < m_worldToCombined.Count(); ++t)
        (*out)[t] = m_combined[m_worldToCombined[t]];
}

void GrCombiner::RestoreWorldTransforms(uint32_t count, const GrMatrix* transforms) {
    // The saved set may come from a layout with another transform count: surplus entries are
    // ignored, and transforms beyond count keep their present matrices.
    if (count > m_worldToCombined.Count())
        count = m_worldToCombined.Count();
    for (uint32_t t = count; t-- > 0;)
        m_combined[m_worldToCombined[t]] = transforms[t];
    m_combinedDirty = true;
}

// The submodel's group slots are contiguous, so a pointer and a count describe them. The pointer
// refers to m_combined and does not outlast a Build that resizes it. The matrices are blended only
// once Update has run.
const GrMatrix* GrCombiner::GetSubmodelTransforms(uint32_t submodel, uint32_t* count) const {
    ASSERT_MSG(submodel + 1 < m_groupOffset.Count(), "submodel < m_submodel.Count()");
    uint32_t offset = m_groupOffset[submodel];
    *count = m_groupOffset[submodel + 1] - offset;
    ASSERT_MSG(offset + *count <= m_combinedBound.Count(),
               "offset + count <= m_combinedBound.Count()");
    return m_combined.Ptr() + offset;
}

// Writing through the returned pointer does not mark the combiner dirty; ResetWorldTransform sets
// the flag itself.
GrMatrix* GrCombiner::GetWorldSlot(uint32_t index) {
    ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    return &m_combined[m_worldToCombined[index]];
}

void GrCombiner::ResetWorldTransform(uint32_t index) {
    GrMatrixSetIdentity(GetWorldSlot(index));
    m_combinedDirty = true;
}

// Duplicates the layout, stream and current matrices, so no Build is needed. Dynaset pointers are
// copied as they are, so both combiners refer to the same dynasets. The source must be a different
// object, since each array is emptied before it is filled.
void GrCombiner::CopyFrom(const GrCombiner& source) {
    auto copy = [](auto& dest, const auto& src) {
        dest.SetCount(0);
        dest.Add(src.Ptr(), src.Count());
    };
    copy(m_dynasetToBound, source.m_dynasetToBound);
    copy(m_combinedBound, source.m_combinedBound);
    copy(m_groupOffset, source.m_groupOffset);
    copy(m_combined, source.m_combined);
    copy(m_combinedTransformedBound, source.m_combinedTransformedBound);
    copy(m_instruction, source.m_instruction);
    copy(m_worldToCombined, source.m_worldToCombined);
    m_worldSlot0 = source.m_worldSlot0;
    m_combinedDirty = source.m_combinedDirty;
}

uint32_t IGrCombinerGetBadTransformCount() {
    return s_combinerBadCount;
}

void IGrCombinerResetBadTransformCount() {
    // Starting again from zero also allows a new round of logged reports.
    s_combinerBadCount = 0;
}

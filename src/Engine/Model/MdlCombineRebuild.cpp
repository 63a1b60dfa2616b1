// The composite rebuild of a model instance: its skeleton clone back to the loaded
// state, the listed geometry files combined into its own geometry record, the build, and
// the linked children kept on the attachment points whose keys survive.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <limits>

namespace {

// Gives up the children of one attachment point that did not survive the rebuild. A null list
// means the point has none. Each child is unbound and marked unlinked and dirty, and the model's
// link count falls by one per child. The list is deleted here, but the point itself stays in its
// array, which the caller frees.
void MdlRebuildDropPoint(CModel* m, LinkPoint* point) {
    TArray<CModel*>* linked = point->linked;
    if (!linked)
        return;
    for (CModel* child : *linked) {
        m->BindSubModels(child, false);
        child->m_flags &=
            ~uint32_t(MODEL_INSTANCE_FLAG_LINKED | 0x80000 | 0x8000 | 0x4000 | 0x2000);
        child->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        child->m_linkParent = nullptr;
        --m->m_linkCount;
        // The handle is copied out and the field cleared before the close. The close comes last
        // because it may drop a reference that keeps the child alive, so the child is not touched
        // after it.
        HHandle ref = child->m_parentRef;
        child->m_parentRef = nullptr;
        HandleClose(ref);
    }
    delete linked;
    point->linked = nullptr;
}

// Whether the listed records can be combined against the skeleton at all.
bool MdlRebuildCanCombine(const CModelSkel* skel, CModelGeom* const* geoms, uint32_t count) {
    if (!skel->IsValid())
        return false;
    // A file that failed to load arrives here as null. One null or partless record refuses the
    // whole set, not just that entry.
    for (uint32_t i = 0; i < count; ++i)
        if (!geoms[i] || !geoms[i]->PartCount())
            return false;
    if (skel->m_lineage)
        for (uint32_t i = 0; i < skel->m_animFiles.count; ++i)
            if (!skel->m_lineage[i] || !skel->m_lineage[i]->IsValid())
                return false;
    return true;
}

} // namespace

// Each early return leaves the model and `results` untouched. Past those checks the old build is
// torn down before the new files are loaded, so a refused combine does not bring the old geometry
// back: the build then runs on the emptied record and the results stay 0.
void ModelSetGeometry(HModel model, uint32_t geomCount, const char16_t* const* geomFileNames,
                      uint32_t* results) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(geomCount, "geomCount");
    ASSERT_MSG(geomFileNames, "geomFileNames");
    CModel* m = ModelGet(model);
    ASSERT_MSG(m, "iModel");
    if (!m || !geomCount || !geomFileNames)
        return;
    CModelSkel* skel = m->m_skel;
    CModelGeom* geom = m->m_geom;
    // The flag comes from the skeleton's file: a file not made for composing is refused.
    if (!(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) && skel->IsValid()) {
        LogMsg(LOG_ERROR, "ModelSetGeometry(): the skeleton is not made to be composited");
        return;
    }
    // Only a model's own records may be rebuilt: a loaded geometry is shared by the cache.
    if (!skel->m_parent || (geom->m_fileName && geom->m_fileName[0])) {
        LogMsg(LOG_ERROR, "ModelSetGeometry(): the model was not made from a skeleton");
        return;
    }

    // 1. What the last build made.
    IMdlTexReleaseInstanceSets(m);
    HandleCloseIfValid(m->m_grModel);
    m->m_grModel = nullptr;
    m->m_grObject = nullptr;
    if (m->m_iCloths) {
        // The number of cloth handles is kept in the geometry record, so this has to run before
        // geom->Empty() below.
        IMdlPartsCloseHandles(m->m_iCloths, geom->m_clothCount);
        MemFree(m->m_iCloths);
        m->m_iCloths = nullptr;
    }
    IMdlPartsCloseClouds(m->m_iClouds);
    m->m_iClouds = nullptr;
    m->m_alphaSubmodels.Clear();

    // 2. The attachment points and deformers to bring back.
    ModelLinkPoints* oldPoints = m->m_actionPoints;
    m->m_actionPoints = nullptr;
    TArray<ModelDeformer> deformers(std::move(m->m_activeSeqs));
    m->m_activeSeqs.Clear();

    // 3. The skeleton as loaded, the geometry empty.
    ModelSkelReset(skel);
    geom->Empty();

    // 4.
    if (m->m_flags2 & MODEL_DRAW_FADE_PENDING)
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_READY);
    // Clears bits 1, 2 and 28 to 30 and sets bit 0: 0x70000006 becomes 1. The fade test above must
    // read the word before this.
    m->m_flags2 = (m->m_flags2 & 0x8FFFFFF9) | 1;
    if (m->m_flags & 0x1)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_COMBINED;

    // 5. Combine.
    TArray<CModelGeom*> geoms;
    for (uint32_t i = 0; i < geomCount; ++i) {
        CModelGeom* loaded = nullptr;
        HFile file = nullptr;
        ModelLoadFile(geomFileNames[i], &loaded, nullptr, &file);
        HandleCloseIfValid(file);
        if (loaded)
            loaded->AddRef();
        // A failed load is added as null, so that index i means the same file in geomFileNames,
        // geoms and results. The reference taken above holds each record through Combine() and is
        // released right after it; a file listed twice is held twice.
        geoms.Add(loaded);
    }
    TArray<uint32_t> scratch;
    if (!results) {
        scratch.SetCount(geomCount);
        results = scratch.Ptr();
    }
    for (uint32_t i = 0; i < geomCount; ++i)
        results[i] = 0;
    if (MdlRebuildCanCombine(skel, geoms.Ptr(), geomCount))
        CModelGeom::Combine(geom, geomCount, geoms.Ptr(), skel, m->m_blitTexs, results);
    for (CModelGeom* loaded : geoms)
        if (loaded)
            loaded->Release();

    // 6. Build.
    m->Build();
    if (m->m_grModel)
        GrModelSetRenderGroup(m->m_grModel, 1);
    if (m->m_grEffectModel)
        GrModelSetRenderGroup(m->m_grEffectModel, 1);

    // 7. Attachment points: children stay on the points whose keys survive.
    if (uint32_t count = skel->m_attachCount) {
        // ModelLinkPoints already contains one point, hence count - 1: three points need the
        // header and two more. The zeroed memory also gives each point a null `linked`, which the
        // matching below relies on.
        size_t bytes = sizeof(ModelLinkPoints) + sizeof(LinkPoint) * (size_t(count) - 1);
        m->m_actionPoints = static_cast<ModelLinkPoints*>(MemAlloc(bytes, MEM_FLAG_ZERO));
        m->m_actionPoints->count = count;
        const float inf = std::numeric_limits<float>::infinity();
        for (uint32_t i = 0; i < count; ++i) {
            LinkPoint& point = m->m_actionPoints->points[i];
            point.position = {inf, inf, inf};
            point.shown = 1;
            point.key = skel->m_attachPoints[i].key;
        }
    }
    if (oldPoints) {
        for (uint32_t i = 0; i < oldPoints->count; ++i) {
            LinkPoint& old = oldPoints->points[i];
            LinkPoint* found = nullptr;
            // With no attachment points in the skeleton the new array is null, nothing is found
            // and each old point is dropped.
            for (uint32_t k = 0; m->m_actionPoints && k < m->m_actionPoints->count; ++k)
                if (m->m_actionPoints->points[k].key == old.key) {
                    found = &m->m_actionPoints->points[k];
                    break;
                }
            // When two old points share a key, the first one with children keeps the new point,
            // and the children of the later one are dropped.
            if (found && !found->linked) {
                *found = old;
                found->shown = 1;
                // The copy took over the list pointer, so the list must not be deleted with the
                // old point. The children still hold the old index: a key that moved from slot 5
                // to slot 2 needs 2 written to each child.
                if (found->linked)
                    for (CModel* child : *found->linked)
                        child->m_linkPointIndex = uint32_t(found - m->m_actionPoints->points);
            } else {
                MdlRebuildDropPoint(m, &old);
            }
        }
        // Frees the array alone; by now each list has been handed to a new point or deleted.
        MemFree(oldPoints);
    }

    // 8. Deformers again, by their sequences.
    const MdlSequence* last = nullptr;
    // Neighbouring entries of one sequence are started by a single call with the first entry's
    // weight and flags: entries A, A, B give two calls.
    for (const ModelDeformer& d : deformers) {
        if (d.state.seq == last)
            continue;
        last = d.state.seq;
        ModelPlayDeformers(model, d.state.seq->id, d.weight, d.state.flags);
    }

    // 9.
    m->m_visMask = 0xFFFFFFFF;
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    if (m->m_alpha != 255)
        m->m_flags |= MODEL_INSTANCE_FLAG_RECOLOR;
}

void ModelSetGeometryIds(HModel model, uint32_t geomCount, const uint32_t* geomFileIds,
                         uint32_t* results) {
    ASSERT_MSG(geomFileIds, "geomFileIds");
    if (!geomFileIds || !geomCount)
        return;
    TArray<char16_t> paths;
    // Four characters per path, allocated once before the loop: `names` points into this buffer,
    // so it must not grow afterwards and must outlive the call below.
    paths.SetCount(4 * geomCount);
    TArray<const char16_t*> names;
    for (uint32_t i = 0; i < geomCount; ++i) {
        MakeArchiveFileIdPath(geomFileIds[i], paths.Ptr() + 4 * i);
        names.Add(paths.Ptr() + 4 * i);
    }
    ModelSetGeometry(model, geomCount, names.Ptr(), results);
}

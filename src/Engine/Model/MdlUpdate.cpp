// The per-frame update of a model: level of detail, the quick submission of unchanged
// models, the animation step (sequences, fade-in, submission, posing) and the linked
// models that follow their attachment points.
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kMdlUpdateLevel2 = 250000.0f;
constexpr float kMdlUpdateLevel4 = 1562500.0f;
// Skeleton class bits: updated on a hidden point; hidden with the clouds.
constexpr uint32_t kMdlUpdateClassShowHidden = 0x4;
constexpr uint32_t kMdlUpdateClassCloudLike = 0xF2;
constexpr uint32_t kMdlUpdateClassAtParent = 0x40;
constexpr uint32_t kMdlUpdateClassParentBasis = 0x80;
// Runtime geoset flag: absent from the lowest level.
constexpr uint16_t kMdlUpdateGeosetNotLowest = 0x1;

uint16_t MdlUpdateU16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

uint32_t MdlUpdateSubmodelCount(const CModel* m) {
    return IGrModelFromHandle(m->m_grModel)->m_submodel.Count();
}

void MdlUpdateShow(const CModel* m, uint32_t first, uint32_t count, bool visible) {
    uint32_t limit = MdlUpdateSubmodelCount(m);
    for (uint32_t i = first; i < first + count && i < limit; ++i)
        GrModelSetSubmodelVisible(m->m_grModel, i, visible ? 1 : 0);
}

void MdlUpdateLevel(CModel* m, uint32_t flags) {
    if (!m->IsValid())
        return;
    const CModelGeom* geom = m->m_geom;
    uint32_t geosets = geom->m_geoCount;
    if (!(flags & MODEL_UPDATE_NO_DETAIL)) {
        const Coord3f& camera = ModelViewGet().camera;
        float dx = m->m_position.x - camera.x, dy = m->m_position.y - camera.y,
              dz = m->m_position.z - camera.z;
        float distSq = dx * dx + dy * dy + dz * dz;
        const MdlCylinder& c = m->m_skel->m_cylinders[0];
        float size = c.height - c.offset;
        if (2.0f * c.radius > size)
            size = 2.0f * c.radius;
        // A skeleton without a bounding cylinder has no size to judge: full detail.
        float measure = size > 0.0f ? distSq * (72.0f / size) : 0.0f;
        uint32_t level = measure < kMdlUpdateLevel2 ? 1u : measure < kMdlUpdateLevel4 ? 2u : 4u;
        if (ModelGetFullDetailCount() || (m->m_flags & MODEL_INSTANCE_FLAG_FULL_DETAIL))
            level = 1;
        if (!(m->m_flags2 & level)) {
            for (uint32_t i = 0; i < geosets; ++i)
                if (MdlUpdateU16(geom->m_geoHdrs[i] + 2) & kMdlUpdateGeosetNotLowest)
                    MdlUpdateShow(m, i, 1, level != 4);
            uint32_t slot = level == 1 ? 0 : level == 2 ? 1 : 2;
            if (geosets && geosets <= MdlUpdateSubmodelCount(m))
                GrModelSetGeometry(m->m_grModel, geosets, geom->m_geosets + slot * geosets);
            // The new geometry may lay out the world slots anew.
            m->m_flags2 =
                (m->m_flags2 & ~uint32_t(MODEL_DRAW_LEVELS | MODEL_DRAW_POSE_KEPT)) | level;
            m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        }
    }
    if (m->m_flags & MODEL_INSTANCE_FLAG_BASE_HIDDEN)
        flags |= MODEL_UPDATE_HIDE_BASE;
    if (flags & MODEL_UPDATE_HIDE_CLOUDS) {
        MdlUpdateShow(m, geosets, geom->m_cloudCount, false);
        m->m_flags2 |= MODEL_DRAW_CLOUDS_HIDDEN;
    } else if (m->m_flags2 & MODEL_DRAW_CLOUDS_HIDDEN) {
        MdlUpdateShow(m, geosets, geom->m_cloudCount, true);
        m->m_flags2 &= ~uint32_t(MODEL_DRAW_CLOUDS_HIDDEN);
    }
    if (flags & MODEL_UPDATE_HIDE_BASE) {
        MdlUpdateShow(m, 0, geosets, false);
        m->m_flags2 |= MODEL_DRAW_BASE_HIDDEN;
    } else if (m->m_flags2 & MODEL_DRAW_BASE_HIDDEN) {
        MdlUpdateShow(m, 0, geosets, true);
        m->m_flags2 &= ~uint32_t(MODEL_DRAW_BASE_HIDDEN);
    }
}

void MdlUpdateAppendOwn(const CModel* m, TArray<HGrModel>* list) {
    if (m->m_alpha)
        list->Add(m->m_grModel);
    if (m->m_grEffectModel)
        list->Add(m->m_grEffectModel);
}

void MdlUpdateQuick(const CModel* m, TArray<HGrModel>* list) {
    MdlUpdateAppendOwn(m, list);
    if (!m->IsValid() || !m->m_linkCount || !m->m_actionPoints)
        return;
    for (uint32_t p = 0; p < m->m_actionPoints->count; ++p) {
        const LinkPoint& point = m->m_actionPoints->points[p];
        if (point.shown && point.linked)
            for (const CModel* child : *point.linked)
                MdlUpdateQuick(child, list);
    }
}

void MdlUpdateStoreWorld(const CModel* m, CIGrModel* gr) {
    gr->m_combiner.SetWorldTransform(0, gr->m_userData);
    if (m->m_grEffectModel)
        GrModelSetWorldTransform(m->m_grEffectModel, 0);
}

// Whether this frame's pose is the fixed one: the skeleton's own keyless nodes posed
// the same for every sequence and blend weight, by the single-state path (deformers
// take another), and nothing but the model's own update writes its world slots.
bool MdlUpdatePoseFixedNow(const CModel* m) {
    if (!(m->m_flags2 & MODEL_DRAW_POSE_FIXED) || m->m_activeSeqs.Count() || m->m_grEffectModel ||
        (m->m_flags &
         (uint32_t(MODEL_INSTANCE_FLAG_LINKED) | uint32_t(MODEL_INSTANCE_FLAG_TEMPORARY))))
        return false;
    for (const ModelSeqState& state : m->m_seqState)
        if (state.seq && state.seq->animIndex)
            return false;
    return true;
}

// Whether the combiner's run leaves the world slots as they were stored: with no
// group of two or more transforms, it only copies. A rebuild that saves and restores
// them then keeps them exact.
bool MdlUpdateSlotsKept(const CIGrModel* gr) {
    const TArray<uint32_t>& code = gr->m_combiner.m_instruction;
    return code.Count() >= 3 && code[0] == GR_COMBINER_END && code[1] == GR_COMBINER_END &&
           code[2] == GR_COMBINER_END;
}

// A linked model starts from the transform its attachment point gave it.
void MdlUpdateLinkedTransform(const CModel* parent, CModel* child) {
    GrModelLoadWorldTransform(child->m_grModel, 0);
    if (child->m_scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, child->m_scale);
    child->m_position = parent->m_position;
    uint32_t cls = child->m_skel->m_classFlags;
    if (cls & kMdlUpdateClassAtParent) {
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, parent->m_position);
    } else if (cls & kMdlUpdateClassParentBasis) {
        GrMatrixRows rows;
        ModelBuildTransform(parent->m_position, parent->m_forward, parent->m_up, 1.0f, rows[0],
                            rows[1], rows[2]);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    }
}

uint32_t MdlUpdateAnimate(CModel* m, int32_t elapsed, TArray<HGrModel>* list, uint32_t flags,
                          bool* finished, CIGrModel* gr = nullptr, bool keep = false);

uint32_t MdlUpdateLinked(CModel* m, int32_t elapsed, TArray<HGrModel>* list, uint32_t flags) {
    uint32_t combined = 0;
    for (uint32_t p = 0; p < m->m_actionPoints->count; ++p) {
        LinkPoint& point = m->m_actionPoints->points[p];
        TArray<CModel*>* linked = point.linked;
        for (uint32_t c = 0; linked && c < linked->Count();) {
            CModel* child = (*linked)[c];
            uint32_t cls = child->m_skel->m_classFlags;
            bool shown = point.shown || (child->m_flags & MODEL_INSTANCE_FLAG_UPDATE_HIDDEN) ||
                         (cls & kMdlUpdateClassShowHidden);
            if (!shown || (child->m_flags & MODEL_INSTANCE_FLAG_WORLD_PLACED)) {
                ++c;
                continue;
            }
            uint32_t childFlags = flags;
            if ((flags & MODEL_UPDATE_HIDE_CLOUDS) && (cls & kMdlUpdateClassCloudLike))
                childFlags |= MODEL_UPDATE_NO_OWN_MODELS;
            MdlUpdateLinkedTransform(m, child);
            MdlUpdateLevel(child, childFlags);
            uint32_t before = list->Count();
            bool finished = false;
            uint32_t word = MdlUpdateAnimate(child, elapsed, list, childFlags, &finished);
            if (finished) {
                ASSERT_MSG(before == list->Count(), "oldQueueCount==grModels->Count()");
                // The unlink moves the last model of the point into this place.
                IMdlUnlink(m, point.key, child);
                continue;
            }
            combined |= word;
            ++c;
        }
    }
    return combined;
}

// gr: the model's graphics object when the caller resolved it already. keep: the world
// slots hold this frame's pose (the caller stored nothing).
uint32_t MdlUpdateAnimate(CModel* m, int32_t elapsed, TArray<HGrModel>* list, uint32_t flags,
                          bool* finished, CIGrModel* gr, bool keep) {
    if (m->m_flags & MODEL_INSTANCE_FLAG_PATH_SOUNDS)
        IMdlEventsFollow(m);
    if (!m->IsValid() ||
        !(m->m_flags & (MODEL_INSTANCE_FLAG_DIRTY | MODEL_INSTANCE_FLAG_ANIMATED_PARTS))) {
        if (list) {
            if (gr)
                gr->m_combiner.SetWorldTransform(0, gr->m_userData);
            else
                GrModelSetWorldTransform(m->m_grModel, 0);
            MdlUpdateAppendOwn(m, list);
        }
        return m->m_flags;
    }
    if (list)
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_DIRTY);
    bool changed = false;
    float weight = IMdlSeqAdvance(m, elapsed, &changed);
    if ((m->m_flags & MODEL_INSTANCE_FLAG_TEMPORARY) && !changed) {
        if (IMdlStopEmitters(m, true) > 0.0f) {
            m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        } else {
            m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_DIRTY);
            *finished = true;
            return m->m_flags;
        }
    }
    if (!list)
        return m->m_flags;

    if (!(m->m_flags2 & MODEL_DRAW_READY)) {
        bool ready = IMdlTexAreMaterialsReady(m);
        m->m_flags |= MODEL_INSTANCE_FLAG_READY;
        if (ready) {
            if (m->m_flags2 & MODEL_DRAW_FADE_PENDING)
                m->m_fadeInStart = ModelClockNow();
            m->m_flags2 |= MODEL_DRAW_READY;
        } else {
            // Dirty keeps a model without animated parts off the quick submission,
            // which would draw it before it is ready and skip the fade.
            m->m_flags2 |= MODEL_DRAW_FADE_PENDING;
            m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        }
    }
    // The fade runs from the update that found the materials ready.
    if ((m->m_flags2 & MODEL_DRAW_FADE_PENDING) && (m->m_flags2 & MODEL_DRAW_READY)) {
        int32_t since = ModelClockSince(m->m_fadeInStart);
        if (since >= 0 && since < MODEL_FADE_IN_TICKS) {
            m->SetOpacity(uint32_t(int64_t(m->m_opacity) * since / MODEL_FADE_IN_TICKS), 1);
        } else {
            m->SetOpacity(m->m_opacity, 1);
            m->m_flags2 &= ~uint32_t(MODEL_DRAW_FADE_PENDING);
        }
    } else if (m->m_alpha != m->m_opacity &&
               (!m->m_impostorId || MdlImpostorGetFade(m->m_impostorId) < 0)) {
        // Once decided, the impostor's fade owns this model's alpha.
        m->SetOpacity(m->m_opacity, 1);
    }
    if (!(flags & MODEL_UPDATE_NO_OWN_MODELS) && (m->m_flags2 & MODEL_DRAW_READY))
        MdlUpdateAppendOwn(m, list);

    if (!keep) {
        IMdlPoseSkeleton(m, weight, gr);
        if (gr && MdlUpdatePoseFixedNow(m) && MdlUpdateSlotsKept(gr)) {
            // Posing leaves the stack where it found it: at the placement.
            m->m_keptWorld = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
            m->m_flags2 |= MODEL_DRAW_POSE_KEPT;
        }
    }
    m->m_flags |= MODEL_INSTANCE_FLAG_POSED;
    IMdlAnimParts(m, elapsed, !(flags & MODEL_UPDATE_NO_DETAIL));

    if (m->m_linkCount && m->m_actionPoints) {
        uint32_t combined = MdlUpdateLinked(m, elapsed, list, flags);
        if (combined & MODEL_INSTANCE_FLAGS_FULL_UPDATE)
            m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    }
    return m->m_flags;
}

// The impostor decision for the model; true when the impostor stands for it alone and
// the update ends.
bool MdlUpdateImpostor(CModel* m, TArray<HGrModel>* list, uint32_t flags) {
    const uint32_t id = m->m_impostorId;
    const ModelView& view = ModelViewGet();
    Coord3f dir = {m->m_position.x - view.camera.x, m->m_position.y - view.camera.y, 0.0f};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (len > 0.0f)
        dir = {dir.x / len, dir.y / len, 0.0f};
    uint32_t considered = 0;
    const uint32_t decision =
        MdlImpostorUpdate(id, view, m->m_impostorDistSq, ModelClockNow(), flags, &considered);
    if (considered && MdlImpostorGetFade(id) == 0) {
        if (m->m_alpha != m->m_opacity)
            m->SetOpacity(m->m_opacity, 1);
        return false;
    }
    if (!decision)
        return false;
    if (!(m->m_flags2 & MODEL_DRAW_READY) && !IMdlTexAreMaterialsReady(m))
        return false;
    if (!list)
        return true;
    HGrModel quad = MdlImpostorGetModel(id);
    ASSERT_MSG(quad, "impostor");
    list->Add(quad);
    MdlImpostorPlace(id, view.billboard, dir, m->m_scale);
    if (flags & MODEL_UPDATE_IMPOSTOR_NEAR)
        return true;
    uint32_t modelAlpha = 0;
    if (MdlImpostorSetAlpha(id, m->m_opacity, &modelAlpha))
        return true;
    m->SetOpacity(modelAlpha, 1);
    return false;
}

} // namespace

uint32_t IMdlUpdate(CModel* m, int32_t elapsed, TArray<HGrModel>* list, uint32_t flags) {
    if (m->m_impostorId && (m->m_flags & MODEL_INSTANCE_FLAG_IMPOSTOR) &&
        MdlImpostorIsAvailable()) {
        if (!ModelGetImpostorsDisabledCount()) {
            if (MdlUpdateImpostor(m, list, flags))
                return m->m_flags;
        } else if (m->m_alpha != m->m_opacity) {
            m->SetOpacity(m->m_opacity, 1);
        }
    }
    MdlUpdateLevel(m, flags);
    if (!(m->m_flags & MODEL_INSTANCE_FLAGS_FULL_UPDATE)) {
        if (list)
            MdlUpdateQuick(m, list);
        return m->m_flags;
    }
    // No handle lookup: the store and the pose share the object the model keeps.
    CIGrModel* gr = nullptr;
    bool keep = false;
    if (list) {
        gr = m->m_grObject;
        ASSERT_MSG(gr, "m_grObject");
        // Kept only when the update reaches the pose: the other paths store world
        // transform 0 over the posed bone. Nothing before the pose changes what the
        // test reads (no spawn events, no attachment points).
        keep = (m->m_flags2 & MODEL_DRAW_POSE_KEPT) &&
               (m->m_flags & (MODEL_INSTANCE_FLAG_DIRTY | MODEL_INSTANCE_FLAG_ANIMATED_PARTS)) &&
               MdlUpdatePoseFixedNow(m);
        if (keep) {
            GrTransformSetMatrix(GR_TRANSFORM_WORLD, m->m_keptWorld);
        } else {
            m->LoadWorldTransform();
            m->m_flags2 &= ~uint32_t(MODEL_DRAW_POSE_KEPT);
            MdlUpdateStoreWorld(m, gr);
        }
    }
    bool finished = false;
    const uint32_t result = MdlUpdateAnimate(m, elapsed, list, flags, &finished, gr, keep);
    // A placeholder has nothing to animate, pose or link: once its transform is stored,
    // the quick submission draws it the same until it is moved again.
    if (list && !m->IsValid())
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_DIRTY);
    return result;
}

void ModelUpdate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
    ASSERT(PropIsInteractive());
    CModel* ptr = ModelGet(model);
    ASSERT_MSG(ptr, "iModel");
    IMdlUpdate(ptr, MdlSecondsToTicks(seconds), list, flags);
}

void ModelPrefetch(HModel model) {
#if defined(__GNUC__) || defined(__clang__)
    if (const CModel* m = ModelGet(model)) {
        __builtin_prefetch(&m->m_grModel);
        __builtin_prefetch(&m->m_impostorId);
        __builtin_prefetch(&m->m_flags);
    }
#else
    (void)model;
#endif
}

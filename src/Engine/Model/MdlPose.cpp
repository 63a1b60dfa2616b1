// Posing the skeleton: each node's transform from its key tracks (blended between two
// sequence states), billboards, node lights, attachment points and the bone matrices
// of the graphics models; then the texture-transform tracks.
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Room the posing pass may take on the world stack: what the caller holds stays below.
constexpr uint32_t kMdlPosePushRoom = GR_TRANSFORM_PUSH_COUNT - 4;
constexpr uint32_t kMdlPoseSlotRoom = GR_TRANSFORM_MATRIX_COUNT - 12;
// Stack slots one node takes: its transform, the pivot, a scale track (counted always,
// an animation file may have one), and one more for a billboard.
constexpr uint32_t kMdlPoseNodeSlots = 3;
constexpr uint32_t kMdlPoseReportLimit = 8;
uint32_t s_mdlPoseReports = 0;
// Off only in tests, which compare the local pass with the general one.
bool s_mdlPoseLocalOn = true;
uint32_t s_mdlPoseLocalPasses = 0;

uint16_t MdlPoseU16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// The three tracks of a node's track block.
struct MdlPoseTracks {
    uint32_t count[3];
    const uint8_t* block[3];
};

MdlPoseTracks MdlPoseTracksOf(const MdlNode& node) {
    MdlPoseTracks tracks;
    const uint8_t* at = node.tracks + 6;
    const uint32_t keyBytes[3] = {MDL_KEY_VECTOR_BYTES, MDL_KEY_ROTATION_BYTES,
                                  MDL_KEY_VECTOR_BYTES};
    for (uint32_t t = 0; t < 3; ++t) {
        tracks.count[t] = MdlPoseU16(node.tracks + 2 * t);
        tracks.block[t] = at;
        at += size_t(tracks.count[t]) * keyBytes[t];
    }
    return tracks;
}

enum : uint32_t { MDL_POSE_LEVELS, MDL_POSE_NODES, MDL_POSE_EMITTERS };

// File data the pass cannot follow is logged (a few times), never asserted.
void MdlPoseReport(const CModel* model, uint32_t what) {
    if (s_mdlPoseReports >= kMdlPoseReportLimit)
        return;
    ++s_mdlPoseReports;
    const char16_t* name = model->m_skel->m_fileName;
    if (what == MDL_POSE_LEVELS)
        LogMsg(LOG_ERROR, u"Model: not posed, node levels exceed the transform stack in '%s'", name);
    else if (what == MDL_POSE_NODES)
        LogMsg(LOG_ERROR, u"Model: not posed, an animation file has fewer nodes than '%s'", name);
    else
        LogMsg(LOG_ERROR, u"Model: emitterIndex == m_geom->m_emitterCount failed in '%s'", name);
}

// The node levels must stay within the stack: each goes back no further than the pass
// went down, and the deepest path fits the pushes and the matrix slots. Levels: the
// level count the pass leaves open (0: not posable). A skeleton poses as one folded
// stack operation a node (nothing reads the world stack between nodes, so the pass can
// compose on a stack of its own) when none of its nodes is a light, an attachment
// point or turned (billboard, upright), and none of its source's nodes is turned or
// has scale keys. Worked out once a skeleton: every pose asks.
void MdlPoseLearn(const CModelSkel* skel) {
    constexpr uint32_t kTurned = MDL_NODE_BILLBOARD | MDL_NODE_UPRIGHT;
    uint32_t depth = 0;
    uint32_t slots[GR_TRANSFORM_PUSH_COUNT + 1];
    slots[0] = 0;
    uint32_t levels = 0;
    for (uint32_t i = 0;; ++i) {
        if (i == skel->m_nodeCount) {
            levels = depth;
            break;
        }
        uint32_t flags = skel->m_nodes[i].entry.flags;
        uint32_t back = flags & MDL_NODE_LEVEL_MASK;
        if (back > depth)
            break;
        depth = depth - back + 1;
        if (depth > kMdlPosePushRoom)
            break;
        slots[depth] = slots[depth - 1] + kMdlPoseNodeSlots + ((flags & kTurned) ? 1 : 0);
        if (slots[depth] > kMdlPoseSlotRoom)
            break;
    }
    bool plainFlags = true;
    uint32_t plainKeys = skel->m_nodeCount;
    for (uint32_t i = 0; i < skel->m_nodeCount; ++i) {
        const MdlNode& node = skel->m_nodes[i];
        uint32_t flags = node.entry.flags;
        if ((flags & (kTurned | MDL_NODE_LIGHT)) ||
            ((flags >> MDL_NODE_ATTACH_SHIFT) & MDL_NODE_ATTACH_MASK))
            plainFlags = false;
        if (plainKeys == skel->m_nodeCount && ((flags & kTurned) || MdlPoseU16(node.tracks + 4)))
            plainKeys = i;
    }
    skel->m_poseLevels = levels;
    skel->m_posePlainFlags = plainFlags;
    skel->m_posePlainKeys = plainKeys;
    skel->m_poseKnown = true;
}

uint32_t MdlPoseLevels(const CModelSkel* skel) {
    if (!skel->m_poseKnown)
        MdlPoseLearn(skel);
    return skel->m_poseLevels;
}

// Whether the skeleton, posed from source (which covers every node), can take the
// local pass.
bool MdlPosePlain(const CModelSkel* skel, const CModelSkel* source) {
    if (!skel->m_poseKnown)
        MdlPoseLearn(skel);
    if (!source->m_poseKnown)
        MdlPoseLearn(source);
    return skel->m_poseLevels && skel->m_posePlainFlags &&
           source->m_posePlainKeys >= skel->m_nodeCount;
}

// The animation source of a sequence state: the model's skeleton or one of its
// animation files. A source with fewer nodes than the skeleton cannot pose it.
const CModelSkel* MdlPoseSource(const CModel* model, const ModelSeqState& state) {
    const CModelSkel* skel = model->m_skel;
    if (!state.seq || !state.seq->animIndex)
        return skel;
    uint32_t index = state.seq->animIndex - 1;
    if (index >= skel->m_animFiles.count || !skel->m_lineage)
        return nullptr;
    return skel->m_lineage[index];
}

void MdlPoseBillboard(uint32_t flags) {
    if (!(flags & (MDL_NODE_BILLBOARD | MDL_NODE_UPRIGHT)))
        return;
    GrTransformRemoveScale(GR_TRANSFORM_WORLD, GR_MATRIX_REMOVE_SCALE);
    const ModelView& view = ModelViewGet();
    GrTransformMultiply(GR_TRANSFORM_WORLD,
                        (flags & MDL_NODE_BILLBOARD) ? view.billboard : view.upright);
}

// The node's move (and rotation) onto the world stack. With `fold`, when nothing comes
// between (no billboard, no scale), -pivot is folded in and the result is true: one
// stack operation a node instead of two.
bool MdlPoseMove(const Coord3f& pivot, const Coord3f& move, const MdlQuat* turn, bool scaled,
                 uint32_t flags, bool fold) {
    fold = fold && !scaled && !(flags & (MDL_NODE_BILLBOARD | MDL_NODE_UPRIGHT));
    if (turn) {
        GrMatrixRows rows;
        MdlQuatToRows(*turn, move, rows);
        if (fold)
            for (int r = 0; r < 3; ++r)
                rows[r][3] -= rows[r][0] * pivot.x + rows[r][1] * pivot.y + rows[r][2] * pivot.z;
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    } else if (fold) {
        GrTransformTranslate(GR_TRANSFORM_WORLD,
                             {move.x - pivot.x, move.y - pivot.y, move.z - pivot.z});
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, move);
    }
    return fold;
}

Coord3f MdlPosePivot(const MdlNode& node) {
    return {node.entry.pivot[0], node.entry.pivot[1], node.entry.pivot[2]};
}

// The node's move (pivot plus its translation key) and, when it has rotation keys, its
// turn at time t.
[[gnu::always_inline]] inline bool MdlPoseKeys(const MdlPoseTracks& k, const Coord3f& pivot, int32_t t, Coord3f* move,
                 MdlQuat* turn) {
    *move = pivot;
    if (k.count[0]) {
        Coord3f v = MdlKeysVector(k.block[0], k.count[0], t);
        *move = {move->x + v.x, move->y + v.y, move->z + v.z};
    }
    if (!k.count[1])
        return false;
    *turn = MdlKeysRotation(k.block[1], k.count[1], t);
    return true;
}

bool MdlPoseSingle(const MdlNode& node, int32_t t, bool fold) {
    MdlPoseTracks k = MdlPoseTracksOf(node);
    Coord3f pivot = MdlPosePivot(node);
    Coord3f move;
    MdlQuat turn;
    bool turned = MdlPoseKeys(k, pivot, t, &move, &turn);
    if (MdlPoseMove(pivot, move, turned ? &turn : nullptr, k.count[2] != 0, node.entry.flags,
                    fold))
        return true;
    MdlPoseBillboard(node.entry.flags);
    if (k.count[2])
        GrTransformScaleXyz(GR_TRANSFORM_WORLD, MdlKeysVector(k.block[2], k.count[2], t));
    return false;
}

// out = parent x (the turn's rows with the move, -pivot folded in), with rotation flags:
// what MdlPoseMove and GrMatrixMultiplyByRows make, the same sums in the same order (a
// row of the product is p0 r0 + p1 r1, plus p2 r2, and the last column plus p3), four
// columns at a time with the rows kept in registers.
#if defined(__SSE2__)
[[gnu::always_inline]] inline GrCombinerRows MdlPoseCompose(const GrMatrix& parent,
                                                            const MdlQuat& turn,
                                                            const Coord3f& move,
                                                            const Coord3f& pivot) {
#else
void MdlPoseCompose(GrMatrix* out, const GrMatrix& parent, const MdlQuat& turn, const Coord3f& move,
                    const Coord3f& pivot) {
#endif
    GrMatrixRows rows;
    MdlQuatToRows(turn, move, rows);
    float t0 = rows[0][3] - (rows[0][0] * pivot.x + rows[0][1] * pivot.y + rows[0][2] * pivot.z);
    float t1 = rows[1][3] - (rows[1][0] * pivot.x + rows[1][1] * pivot.y + rows[1][2] * pivot.z);
    float t2 = rows[2][3] - (rows[2][0] * pivot.x + rows[2][1] * pivot.y + rows[2][2] * pivot.z);
#if defined(__SSE2__)
    __m128 r0 = _mm_setr_ps(rows[0][0], rows[0][1], rows[0][2], t0);
    __m128 r1 = _mm_setr_ps(rows[1][0], rows[1][1], rows[1][2], t1);
    __m128 r2 = _mm_setr_ps(rows[2][0], rows[2][1], rows[2][2], t2);
    GrCombinerRows sum;
    for (int r = 0; r < 3; ++r) {
        const float* p = parent.m[r];
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), r0), _mm_mul_ps(_mm_set1_ps(p[1]), r1));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(p[2]), r2));
        // -0 added to the first three leaves each of them as it is, -0 and NaN included.
        sum.r[r] = _mm_add_ps(v, _mm_setr_ps(-0.0f, -0.0f, -0.0f, p[3]));
    }
    return sum;
#else
    rows[0][3] = t0, rows[1][3] = t1, rows[2][3] = t2;
    GrMatrixMultiplyByRows(out, parent, rows, GR_MATRIX_ROTATION);
#endif
}

// The general pass for a plain skeleton (MdlPosePlain), one sequence state: the same
// products in the same order on a local stack, so the same bits, without the world
// stack's bookkeeping a node. The world stack is left as it was found, as the general
// pass leaves it.
void MdlPoseLocal(const CModelSkel* skel, const CModelSkel* source, int32_t t,
                  CIGrModel* grModel, CIGrModel* grEffect) {
    uint32_t boneLimit = grModel->m_combiner.GetWorldTransformCount();
    uint32_t effectLimit = grEffect ? grEffect->m_combiner.GetWorldTransformCount() : 0;
    // MdlPoseLevels kept the depth within the push room.
    GrMatrix stack[kMdlPosePushRoom + 1];
    stack[0] = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    uint32_t depth = 0, bone = 0;
    for (uint32_t i = 0; i < skel->m_nodeCount; ++i) {
        uint32_t flags = skel->m_nodes[i].entry.flags;
        depth -= flags & MDL_NODE_LEVEL_MASK;
        const MdlNode& a = source->m_nodes[i];
        Coord3f pivot = MdlPosePivot(a);
        Coord3f move;
        MdlQuat turn;
        GrMatrix& out = stack[depth + 1];
        const GrMatrix& parent = stack[depth];
        ++depth;
        bool isBone = !(flags & MDL_NODE_NO_BONE);
        if (MdlPoseKeys(MdlPoseTracksOf(a), pivot, t, &move, &turn)) {
#if defined(__SSE2__)
            // The bones take the rows as they come out of the product.
            GrCombinerRows rows = MdlPoseCompose(parent, turn, move, pivot);
            uint32_t outFlags = parent.flags | GR_MATRIX_ROTATION;
            for (int r = 0; r < 3; ++r)
                _mm_storeu_ps(out.m[r], rows.r[r]);
            out.flags = outFlags;
            if (isBone) {
                if (bone < boneLimit)
                    grModel->m_combiner.SetWorldTransformRows(bone, rows, outFlags,
                                                              grModel->m_userData);
                if (grEffect && bone < effectLimit)
                    grEffect->m_combiner.SetWorldTransformRows(bone, rows, outFlags,
                                                               grEffect->m_userData);
                ++bone;
            }
            continue;
#else
            MdlPoseCompose(&out, parent, turn, move, pivot);
#endif
        } else {
            GrMatrixTranslate(&out, parent, {move.x - pivot.x, move.y - pivot.y, move.z - pivot.z});
        }
        if (isBone) {
            if (bone < boneLimit)
                grModel->m_combiner.SetWorldTransformMatrix(bone, out, grModel->m_userData);
            if (grEffect && bone < effectLimit)
                grEffect->m_combiner.SetWorldTransformMatrix(bone, out, grEffect->m_userData);
            ++bone;
        }
    }
}

bool MdlPoseBlended(const MdlNode& a, int32_t ta, const MdlNode& b, int32_t tb, float w,
                    bool fold) {
    MdlPoseTracks ka = MdlPoseTracksOf(a), kb = MdlPoseTracksOf(b);
    Coord3f pivot = MdlPosePivot(a);
    Coord3f move = pivot;
    if (ka.count[0]) {
        Coord3f v = MdlKeysVector(ka.block[0], ka.count[0], ta);
        float s = 1.0f - w;
        move = {move.x + s * v.x, move.y + s * v.y, move.z + s * v.z};
    }
    if (kb.count[0]) {
        Coord3f v = MdlKeysVector(kb.block[0], kb.count[0], tb);
        move = {move.x + w * v.x, move.y + w * v.y, move.z + w * v.z};
    }
    MdlQuat turn;
    bool turned = ka.count[1] || kb.count[1];
    if (turned) {
        MdlQuat qa = ka.count[1] ? MdlKeysRotation(ka.block[1], ka.count[1], ta) : MDL_QUAT_IDENTITY;
        MdlQuat qb = kb.count[1] ? MdlKeysRotation(kb.block[1], kb.count[1], tb) : MDL_QUAT_IDENTITY;
        turn = MdlQuatBlend(qa, qb, w);
    }
    bool scaled = ka.count[2] || kb.count[2];
    if (MdlPoseMove(pivot, move, turned ? &turn : nullptr, scaled, a.entry.flags, fold))
        return true;
    MdlPoseBillboard(a.entry.flags);
    if (scaled) {
        Coord3f sa = ka.count[2] ? MdlKeysVector(ka.block[2], ka.count[2], ta) : Coord3f{1, 1, 1};
        Coord3f sb = kb.count[2] ? MdlKeysVector(kb.block[2], kb.count[2], tb) : Coord3f{1, 1, 1};
        float s = 1.0f - w;
        GrTransformScaleXyz(GR_TRANSFORM_WORLD, {w * sb.x + s * sa.x, w * sb.y + s * sa.y,
                                                 w * sb.z + s * sa.z});
    }
    return false;
}

void MdlPoseLight(CModel* model, uint32_t light) {
    const MdlFileLight& record = model->m_geom->m_lights[light];
    HGrLight handle = model->m_iLights ? model->m_iLights[light] : nullptr;
    if (!handle)
        return;
    Coord3f v = {record.vec[0], record.vec[1], record.vec[2]};
    if (record.type == 0)
        GrLightSetPosition(handle, v, 1);
    else
        GrLightSetDirection(handle, v, 1);
}

// The attachment points of one node, from attachment index `first`; the node's matrix
// is current. Cloud emitters bound to each point are counted off in their sorted order.
// The emitter's transform: the attachment point in the space of the bone its cloud is
// drawn with (index 0, or the geometry's own frame for a cloud without a bone).
void MdlPoseEmitter(CModel* model, const Coord3f& local, uint32_t e) {
    const CModelGeom* geom = model->m_geom;
    uint32_t cloudIndex = geom->m_emitterCloud[e];
    if (!model->m_iClouds || cloudIndex >= model->m_iClouds->count)
        return;
    HGrCloud cloud = model->m_iClouds->entries[cloudIndex].cloud;
    int32_t boneWord;
    std::memcpy(&boneWord, geom->m_sClouds + 88 * size_t(cloudIndex) + 4, 4);
    uint32_t index = boneWord < 0 ? geom->m_boneCount : 0;
    if (!cloud || index >= IGrModelFromHandle(model->m_grModel)->m_combiner.GetWorldTransformCount())
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, local);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelLoadWorldTransform(model->m_grModel, index);
    // Drops the bone's push: inverse(bone) x point is current.
    GrTransformInvert(GR_TRANSFORM_WORLD);
    GrCloudSetEmitterTransform(cloud, geom->m_emitterSlot[e]);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void MdlPoseAttachments(CModel* model, uint32_t first, uint32_t count, uint32_t* emitterIndex) {
    const CModelSkel* skel = model->m_skel;
    const CModelGeom* geom = model->m_geom;
    for (uint32_t a = first; a < first + count && a < skel->m_attachCount; ++a) {
        const MdlFileAttachPoint& source = skel->m_attachPoints[a];
        Coord3f local = {source.x, source.y, source.z};
        LinkPoint& point = model->m_actionPoints->points[a];
        if (point.linked) {
            for (CModel* child : *point.linked) {
                if (child->m_flags & MODEL_INSTANCE_FLAG_WORLD_PLACED) {
                    Coord3f at = local;
                    Coord3f axes[2] = {{0, 1, 0}, {0, 0, -1}};
                    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &at);
                    GrTransformVectors(GR_TRANSFORM_WORLD, 0, 2, axes);
                    child->SetPlacement(at, axes[0], axes[1], true);
                } else {
                    GrTransformPush(GR_TRANSFORM_WORLD);
                    GrTransformTranslate(GR_TRANSFORM_WORLD, local);
                    if (child->m_grModel)
                        GrModelSetWorldTransform(child->m_grModel, 0);
                    GrTransformPop(GR_TRANSFORM_WORLD, 1);
                    child->m_position = local;
                }
            }
        }
        point.key = source.key;
        point.position = local;
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &point.position);
        while (*emitterIndex < geom->m_emitterCount) {
            uint32_t e = *emitterIndex;
            uint32_t word;
            std::memcpy(&word, geom->m_emitters + 80 * size_t(e) + 16, 4);
            if ((word & 0xFF) != a)
                break;
            MdlPoseEmitter(model, local, e);
            ++*emitterIndex;
        }
        // Streak emitters whose ribbon starts at this point: their directions as the
        // node's matrix turns them.
        if (ModelStreakEmitter* entries = model->m_iStreakEmitters)
            for (uint32_t e = 0; e < geom->m_streakEmitterCount; ++e) {
                MdlFileStreakEmitter rec;
                std::memcpy(&rec, geom->m_streakEmitters + sizeof(rec) * size_t(e), sizeof(rec));
                if (rec.points[0] != a)
                    continue;
                Coord3f dirs[2] = {{rec.dirs[0][0], rec.dirs[0][1], rec.dirs[0][2]},
                                   {rec.dirs[1][0], rec.dirs[1][1], rec.dirs[1][2]}};
                GrTransformVectors(GR_TRANSFORM_WORLD, 0, 2, dirs);
                entries[e].dirs[0] = dirs[0];
                entries[e].dirs[1] = dirs[1];
            }
        point.direction = {0, 1, 0};
        GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, &point.direction);
    }
}

void MdlPoseTexTracks(CModel* model, float w) {
    const CModelSkel* skel = model->m_skel;
    if (!skel->m_texTrackCount)
        return;
    const ModelSeqState& a = model->m_seqState[0];
    const ModelSeqState& b = model->m_seqState[1];
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (uint32_t k = 0; k < skel->m_texTrackCount; ++k) {
        const MdlTexTrack& track = skel->m_texTracks[k];
        uint32_t nt = MdlPoseU16(track.tracks), ns = MdlPoseU16(track.tracks + 2);
        const uint8_t* move = track.tracks + 4;
        const uint8_t* scale = move + size_t(nt) * MDL_KEY_VECTOR_BYTES;
        const float* base = track.entry.base;
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        bool onClock = (track.entry.flags & MDL_TEXTRACK_CLOCK) != 0;
        if (w != 0.0f && !onClock) {
            Coord3f t = {base[0], base[1], base[2]};
            if (nt) {
                Coord3f va = MdlKeysVector(move, nt, a.time), vb = MdlKeysVector(move, nt, b.time);
                float s = 1.0f - w;
                t = {t.x + w * vb.x + s * va.x, t.y + w * vb.y + s * va.y, t.z + w * vb.z + s * va.z};
            }
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, t);
            if (ns) {
                Coord3f sa = MdlKeysVector(scale, ns, a.time), sb = MdlKeysVector(scale, ns, b.time);
                float s = 1.0f - w;
                GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {w * sb.x + s * sa.x, w * sb.y + s * sa.y,
                                                           w * sb.z + s * sa.z});
            }
        } else {
            int32_t time = a.time;
            if (onClock) {
                auto lastKey = [](const uint8_t* times, uint32_t n) {
                    int32_t last = 0;
                    if (n)
                        std::memcpy(&last, times + 4 * size_t(n - 1), 4);
                    return last;
                };
                int32_t period = lastKey(move, nt);
                int32_t scalePeriod = lastKey(scale, ns);
                if (scalePeriod > period)
                    period = scalePeriod;
                // The clock is read as unsigned so that its wrap gives no negative times.
                time = period > 0 ? int32_t(uint32_t(ModelClockNow()) % uint32_t(period)) : 0;
            }
            Coord3f t = {base[0], base[1], base[2]};
            if (nt) {
                Coord3f v = MdlKeysVector(move, nt, time);
                t = {t.x + v.x, t.y + v.y, t.z + v.z};
            }
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, t);
            if (ns)
                GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, MdlKeysVector(scale, ns, time));
        }
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0.0f});
        if (track.entry.flags & MDL_TEXTRACK_REMAP) {
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
            GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
        }
        GrModelSetTextureTransform(model->m_grModel, k);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace

void IMdlPoseSkeleton(CModel* model, float w, CIGrModel* grModel) {
    const CModelSkel* skel = model->m_skel;
    const CModelGeom* geom = model->m_geom;
    const ModelSeqState& stateA = model->m_seqState[0];
    const ModelSeqState& stateB = model->m_seqState[1];
    const CModelSkel* sourceA = MdlPoseSource(model, stateA);
    const CModelSkel* sourceB = w != 0.0f ? MdlPoseSource(model, stateB) : sourceA;
    ASSERT_MSG(sourceA && sourceB, "skel1&&skel2");
    const ModelDeformer* deformers = model->m_activeSeqs.Ptr();
    uint32_t deformerCount = model->m_activeSeqs.Count(), deformer = 0;
    uint32_t levels = MdlPoseLevels(skel);
    if (!levels) {
        MdlPoseReport(model, MDL_POSE_LEVELS);
        return;
    }
    // A source must cover every node of the skeleton.
    if (sourceA->m_nodeCount < skel->m_nodeCount || sourceB->m_nodeCount < skel->m_nodeCount) {
        MdlPoseReport(model, MDL_POSE_NODES);
        return;
    }
    if (!grModel)
        grModel = IGrModelFromHandle(model->m_grModel);
    CIGrModel* grEffect =
        model->m_grEffectModel && (model->m_flags & MODEL_INSTANCE_FLAG_EFFECT_BONES)
            ? IGrModelFromHandle(model->m_grEffectModel)
            : nullptr;
    if (w == 0.0f && !deformerCount && s_mdlPoseLocalOn && MdlPosePlain(skel, sourceA)) {
        MdlPoseLocal(skel, sourceA, stateA.time, grModel, grEffect);
        ++s_mdlPoseLocalPasses;
        if (geom->m_emitterCount)
            MdlPoseReport(model, MDL_POSE_EMITTERS);
        MdlPoseTexTracks(model, w);
        return;
    }
    uint32_t boneLimit = grModel->m_combiner.GetWorldTransformCount();
    uint32_t effectLimit = grEffect ? grEffect->m_combiner.GetWorldTransformCount() : 0;
    uint32_t bone = 0, light = 0, attach = 0, emitterIndex = 0;
    // Entries for nodes the skeleton does not have are passed over.
    for (uint32_t i = 0; i < skel->m_nodeCount; ++i) {
        while (deformer < deformerCount && deformers[deformer].node < i)
            ++deformer;
        const MdlNode& a = sourceA->m_nodes[i];
        uint32_t flags = skel->m_nodes[i].entry.flags;
        GrTransformRestore(GR_TRANSFORM_WORLD, flags & MDL_NODE_LEVEL_MASK);
        uint32_t attachCount = (flags >> MDL_NODE_ATTACH_SHIFT) & MDL_NODE_ATTACH_MASK;
        // Lights and attachment points need the node's frame before -pivot.
        bool fold = !attachCount && !(flags & MDL_NODE_LIGHT);
        bool folded;
        if (deformer < deformerCount && deformers[deformer].node == i) {
            // Each entry blends its own sequence's node over the primary state; the
            // pivot is taken off once after them.
            folded = false;
            for (; deformer < deformerCount && deformers[deformer].node == i; ++deformer) {
                const ModelDeformer& d = deformers[deformer];
                const CModelSkel* source = IMdlSeqSource(model, d.state.seq);
                if (source && source->m_nodeCount > i)
                    MdlPoseBlended(a, stateA.time, source->m_nodes[i], d.state.time, d.weight,
                                   false);
                else
                    MdlPoseSingle(a, stateA.time, false);
            }
        } else {
            folded = w == 0.0f ? MdlPoseSingle(a, stateA.time, fold)
                               : MdlPoseBlended(a, stateA.time, sourceB->m_nodes[i], stateB.time,
                                                w, fold);
        }
        if ((flags & MDL_NODE_LIGHT) && light < geom->m_lightCount)
            MdlPoseLight(model, light++);
        if (attachCount) {
            MdlPoseAttachments(model, attach, attachCount, &emitterIndex);
            attach += attachCount;
        }
        if (!folded) {
            const float* p = a.entry.pivot;
            GrTransformTranslate(GR_TRANSFORM_WORLD, {-p[0], -p[1], -p[2]});
        }
        if (!(flags & MDL_NODE_NO_BONE)) {
            // The objects were resolved once above: no handle lookup per bone.
            if (bone < boneLimit)
                grModel->m_combiner.SetWorldTransform(bone, grModel->m_userData);
            if (grEffect && bone < effectLimit)
                grEffect->m_combiner.SetWorldTransform(bone, grEffect->m_userData);
            ++bone;
        }
    }
    if (emitterIndex != geom->m_emitterCount)
        MdlPoseReport(model, MDL_POSE_EMITTERS);
    GrTransformPop(GR_TRANSFORM_WORLD, levels);
    MdlPoseTexTracks(model, w);
}

void IMdlPoseSetLocalPass(bool on) {
    s_mdlPoseLocalOn = on;
}

uint32_t IMdlPoseGetLocalPasses() {
    return s_mdlPoseLocalPasses;
}

bool IMdlPoseIsPlain(const CModelSkel* skel, const CModelSkel* source) {
    return MdlPosePlain(skel, source);
}

bool IMdlPoseIsFixed(const CModel* model) {
    const CModelSkel* skel = model->m_skel;
    const CModelGeom* geom = model->m_geom;
    // Attachment points carry linked models and emitters; spawn events may link or
    // build models in the middle of an update.
    if (skel->m_texTrackCount || skel->m_attachCount || skel->m_spawnEventCount ||
        geom->m_emitterCount || geom->m_streakEmitterCount || geom->m_lightCount ||
        geom->m_clothCount || !MdlPoseLevels(skel))
        return false;
    for (uint32_t i = 0; i < skel->m_nodeCount; ++i) {
        const MdlNode& node = skel->m_nodes[i];
        if (node.entry.flags & (MDL_NODE_BILLBOARD | MDL_NODE_UPRIGHT | MDL_NODE_LIGHT))
            return false;
        MdlPoseTracks k = MdlPoseTracksOf(node);
        if (k.count[0] || k.count[1] || k.count[2])
            return false;
    }
    return true;
}

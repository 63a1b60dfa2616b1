// The animated parts after posing: submodel colours, visibility tracks, particle clouds,
// cloth, lightning, streaks and animated lights; the wind, and stopping a model's
// emitters. Game thread only.
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>

namespace {

// Clouds step at most once per 5 milliseconds of model time.
constexpr int32_t kMdlAnimCloudStep = 500;
// Material kind bits: the row is not for clouds and lightning; the colour follows the
// primary sequence.
constexpr uint32_t kMdlAnimRowNotForEffects = 0x1;
constexpr uint32_t kMdlAnimRowFollowsSequence = 0x4;

Coord3f s_wind = {0, 0, 0};

// Copies instead of casting, because values in the packed records may sit at any byte offset.
template <class T> T MdlAnimRead(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

int32_t MdlAnimLastMinusFirst(const uint8_t* times, uint32_t n) {
    // No keys give 0, and so does a single key, whose first and last time are the same. The
    // subtraction is unsigned so that extreme times cannot overflow; a span too large for int32_t
    // turns negative, which MdlAnimClockTime treats as empty.
    if (!n)
        return 0;
    return int32_t(uint32_t(MdlAnimRead<int32_t>(times + 4 * size_t(n - 1))) -
                   uint32_t(MdlAnimRead<int32_t>(times)));
}

// The clock within a track's span (0 for an empty span), read unsigned so that the
// clock's wrap gives no negative times.
int32_t MdlAnimClockTime(const uint8_t* times, uint32_t n) {
    // With times running from 0 to 1000 and the clock at 2500, the result is 2500 % 1000 = 500.
    // The result counts from 0, not from the first key's time.
    int32_t span = MdlAnimLastMinusFirst(times, n);
    return span > 0 ? int32_t(uint32_t(ModelClockNow()) % uint32_t(span)) : 0;
}

// Row (1-based, 0 none) and kind of a material index.
void MdlAnimMaterialRow(const CModelGeom* geom, uint32_t mtl, uint32_t* row, uint32_t* kind) {
    // Material indices run through the layered materials first and then the binary ones: with 3
    // layered materials, index 4 is binary record 1. An index past both tables leaves row and kind
    // at 0, so the part gets no colour track.
    uint32_t layered = geom->m_layeredMtls.mtlCount;
    *row = 0;
    *kind = 0;
    if (mtl < layered) {
        const uint32_t* rec = geom->m_layeredMtls.Mtl(mtl);
        *kind = rec[MDL_LMTL_KIND];
        // A layered row counts only without a shader after it.
        if (!rec[MDL_LMTL_SHADER])
            *row = rec[MDL_LMTL_BINDING];
    } else if (mtl - layered < geom->m_binaryMtls.mtlCount) {
        const uint32_t* rec = geom->m_binaryMtls.Mtl(mtl - layered);
        *kind = rec[MDL_BMTL_KIND];
        *row = rec[MDL_BMTL_BINDING];
    }
}

// The colour of a row at the material's time; false when the row names no track.
bool MdlAnimRowColor(const CModel* m, uint32_t row, uint32_t kind, float alphaFactor,
                     uint32_t* color) {
    // The tracks come from the skeleton that supplies the sequence in slot 0, which need not be
    // the model's own, so the row is checked against that skeleton's count before the 1-based
    // value becomes an index.
    const CModelSkel* source = IMdlSeqSource(m, m->m_seqState[0].seq);
    if (!row || !source || row > source->m_colorAnims.count)
        return false;
    const uint8_t* anim = source->m_colorAnims.records[row - 1];
    uint32_t n = MdlAnimRead<uint32_t>(anim + 4);
    // A track with fewer than two keys does not count; the caller then falls back to the default
    // colour.
    if (n < 2)
        return false;
    const uint8_t* times = anim + 8;
    // A row that follows the sequence moves with the pose. The others loop on the model clock,
    // whatever sequence is playing.
    int32_t t = (kind & kMdlAnimRowFollowsSequence) ? m->m_seqState[0].time
                                                     : MdlAnimClockTime(times, n);
    uint8_t bytes[4];
    MdlKeysColor(times, n, t, alphaFactor, bytes);
    std::memcpy(color, bytes, 4);
    return true;
}

// Runs for two reasons: a requested recolour, which touches each submodel once, or colour tracks,
// which need a fresh value per call. Without a recolour, a part that has no track is left alone,
// since it still holds the colour set earlier.
void MdlAnimColors(CModel* m) {
    if (!(m->m_flags & (MODEL_INSTANCE_FLAG_RECOLOR | MODEL_INSTANCE_FLAG_COLOR_ANIMS)))
        return;
    bool recolor = (m->m_flags & MODEL_INSTANCE_FLAG_RECOLOR) != 0;
    // The request is good for one pass. Left set, it would write the default colour to the
    // untracked parts again on each call.
    m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_RECOLOR);
    float alphaFactor = float(m->m_alpha) / 255.0f;
    // The bytes are stored with m_color[2] first and alpha last, so that on little-endian Windows
    // the copied word has alpha in its top byte and m_color[0] in bits 16 to 23, the layout
    // MdlAnimLights builds with shifts.
    uint8_t def[4] = {uint8_t(255.0f * m->m_color[2]), uint8_t(255.0f * m->m_color[1]),
                      uint8_t(255.0f * m->m_color[0]), uint8_t(m->m_alpha)};
    uint32_t defColor;
    std::memcpy(&defColor, def, 4);
    if (m->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE)
        return;
    const CModelGeom* geom = m->m_geom;
    uint32_t submodels = IGrModelFromHandle(m->m_grModel)->m_submodel.Count();
    auto apply = [&](uint32_t submodel, uint32_t mtl, bool effect) {
        // A part the graphics core did not create has no submodel.
        if (submodel >= submodels)
            return;
        uint32_t row, kind, color;
        MdlAnimMaterialRow(geom, mtl, &row, &kind);
        // Clouds and lightning pass effect as true. A row closed to them is treated as no row, so
        // they take the default colour on a recolour.
        if (effect && (kind & kMdlAnimRowNotForEffects))
            row = 0;
        // The colour is written only when the call returns true, so it must not be read in the
        // other branch.
        if (MdlAnimRowColor(m, row, kind, alphaFactor, &color))
            GrModelSetSubmodelColor(m->m_grModel, submodel, color);
        else if (recolor)
            GrModelSetSubmodelColor(m->m_grModel, submodel, defColor);
    };
    // One running index covers all parts in the order geosets, clouds, cloths, lightning. With 5
    // geosets and 2 clouds the first cloth is submodel 7. MdlAnimVisOperation and MdlAnimClothRun
    // compute cloth indices from the same order, so a change here must be made there too.
    uint32_t submodel = 0;
    for (uint32_t i = 0; i < geom->m_geoCount; ++i, ++submodel)
        apply(submodel, MdlAnimRead<uint16_t>(geom->m_geoHdrs[i]), false);
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i, ++submodel)
        apply(submodel, MdlAnimRead<MdlFileCloud>(geom->m_sClouds + 88 * size_t(i)).mtlIndex, true);
    for (uint32_t i = 0; i < geom->m_clothCount; ++i, ++submodel)
        apply(submodel, MdlAnimRead<MdlFileClothHeader>(geom->m_clothHdrs[i]).mtlIndex, false);
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i, ++submodel)
        apply(submodel, MdlAnimRead<uint32_t>(geom->m_lightningSystems + 48 * size_t(i) + 4), true);
}

// Carries out one entry of a visibility list. The type selects what the index counts: submodels,
// lights, clouds or attachment points.
void MdlAnimVisOperation(CModel* m, uint32_t type, uint32_t index, bool on) {
    const CModelGeom* geom = m->m_geom;
    switch (type) {
    case 0:
    case 5:
    case 4: {
        // Type 4 counts from the first cloth: with 5 geosets and 2 clouds, index 1 becomes
        // submodel 8. Types 0 and 5 give the submodel directly.
        uint32_t submodel = type == 4 ? geom->m_geoCount + geom->m_cloudCount + index : index;
        if (submodel < IGrModelFromHandle(m->m_grModel)->m_submodel.Count())
            GrModelSetSubmodelVisible(m->m_grModel, submodel, on ? 1 : 0);
        // The effect model is switched along with the main one under the same submodel index, but
        // only while the flag is set, and it is checked against its own submodel count.
        if (m->m_grEffectModel && (m->m_flags & MODEL_INSTANCE_FLAG_EFFECT_BONES) &&
            submodel < IGrModelFromHandle(m->m_grEffectModel)->m_submodel.Count())
            GrModelSetSubmodelVisible(m->m_grEffectModel, submodel, on ? 1 : 0);
        break;
    }
    case 1:
        if (m->m_iLights && index < geom->m_lightCount && m->m_iLights[index]) {
            if (on)
                GrLightEnable(m->m_iLights[index]);
            else
                GrLightDisable(m->m_iLights[index]);
        }
        break;
    // Only the state is stored here. MdlAnimCloudsRun reads it at its next step and turns the
    // emitters on or off.
    case 2:
        if (m->m_iClouds && index < m->m_iClouds->count)
            m->m_iClouds->entries[index].state = on ? 1 : 0;
        break;
    case 3:
        // Attachment points belong to the skeleton: the loader cannot bound the index.
        if (m->m_actionPoints && index < m->m_actionPoints->count)
            m->m_actionPoints->points[index].shown = on ? 1 : 0;
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'vo->type'");
    }
}

// Each of the first 32 tracks owns one bit of m_visMask, holding its state from the last call. The
// new state comes from the sequence time, and the track's operations run only when the two differ.
void MdlAnimVisibility(CModel* m) {
    const CModelSkel* source = IMdlSeqSource(m, m->m_seqState[0].seq);
    if (!source)
        return;
    const MdlRecordList& lists = m->m_geom->m_visLists;
    int32_t t = m->m_seqState[0].time;
    // The mask has 32 bits, so tracks beyond that number have no place to keep their state.
    for (uint32_t i = 0; i < source->m_visTrackCount && i < 32; ++i) {
        const uint8_t* track = source->m_visTracks[i];
        // A track record holds the mask bit it depends on, the number of keys and the initial
        // state, with the keys starting at byte 12.
        uint32_t bit = MdlAnimRead<uint32_t>(track), n = MdlAnimRead<uint32_t>(track + 4),
                 initial = MdlAnimRead<uint32_t>(track + 8);
        // A track without keys, or one whose governing bit is clear, is off. Otherwise the state
        // flips with each key: with initial 1, key index 0 gives on (0 != 1) and key index 1 gives
        // off (1 != 1 is false).
        bool on = false;
        if ((m->m_visMask & (1u << bit)) && n)
            on = (MdlKeyIndex(track + 12, n, t) % 2) != initial;
        bool state = (m->m_visMask & (1u << i)) != 0;
        if (on == state)
            continue;
        // The mask changes before the list is looked up, so a later track that depends on this bit
        // sees the new state in the same pass, even when this track has no operations.
        if (on)
            m->m_visMask |= 1u << i;
        else
            m->m_visMask &= ~(1u << i);
        if (i >= lists.count)
            continue;
        // A list is a count followed by 8-byte pairs of type and index, the first pair at byte 4.
        const uint8_t* list = lists.records[i];
        uint32_t ops = MdlAnimRead<uint32_t>(list);
        for (uint32_t k = 0; k < ops; ++k)
            MdlAnimVisOperation(m, MdlAnimRead<uint32_t>(list + 4 + 8 * size_t(k)),
                                MdlAnimRead<uint32_t>(list + 8 + 8 * size_t(k)), on);
    }
}

// Evaluates each light animation at the primary sequence time and sends the result to the created
// light. A quantity without usable keys keeps the value stored with the light in the geometry.
void MdlAnimLights(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    if (!m->m_iLights)
        return;
    int32_t t = m->m_seqState[0].time;
    for (uint32_t a = 0; a < geom->m_lightAnims.count; ++a) {
        const uint8_t* rec = geom->m_lightAnims.records[a];
        MdlFileLightAnimHeader h = MdlAnimRead<MdlFileLightAnimHeader>(rec);
        ASSERT_MSG(h.lightId, "anim->lightId");
        // Light ids are 1-based, so 0 is not a light.
        uint32_t index = h.lightId - 1;
        ASSERT_MSG(index < geom->m_lightCount, "lightIndex<m_geom->m_lightCount");
        const MdlFileLight& light = geom->m_lights[index];
        uint8_t rgb[3] = {light.color[0], light.color[1], light.color[2]};
        float values[3] = {light.intensity, light.nearRange, light.farRange};
        // The key blocks follow the header without gaps, in the order colour, intensity, near
        // range, far range. The cursor has to pass every block, used or not, or the later ones
        // would be read from the wrong place.
        const uint8_t* at = rec + sizeof(h);
        if (h.colorKeys) {
            // A single key gives lo = 0 and f = 0, which is that key's colour unchanged.
            uint32_t lo = 0;
            float f = h.colorKeys >= 2 ? MdlKeyLocate(at, h.colorKeys, t, &lo) : 0.0f;
            // The times (4 bytes each) come first, then the colours (3 bytes each). With 4 keys
            // and lo = 1 the colour is at 16 + 3 = byte 19, and the whole block takes 7 * 4 = 28
            // bytes.
            const uint8_t* ka = at + 4 * size_t(h.colorKeys) + 3 * size_t(lo);
            // The last key has no successor; blending it with itself avoids reading into the next
            // block.
            const uint8_t* kb = lo + 1 < h.colorKeys ? ka + 3 : ka;
            for (uint32_t c = 0; c < 3; ++c)
                rgb[c] = uint8_t(float(ka[c]) + f * (float(kb[c]) - float(ka[c])));
            at += 7 * size_t(h.colorKeys);
        }
        const uint32_t counts[3] = {h.intensityKeys, h.nearKeys, h.farKeys};
        for (uint32_t v = 0; v < 3; ++v) {
            // Interpolation needs two keys. With one, the light's own value stays, but its 8 bytes
            // are still stepped over.
            if (counts[v] >= 2)
                values[v] = MdlKeysScalar(at, counts[v], t);
            at += 8 * size_t(counts[v]);
        }
        uint32_t color = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2] | 0xFF000000u;
        HGrLight handle = m->m_iLights[index];
        if (!handle)
            continue;
        GrLightSetColor(handle, &color, values[0]);
        // A far range of 0 sends no range, so the light keeps the one it has.
        if (values[2] != 0.0f)
            GrLightSetRange(handle, values[1], values[2]);
    }
}

// Lightning flag bits: the target height, or both ends, from the override points.
constexpr uint8_t kMdlAnimBoltTargetHeight = 0x1;
constexpr uint8_t kMdlAnimBoltOverride = 0x2;

// An index outside the model's points gives the origin and reports not shown, so lightning leaves
// the bit of that end clear.
Coord3f MdlAnimPointPosition(const CModel* m, uint32_t index, bool* shown) {
    *shown = false;
    if (!m->m_actionPoints || index >= m->m_actionPoints->count)
        return {0, 0, 0};
    const LinkPoint& point = m->m_actionPoints->points[index];
    *shown = point.shown != 0;
    return point.position;
}

// Reads a point from one row of the material parameters and puts it through the world transform
// current at the call, so the result depends on the transform stack. Lightning takes its sources
// from row 1 and its targets from row 2.
Coord3f MdlAnimOverride(const CModel* m, uint32_t param) {
    Coord3f p = {m->m_mtlParams[param][0], m->m_mtlParams[param][1], m->m_mtlParams[param][2]};
    GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, &p);
    return p;
}

void MdlAnimLightning(CModel* m, int32_t elapsed) {
    const CModelGeom* geom = m->m_geom;
    // The ends of all systems lie in two continuous arrays, 24 bytes per source and 16 per target.
    // Both cursors run on from system to system and are never set back.
    const uint8_t* source = geom->m_lightningSources;
    const uint8_t* target = geom->m_lightningTargets;
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i) {
        const uint8_t* rec = geom->m_lightningSystems + 48 * size_t(i);
        uint32_t sources = MdlAnimRead<uint32_t>(rec + 40), targets = MdlAnimRead<uint32_t>(rec + 44);
        // A system the graphics core did not create was logged and left out at build.
        HGrLightning bolt = m->m_iLightnings ? m->m_iLightnings[i] : nullptr;
        if (!bolt) {
            // A skipped system still has to move the cursors past its ends, or the next system
            // would read these as its own.
            source += 24 * size_t(sources);
            target += 16 * size_t(targets);
            continue;
        }
        uint8_t flags = rec[0];
        // One bit per end tells GrLightningAdvance which ends are shown. Ends from the 33rd on are
        // still positioned, but have no bit.
        uint32_t sourceBits = 0, targetBits = 0;
        for (uint32_t j = 0; j < sources; ++j, source += 24) {
            bool shown;
            Coord3f at = MdlAnimPointPosition(m, MdlAnimRead<uint32_t>(source), &shown);
            // Only the position is replaced; whether the source is shown still depends on its
            // attachment point.
            if (flags & kMdlAnimBoltOverride)
                at = MdlAnimOverride(m, 1);
            if (shown && j < 32)
                sourceBits |= 1u << j;
            // Only kinds 0 to 2 are passed on; a larger value from the file becomes 0.
            uint32_t kind = MdlAnimRead<uint32_t>(source + 4);
            float range[2] = {MdlAnimRead<float>(source + 12), MdlAnimRead<float>(source + 16)};
            GrLightningSetSource(bolt, j, kind > 2 ? 0 : kind, MdlAnimRead<float>(source + 8), range,
                                 &at, MdlAnimRead<uint32_t>(source + 20));
        }
        for (uint32_t j = 0; j < targets; ++j, target += 16) {
            bool shown;
            Coord3f at = MdlAnimPointPosition(m, MdlAnimRead<uint32_t>(target), &shown);
            // The full override wins over the height bit. With the height bit alone, x and y stay
            // at the attachment point and only z is taken from the override.
            if (flags & kMdlAnimBoltOverride)
                at = MdlAnimOverride(m, 2);
            else if (flags & kMdlAnimBoltTargetHeight)
                at.z = MdlAnimOverride(m, 2).z;
            if (shown && j < 32)
                targetBits |= 1u << j;
            uint32_t kind = MdlAnimRead<uint32_t>(target + 4);
            float range[2] = {MdlAnimRead<float>(target + 8), MdlAnimRead<float>(target + 12)};
            GrLightningSetTarget(bolt, j, kind > 2 ? 0 : kind, range, &at);
        }
        // Times are in units of 10 microseconds, so 1600 becomes 0.016 seconds. It comes after
        // both loops, so that the bolt advances with this frame's ends.
        GrLightningAdvance(bolt, float(elapsed) * 0.00001f, sourceBits, targetBits);
    }
}

// Streak emitter flag: the colour follows the primary sequence.
constexpr uint32_t kMdlAnimStreakFollowsSequence = 0x8;

// Each streak emitter's two ends and directions, as posed, in the space of its streak's
// bone; then its colour; then each streak's bound for the frame.
void MdlAnimStreaks(CModel* m, int32_t elapsed) {
    const CModelGeom* geom = m->m_geom;
    ModelStreaks* streaks = m->m_iStreaks;
    uint32_t transforms = IGrModelFromHandle(m->m_grModel)->m_combiner.GetWorldTransformCount();
    float dt = float(elapsed) * 0.00001f;
    float alphaFactor = float(m->m_alpha) / 255.0f;
    for (uint32_t e = 0; e < streaks->emitterCount; ++e) {
        // Using sizeof(rec) inside its own initialiser is valid: only the type's size is taken,
        // and rec is not read.
        MdlFileStreakEmitter rec =
            MdlAnimRead<MdlFileStreakEmitter>(geom->m_streakEmitters + sizeof(rec) * size_t(e));
        // An emitter of no streak was left out at build; a slot the streak does not have
        // names no ribbon.
        if (rec.streak >= streaks->streakCount || !streaks->streaks[rec.streak])
            continue;
        HGrStreak streak = streaks->streaks[rec.streak];
        CIGrStreak* object = IGrStreakResolve(streak);
        if (!object || rec.slot >= object->m_emitters.Count())
            continue;
        uint32_t bone = MdlAnimRead<MdlFileStreak>(geom->m_streaks + 16 * size_t(rec.streak)).bone;
        // A bone number with the top bit set means no bone; the transform just after the bones, at
        // index m_boneCount, is used instead.
        uint32_t index = int32_t(bone) < 0 ? geom->m_boneCount : bone;
        if (index >= transforms)
            continue;
        // The visibility of the two points is fetched only because the call demands it; a hidden
        // point still guides the ribbon.
        bool shown;
        Coord3f points[2] = {MdlAnimPointPosition(m, rec.points[0], &shown),
                             MdlAnimPointPosition(m, rec.points[1], &shown)};
        // The directions are copied because they are transformed in place below. Working on the
        // stored ones would turn them further with each frame.
        Coord3f dirs[2] = {m->m_iStreakEmitters[e].dirs[0], m->m_iStreakEmitters[e].dirs[1]};
        // Loading the bone's transform overwrites the top of the world stack, so it is saved
        // first. Nothing between push and pop may leave early, or the stack would stay one level
        // too deep.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadWorldTransform(m->m_grModel, index);
        GrTransformPoints(GR_TRANSFORM_WORLD, 1, 2, points);
        GrTransformVectors(GR_TRANSFORM_WORLD, 1, 2, dirs);
        GrStreakSetEmitter(streak, rec.slot, dt, &points[0], &dirs[0], &points[1], &dirs[1]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        uint32_t row = m->m_iStreakEmitters[e].colorAnim;
        // Streak colours come from the model's own skeleton, unlike submodel colours, which come
        // from the source of the current sequence.
        const MdlRecordList& anims = m->m_skel->m_colorAnims;
        if (row && row <= anims.count) {
            const uint8_t* anim = anims.records[row - 1];
            uint32_t n = MdlAnimRead<uint32_t>(anim + 4);
            // With fewer than two keys no colour is sent, and the emitter keeps the one it has.
            if (n >= 2) {
                const uint8_t* times = anim + 8;
                int32_t t = (rec.flags & kMdlAnimStreakFollowsSequence)
                                ? m->m_seqState[0].time
                                : MdlAnimClockTime(times, n);
                uint8_t bytes[4];
                MdlKeysColor(times, n, t, alphaFactor, bytes);
                uint32_t color;
                std::memcpy(&color, bytes, 4);
                GrStreakSetEmitterColor(streak, rec.slot, &color);
            }
        }
    }
    // The bounds come last, because several emitters may feed one streak and each must be in place
    // first.
    for (uint32_t i = 0; i < streaks->streakCount; ++i)
        if (streaks->streaks[i])
            GrStreakUpdateBound(streaks->streaks[i]);
}

} // namespace

// The reference is to the shared wind itself, so a holder sees later changes made by ModelSetWind.
const Coord3f& IMdlAnimWind() {
    return s_wind;
}

// Needs no elapsed time: the colour and visibility tracks are read at the sequence time or the
// model clock, not advanced step by step.
void IMdlAnimColorsAndVisibility(CModel* m) {
    MdlAnimColors(m);
    IMdlAnimMaterialConstants(m);
    MdlAnimVisibility(m);
}

namespace {

// The bodies of the steps after the pose. Most models have none of these parts: the
// tests in front of the bodies keep such a model to a few loads per step.

bool MdlAnimCloudsRun(CModel* m, ModelClouds* clouds, int32_t elapsed) {
    // Short frames are added up until a step is due. With frames of 200 units, 200 and 400 only
    // wait, and the third call steps the clouds by the full 600, which is 0.006 seconds.
    m->m_emitterTime += elapsed;
    // Waiting counts as active, because only a real step can tell that the clouds have come to
    // rest.
    if (m->m_emitterTime < kMdlAnimCloudStep)
        return true;
    const CModelGeom* geom = m->m_geom;
    bool active = false;
    TArray<int> enabled(16);
    for (uint32_t c = 0; c < clouds->count; ++c) {
        uint32_t count = MdlAnimRead<MdlFileCloud>(geom->m_sClouds + 88 * size_t(c)).emitterCount;
        enabled.SetCount(count, count);
        // The array is reused from cloud to cloud, so old values must go; a slot that no emitter
        // claims stays off.
        for (uint32_t e = 0; e < count; ++e)
            enabled[e] = 0;
        // The emitters of all clouds share one list, and two tables give the cloud and the slot of
        // each. Emitters of other clouds, or with a slot this cloud lacks, are passed over.
        for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
            if (geom->m_emitterCloud[e] != c || geom->m_emitterSlot[e] >= count)
                continue;
            MdlFileEmitter emitter = MdlAnimRead<MdlFileEmitter>(geom->m_emitters + 80 * size_t(e));
            // Only the low byte of the field is the attachment point index.
            uint32_t point = emitter.attachPoint & 0xFF;
            // An emitter whose point does not exist counts as shown, so only an existing hidden
            // point can switch it off.
            bool shown = !m->m_actionPoints || point >= m->m_actionPoints->count ||
                         m->m_actionPoints->points[point].shown;
            int on = clouds->entries[c].state && shown ? 1 : 0;
            enabled[geom->m_emitterSlot[e]] = on;
            active = active || on;
        }
        // A cloud with all emitters off is advanced too and can still report activity, which keeps
        // the model active.
        if (HGrCloud cloud = clouds->entries[c].cloud)
            if (GrCloudAdvance(cloud, float(m->m_emitterTime) * 0.00001f, &s_wind, count,
                               enabled.Ptr()))
                active = true;
    }
    // Reset only after the loop, since each cloud advances by the same total.
    m->m_emitterTime = 0;
    return active;
}

void MdlAnimClothRun(CModel* m, int32_t elapsed, bool levelSwitch) {
    const CModelGeom* geom = m->m_geom;
    // Draw levels 2 and 4 use the reduced cloth. The choice is remembered in a flag, so the cloths
    // are told only when it changes, and only if the caller allows a switch.
    uint32_t level = m->m_flags2 & MODEL_DRAW_LEVELS;
    bool reduced = level == 2 || level == 4;
    if (levelSwitch && reduced != ((m->m_flags2 & MODEL_DRAW_CLOTH_REDUCED) != 0)) {
        for (uint32_t i = 0; i < geom->m_clothCount; ++i)
            if (m->m_iCloths[i])
                GrClothSetLod(m->m_iCloths[i], reduced ? 1 : 0);
        m->m_flags2 = reduced ? m->m_flags2 | MODEL_DRAW_CLOTH_REDUCED
                              : m->m_flags2 & ~MODEL_DRAW_CLOTH_REDUCED;
    }
    for (uint32_t i = 0; i < geom->m_clothCount; ++i) {
        MdlFileClothHeader h = MdlAnimRead<MdlFileClothHeader>(geom->m_clothHdrs[i]);
        ASSERT_MSG(h.rigidness > 0 && h.rigidness < 32,
                   "pCloth->rigidness > 0 && pCloth->rigidness < 32");
        if (!m->m_iCloths[i])
            continue;
        float mass = h.mass;
        Coord3f force = {s_wind.x / mass, s_wind.y / mass, s_wind.z / mass + 980.0f * mass};
        // The cloth writes into its own submodel, which comes after the geosets and clouds in the
        // order MdlAnimColors uses.
        GrClothSimulate(m->m_iCloths[i], float(elapsed) * 0.00001f, h.rigidness, m->m_grModel,
                        geom->m_geoCount + geom->m_cloudCount + i, &force, mass);
    }
}

void MdlAnimEffectsRun(CModel* m, int32_t elapsed) {
    MdlAnimLightning(m, elapsed);
    // MdlAnimStreaks uses the pointer without a test of its own, while the lightning and light
    // steps cope with missing parts themselves.
    if (m->m_iStreaks)
        MdlAnimStreaks(m, elapsed);
    MdlAnimLights(m);
}

} // namespace

// Returns false for a model without clouds, so that IMdlAnimParts clears the active flag.
bool IMdlAnimClouds(CModel* m, int32_t elapsed) {
    ModelClouds* clouds = m->m_iClouds;
    return clouds && clouds->count && MdlAnimCloudsRun(m, clouds, elapsed);
}

void IMdlAnimCloth(CModel* m, int32_t elapsed, bool levelSwitch) {
    if (m->m_iCloths && m->m_geom->m_clothCount)
        MdlAnimClothRun(m, elapsed, levelSwitch);
}

void IMdlAnimEffects(CModel* m, int32_t elapsed) {
    // Lightning runs per system of the geometry, streaks and the animated lights per
    // created one.
    if (m->m_geom->m_lightningSystemCount || m->m_iStreaks || m->m_iLights)
        MdlAnimEffectsRun(m, elapsed);
}

// Visibility has to come first: it sets the cloud states and the shown marks of the attachment
// points, which the cloud and lightning steps read in the same frame.
void IMdlAnimParts(CModel* m, int32_t elapsed, bool levelSwitch) {
    IMdlAnimColorsAndVisibility(m);
    if (IMdlAnimClouds(m, elapsed))
        m->m_flags |= MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE;
    else
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE);
    IMdlAnimCloth(m, elapsed, levelSwitch);
    IMdlAnimEffects(m, elapsed);
}

// Stops the clouds of the model and of everything linked below it, and returns the longest
// remaining life, not the sum: 1.5 here and 2.0 in a child give 2.0. The recursion ends because
// IMdlLink refuses to place a model below itself.
float IMdlStopEmitters(CModel* m, bool hide) {
    if (hide)
        m->m_flags |= MODEL_INSTANCE_FLAG_BASE_HIDDEN;
    float left = 0.0f;
    for (uint32_t i = 0; m->m_iClouds && i < m->m_iClouds->count; ++i)
        if (HGrCloud cloud = m->m_iClouds->entries[i].cloud) {
            float life = GrCloudStop(cloud);
            if (life > left)
                left = life;
        }
    for (uint32_t p = 0; m->m_actionPoints && p < m->m_actionPoints->count; ++p)
        if (TArray<CModel*>* linked = m->m_actionPoints->points[p].linked)
            for (CModel* child : *linked) {
                float life = IMdlStopEmitters(child, hide);
                if (life > left)
                    left = life;
            }
    return left;
}

// The wind is shared by all models; clouds and cloth pick up the new value at their next step.
void ModelSetWind(const Coord3f& wind) {
    s_wind = wind;
}

float ModelStopEmitters(HModel model, bool hide) {
    ASSERT(PropIsInteractive());
    CModel* m = ModelGet(model);
    ASSERT_MSG(m, "iModel");
    return IMdlStopEmitters(m, hide);
}

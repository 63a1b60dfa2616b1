// The character view's frame: update, rendering, status bar and sounds.
#include "Kv/AgentView/AvCharUpdate.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvUtil.h"

#include <cmath>
#include <limits>

using IAgentView::CChar;

// Both tables are indexed by water kind, and 0 means no effect: kind 3 has a wake but no splash.
const uint32_t s_avWaterSplash[AV_WATER_KINDS] = {0, 43043, 74047, 0};
const uint32_t s_avWaterWake[AV_WATER_KINDS] = {0, 42631, 74046, 143790};

namespace {

constexpr uint32_t AV_UPDATE_ANIM_MOVING = 0x8;
constexpr uint32_t AV_UPDATE_ANIM_EMOTE = 12;
constexpr uint32_t AV_UPDATE_ANIM_DANCE = 13;
constexpr uint32_t AV_UPDATE_STATUS_SEATED = 0x1000;
constexpr uint32_t AV_UPDATE_CLASS_NO_SHADOW = 0x20;
constexpr float AV_UPDATE_FILL_STEP = 0.005f;
constexpr float AV_UPDATE_ADVANCE_MAX = 10000;
constexpr uint32_t AV_DEFORMER_ONCE = 4;
constexpr uint32_t AV_DEFORMER_LOOP = 12;
constexpr uint32_t AV_WATER_WAKE_FLAGS = 2;
constexpr uint32_t AV_WATER_WAKE_FLAGS_MARKED = 10;

// Infinity when the map has no water, so no position compares as deeper and the water code in
// CChar::Update needs no special case.
float IUpdateWaterLevel() {
    const MapData* map = MapGetData();
    return map && map->water ? MapGetWaterLevel() : std::numeric_limits<float>::infinity();
}

uint32_t IUpdateWaterKind() {
    const MapData* map = MapGetData();
    return map && map->environment ? MapGetWaterType() : 0;
}

const AvCharUpdateCalls s_updateDefaults = {
    IUpdateWaterLevel,
    IUpdateWaterKind,
    [](HHandle composite, uint32_t slot) {
        return AvCharComposite().getItemClassFlags(composite, slot);
    },
};
// Not null at any time, since passing null to the setter restores the defaults. A replacement
// table is kept by pointer and must outlive its use.
const AvCharUpdateCalls* s_updateCalls = &s_updateDefaults;

// An animation outside the table gets priority 0, which also keeps the index in range.
uint32_t IUpdatePriority(uint32_t animation) {
    return animation < CHAR_ANIMATIONS ? s_charAnimInfo[animation].priority : 0;
}

// The wake may still be waiting in the pending list, so finding no ghost is normal.
void IUpdateWaterSequence(AgentId agent, uint32_t sequence) {
    if (AvGhost* ghost = AvGhostFindWater(agent))
        AvGhostPlaySequence(ghost, sequence);
}

// The fade's opacity as the base class's wanted opacity, out of the suspended mode's full
// opacity while it is not full.
void IUpdateApplyFade(CChar* view) {
    // Clamped before the cast, because converting an out-of-range float to uint8_t is undefined. A
    // fade of 0.5 gives 127.5, which truncates to 127.
    float opacity = view->m_fade[0] * 255.0f;
    opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
    const uint8_t wanted = uint8_t(opacity);
    view->SetBaseOpacity(wanted);
    view->SetNoHideOpacity(wanted != 255);
}

} // namespace

void AvCharSetUpdateCalls(const AvCharUpdateCalls* calls) {
    s_updateCalls = calls ? calls : &s_updateDefaults;
}

const AvCharUpdateCalls& AvCharUpdateCallsGet() {
    return *s_updateCalls;
}

float AvCharShadowDistance() {
    return AvShadowGetQuality() == AV_SHADOW_QUALITY_FAR ? AV_SHADOW_DISTANCE_FAR
                                                         : AV_SHADOW_DISTANCE_NEAR;
}

uint32_t AvCharArmourFlags(uint32_t f) {
    // Moves single class bits to new places: 0 to 0, 11 to 1, 10 to 2, 4 to 5, 3 to 6 and 7 to 7.
    // For example, 0x810 has bits 11 and 4 and becomes 0x22.
    uint32_t r = (f & 0x1) | (f >> 11 & 1) << 1 | (f >> 10 & 1) << 2 | (f >> 4 & 1) << 5 |
                 (f >> 3 & 1) << 6 | (f >> 7 & 1) << 7;
    if (f & 0x2000)
        r |= 0x10;
    if (f & 0x100)
        r |= 0x100;
    if (f & 0x4000)
        return r | 0x200;
    // With no bit mapped the result is 0x8, so callers get a nonzero value.
    return r ? r : 0x8;
}

// Players are read per slot from their composite; others use their model's class flags and ignore
// the slot. With neither, the flags are 0 and the result is 0x8.
uint32_t CChar::GetArmourFlags(uint32_t slot) {
    uint32_t f = 0;
    if (IsPlayer())
        f = m_composite ? AvCharUpdateCallsGet().itemClassFlags(m_composite, slot) : 0;
    else if (m_model)
        f = AvModel().getClassFlags(m_model);
    return AvCharArmourFlags(f);
}

void CChar::Update(float seconds) {
    CAgent::Update(seconds);
    if (m_charFlags & AV_CHAR_MARKED)
        AvManagerSetFocusPoint(m_position);

    // Water (up is -z: deeper is larger z).
    const float level = AvCharUpdateCallsGet().waterLevel();
    const bool under = m_position.z > level;
    m_charFlags = m_position.z > level + AV_WATER_DEEP ? m_charFlags | AV_CHAR_DEEP_WATER
                                                       : m_charFlags & ~AV_CHAR_DEEP_WATER;
    // AV_CHAR_UNDER_WATER remembers the last frame's state, so these branches run on a crossing
    // and not on every frame under water.
    if ((m_charFlags & AV_CHAR_UNDER_WATER) && !under) {
        m_charFlags &= ~AV_CHAR_UNDER_WATER;
        if (AvGhost* ghost = AvGhostFindWater(m_agentId))
            AvGhostSetLifetime(ghost, 0);
    } else if (!(m_charFlags & AV_CHAR_UNDER_WATER) && under) {
        m_charFlags |= AV_CHAR_UNDER_WATER;
        const uint32_t kind = AvCharUpdateCallsGet().waterKind();
        const bool marked = (m_charFlags & AV_CHAR_MARKED) != 0;
        // Guards both table lookups against a kind the tables don't cover.
        if (kind < AV_WATER_KINDS) {
            if (marked)
                SpawnGhostFile(s_avWaterSplash[kind], m_agentId);
            if (s_avWaterWake[kind]) {
                char16_t path[FILE_ID_MAX_PATH];
                MakeArchiveFileIdPath(s_avWaterWake[kind], path);
                IAgentView::PendingGhost wake = {};
                wake.owner = this;
                // The wake has no end of its own; the branch for leaving the water sets its
                // lifetime to 0.
                wake.lifetime = std::numeric_limits<float>::infinity();
                wake.fileName = path;
                // Neither linked nor at a fixed point: the ghost is made at the agent, and the
                // water flag below makes it follow.
                wake.mode = 0;
                wake.sequenceId = (m_animFlags & AV_UPDATE_ANIM_MOVING) ? AV_WATER_SEQ_MOVING
                                                                        : AV_WATER_SEQ_STILL;
                wake.ghostFlags = GHOST_FLAG_WATER_EFFECT;
                wake.modelFlags = marked ? AV_WATER_WAKE_FLAGS_MARKED : AV_WATER_WAKE_FLAGS;
                wake.position = m_position;
                wake.target = m_agentId;
                AvCharQueueGhost(wake);
            }
        }
    }

    ProcessEffects();
    CheckActionQueue();
    // The voice moves with the character while it plays, and its handle is closed on the first
    // update after it ends.
    if (m_voiceSound) {
        if (AvSnd().isActive(m_voiceSound)) {
            const float p[3] = {m_position.x, m_position.y, m_position.z};
            AvSnd().setPosition(m_voiceSound, p);
        } else {
            AvSnd().close(m_voiceSound);
            m_voiceSound = nullptr;
        }
    }

    // Movement.
    const uint32_t move = ChooseMoveAnimation();
    if (move != CHAR_ANIM_NONE) {
        // A move replaces an animation of equal or lower priority, so a higher one plays on while
        // the character moves.
        if (move != m_animation && IUpdatePriority(move) >= IUpdatePriority(m_animation)) {
            PlayAnimation(move);
            if (m_charFlags & AV_CHAR_UNDER_WATER)
                IUpdateWaterSequence(m_agentId, AV_WATER_SEQ_MOVING);
        }
        if ((m_charFlags & AV_CHAR_OWN) && !(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS))
            AvTrailRecord({m_position.x, m_position.y});
    } else if (m_animFlags & AV_UPDATE_ANIM_MOVING) {
        // Reached when a moving animation is still playing but no movement is chosen any more, so
        // the switch to idle happens once per stop.
        if (IsPlayer())
            ScheduleIdleVariation();
        PlayAnimation(ChooseIdleAnimation());
        if (m_charFlags & AV_CHAR_UNDER_WATER)
            IUpdateWaterSequence(m_agentId, AV_WATER_SEQ_STILL);
    }

    // Lip sync.
    if (m_lipSyncSound) {
        if (AvSnd().isActive(m_lipSyncSound)) {
            // The sound's level, capped at 1, drives the mouth deformer's time.
            float weight = AvSnd().getLevel(m_lipSyncSound);
            if (weight > 1)
                weight = 1;
            if (m_model)
                AvModel().setDeformerTime(m_model, AV_LIP_SYNC_SEQUENCE, weight);
        } else {
            StopLipSync();
        }
    }

    // Fade.
    if (m_fade[0] != m_fade[2]) {
        // m_fade holds the current value, the change per second and the target. At a rate of -2, a
        // 0.1 s step takes 1 to 0.8.
        m_fade[0] += seconds * m_fade[1];
        // Overshoot is cut to the exact target, which ends the fade because the test above
        // compares for equality. A rate of 0 meets one of the two conditions and snaps to the
        // target.
        if ((m_fade[1] >= 0 && m_fade[0] > m_fade[2]) || (m_fade[1] <= 0 && m_fade[0] < m_fade[2]))
            m_fade[0] = m_fade[2];
        IUpdateApplyFade(this);
    }

    // An emote's prop and dancer end with the emote.
    if ((m_charFlags & (AV_CHAR_EMOTE_PROP | AV_CHAR_DANCER)) &&
        m_animation != AV_UPDATE_ANIM_EMOTE && m_animation != AV_UPDATE_ANIM_DANCE) {
        if (m_charFlags & AV_CHAR_EMOTE_PROP) {
            DetachObject(AV_LINK_EMOTE, 0);
            DetachObject(AV_LINK_AURA, 0);
        }
        if (m_charFlags & AV_CHAR_DANCER)
            AvCharRemoveDancer(this);
        m_charFlags &= ~uint32_t(AV_CHAR_EMOTE_PROP);
    }

    // The visible stats advance with the data records (AvCharUpdateData), before this.
    if (IsShownDead())
        return;

    const float shown = AvCharStatFraction(m_dataVisible.stats[AV_CHAR_STAT_HEALTH]);
    // Same condition on flags and health as in Render, so vertices aren't rewritten for a bar that
    // wouldn't be drawn.
    if ((m_flags & AV_BAR_SHOW_FLAGS) || shown < 1) {
        const float fill = m_statusBar.fill;
        // Changes under 0.005 are skipped to save rewriting the buffer, except on reaching 0:
        // going from 0.003 to 0 must still empty the bar.
        if (std::fabs(shown - fill) >= AV_UPDATE_FILL_STEP || (shown == 0 && fill != 0)) {
            m_statusBar.fill = shown;
            FillStatusBar(&m_statusBar);
        }
    }
}

void CChar::SetFade(float target, uint32_t milliseconds) {
    m_fade[2] = target;
    // Zero milliseconds jumps straight to the target and avoids the division. Otherwise 1 to 0
    // over 250 ms gives a rate of -4 per second.
    if (milliseconds == 0) {
        m_fade[0] = target;
        m_fade[1] = 0;
    } else {
        m_fade[1] = (target - m_fade[0]) / (float(milliseconds) / 1000.0f);
    }
    IUpdateApplyFade(this);
}

bool CChar::Render(bool culled, float elapsed, TArray<HGrModel>* list) {
    UpdateFade();
    // A scale of 0 counts as unset and plays at normal speed.
    float scale = m_animScale != 0 ? m_animScale : 1.0f;
    const float advance = scale * elapsed;
    // Written as a negated range so that NaN, which fails both comparisons, is caught too and ends
    // as an elapsed time of 0. Scale becomes 1 below so that the product stays in range.
    if (!(advance >= 0 && advance < AV_UPDATE_ADVANCE_MAX)) {
        // A long stall or a negative duration from the server: logged, and kept in range.
        AvLog(2, "scale=%g elapsed=%g", double(scale), double(elapsed));
        elapsed = advance >= AV_UPDATE_ADVANCE_MAX
                      ? std::nextafter(AV_UPDATE_ADVANCE_MAX, 0.0f)
                      : 0.0f;
        scale = 1;
    }
    // A pending sequence is applied before UpdateModel advances time, so this frame's step goes to
    // the new sequence.
    if (m_charFlags & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW))
        ApplySequence();
    UpdateModel(culled, elapsed, scale, list);
    // A culled model has been advanced by now, but adds nothing to the list.
    if (culled)
        return false;
    if (!(m_charFlags & AV_CHAR_OWN) && !IsShownDead() && AvMapGetKind() != 0 &&
        AvCharBarsAllowed()) {
        const float d = AvGetCameraDistance(m_position);
        const bool hurt = AvCharStatFraction(m_dataVisible.stats[AV_CHAR_STAT_HEALTH]) < 1;
        if (d >= AV_BAR_NEAREST && d <= AV_BAR_FARTHEST && ((m_flags & AV_BAR_SHOW_FLAGS) || hurt))
            RenderStatusBar(&m_statusBar, {m_position.x, m_position.y, m_position.z - Height()},
                            m_flags & AV_BAR_SHOW_FLAGS, list);
    }
    // Runs once, on the first render that isn't culled, after the model has been updated.
    if (!(m_flags & AV_FLAG_POSED)) {
        m_flags |= AV_FLAG_POSED;
        RefreshTeamColors();
    }
    return true;
}

void CChar::UpdateModel(bool culled, float elapsed, float scale, TArray<HGrModel>* list) {
    if (!m_model)
        return;
    float advance = elapsed * scale;
    bool keep = false;
    if (!culled && AvShadowIsInitialized()) {
        const float distance = AvGetCameraDistance(m_position);
        // A shadow is kept while the model's class allows one, it has been drawn before, it is
        // near enough and the character isn't seated.
        keep = !(AvModel().getClassFlags(m_model) & AV_UPDATE_CLASS_NO_SHADOW) && m_drawCount &&
               distance < AvCharShadowDistance() &&
               !(m_dataVisible.status & AV_UPDATE_STATUS_SEATED);
        if (keep) {
            const MapPoint point = {m_position.x, m_position.y, m_plane};
            if (!m_shadow)
                m_shadow = AvShadowCreate(m_model, point, m_agentId == AvManagerGetFocusAgent());
            bool rendered = false;
            AvShadowUpdate(m_shadow, m_model, point, m_position.z, elapsed, scale, distance,
                           &rendered);
            // The shadow update has already been given this frame's time, so the model mustn't
            // advance a second time.
            if (rendered)
                advance = 0;
        }
    }
    // Also taken when the model is culled or shadows are off; a new shadow is made once the
    // conditions hold again.
    if (!keep && m_shadow) {
        HandleClose(m_shadow);
        m_shadow = nullptr;
    }
    AvModel().update(m_model, advance, culled ? nullptr : list, 0);
}

void CChar::PlayVoice(const char16_t* soundFile, uint32_t flags) {
    // A voice still playing wins and the new one is dropped; a finished one is closed to make
    // room.
    if (m_voiceSound) {
        if (AvSnd().isActive(m_voiceSound))
            return;
        AvSnd().close(m_voiceSound);
        m_voiceSound = nullptr;
    }
    // The handle is needed later to move and close the sound, so the caller can't opt out of
    // getting one.
    flags &= ~AV_VOICE_NO_HANDLE;
    if (IsPlayer())
        flags |= AV_VOICE_PLAYER;
    const float p[3] = {m_position.x, m_position.y, m_position.z};
    m_voiceSound = AvSnd().play3d(soundFile, flags, p, 0);
    if ((flags & AV_VOICE_LIP_SYNC) && m_voiceSound)
        SetLipSyncSound(m_voiceSound);
}

void CChar::SetLipSyncSound(HHandle sound) {
    // Ending the previous lip sync first clears the handle, which the assertion relies on.
    StopLipSync();
    ASSERT_MSG(!m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    // A duplicate, because the voice handle and this one are closed separately.
    m_lipSyncSound = AvSnd().duplicate(sound);
    if (m_model)
        AvModel().playDeformers(m_model, AV_LIP_SYNC_SEQUENCE, 1, 0);
}

// Stops the sound itself if it is still playing, not just the mouth movement. Without a lip sync
// it returns at once, so it can be called freely.
void CChar::StopLipSync() {
    if (!m_lipSyncSound)
        return;
    if (AvSnd().isActive(m_lipSyncSound))
        AvSnd().stop(m_lipSyncSound, 0);
    AvSnd().close(m_lipSyncSound);
    m_lipSyncSound = nullptr;
    if (m_model)
        AvModel().stopDeformers(m_model, AV_LIP_SYNC_SEQUENCE);
}

void CChar::StartDeformer(uint32_t sequenceId, bool once) {
    if (m_model)
        AvModel().playDeformers(m_model, sequenceId, 1, once ? AV_DEFORMER_ONCE : AV_DEFORMER_LOOP);
}

void CChar::StopDeformer(uint32_t sequenceId) {
    if (m_model)
        AvModel().stopDeformers(m_model, sequenceId);
}

// The weight is passed as the deformer's time, as the lip sync does with the sound level.
void CChar::SetDeformerWeight(uint32_t sequenceId, float weight) {
    if (m_model)
        AvModel().setDeformerTime(m_model, sequenceId, weight);
}

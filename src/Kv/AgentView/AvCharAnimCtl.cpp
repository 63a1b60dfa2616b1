// Which character animation a character view plays, and the view's triggers: timed
// events on the trigger clock that come back through OnSequenceEvent.
#include "Kv/AgentView/AvChar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvFootprint.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvStreak.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>
#include <cstring>
#include <limits>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;

// clang-format off
const CharTriggerInfo s_charTriggerInfo[AV_CHAR_TRIGGER_CODES] = {
    {0,     0, 22}, // 0
    {0,     1, 19}, // 1 leave combat
    {0,     1, 22}, // 2 hand object
    {0x40,  1, 22}, // 3 animation end
    {0x100, 1, 22}, // 4 attack start
    {0x200, 1, 1},  // 5 cast start
    {0,     1, 21}, // 6 release
    {0,     1, 22}, // 7 attack end
    {0,     1, 22}, // 8 hit moment
    {0,     0, 22}, // 9 idle variation
    {0x80,  0, 22}, // 10 footstep
    {0,     0, 22}, // 11
    {0,     0, 22}, // 12
    {0,     1, 22}, // 13 hit flash end
    {0,     1, 1},  // 14 apply effects
    {0,     1, 1},  // 15
    {0,     1, 22}, // 16 pick-up end
    {0,     0, 18}, // 17
    {0,     1, 22}, // 18 swing sound
    {0,     1, 22}, // 19 knock-down end
    {0,     0, 22}, // 20
    {0,     1, 22}, // 21 free detached objects
};
// clang-format on

namespace {

// An infinite duration means natural speed: StartSequence derives a scale from a finite duration
// only. Event times from SeqGetEventTime are tested with isinf too, where infinite stands for an
// event the sequence does not have.
constexpr float AC_INFINITY = std::numeric_limits<float>::infinity();
// These limits are squares, so ChooseMoveAnimation can compare them with vx * vx + vy * vy before
// taking a root: 22500 is 150 squared, 99225 is 315 squared.
constexpr float AC_RUN_SPEED_SQ = 22500.0f;
constexpr float AC_SPRINT_SPEED_SQ = 99225.0f;
// Cosines of 22.5 and 67.5 degrees. Compared with the dot product of the facing and the unit
// velocity, they cut the circle into eight sectors of 45 degrees, each centred on a direction
// index.
constexpr float AC_DIR_FORWARD = 0.92388f;
constexpr float AC_DIR_SIDE = 0.382683f;
// The fastest playback StartSequence accepts. A 2 second sequence asked to fit into 0.04 seconds
// is just at the limit; anything shorter plays at natural speed.
constexpr float AC_SCALE_LIMIT = 50.0f;
constexpr float AC_COMBAT_SECONDS = 4.0f;
// The dead lie without a shadow: it fades over these seconds once the death animation ends.
constexpr float AC_DEATH_SHADOW_FADE = 5.0f;
// The AC_STATUS values are bits of m_dataVisible.status, while AC_CLASS_COMBAT_IDLES is tested in
// m_class.flags; the two sets must not be mixed.
constexpr uint32_t AC_STATUS_MOVE_TABLE = 0x8;
constexpr uint32_t AC_STATUS_SEATED = 0x1000;
constexpr uint32_t AC_STATUS_KNEEL = 0x2000;
constexpr uint32_t AC_STATUS_LOW = 0x4000;
constexpr uint32_t AC_CLASS_COMBAT_IDLES = 0x8000;
constexpr uint32_t AC_HAND_OBJECT_FILE = 8502;
constexpr uint32_t AC_REGION_OBJECT_FILE = 14930;
constexpr uint32_t AC_MODEL_EFFECT_HIT_FLASH = 8;
constexpr uint32_t AC_WEAPON_NONE = 46;
constexpr uint32_t AC_SWING_SOUND_KEY = 5;
// Highest current priority that still gives way: above it PlayExplicitSequence refuses to start,
// just as PlayKnockDown does above the knock-down limit below.
constexpr uint32_t AC_PRIORITY_EXPLICIT_MAX = 768;
constexpr uint32_t AC_PRIORITY_KNOCK_DOWN_MAX = 513;
constexpr uint32_t AC_HIT_SPARK_FILES[3] = {9172, 284021, 80843};

// By direction index 0 (forward) .. 7.
constexpr uint8_t AC_MOVE_STATUS[8] = {29, 29, 29, 20, 18, 19, 29, 29};
// The five tables share entries 3 to 5 (20, 18, 19), so moving backwards looks the same at every
// speed; only the forward and sideways entries depend on speed, combat or status.
constexpr uint8_t AC_MOVE_SPRINT[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr uint8_t AC_MOVE_RUN[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr uint8_t AC_MOVE_COMBAT_RUN[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr uint8_t AC_MOVE_WALK[8] = {17, 17, 17, 20, 18, 19, 17, 17};

// Sequence ids for poseIndex 1 to 5, stored from element 0; StartSeatedPose subtracts one before
// the lookup.
constexpr uint32_t AC_SEATED_POSES[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74,
                                         0x34EEBC0B};

// Footsteps: water does not count on this mission; splashes of the marked agent by
// surface kind; the feet's attachment points (foot 0, foot 1).
constexpr uint32_t AC_DRY_MISSION = 677;
// Runs parallel to AC_SPLASH_FILES: Footstep finds the surface here and spawns the file at the
// same position, so both arrays must keep the same order and length.
constexpr uint32_t AC_SPLASH_SURFACES[4] = {4, 44, 24, 48};
constexpr uint32_t AC_SPLASH_FILES[4] = {9167, 51367, 74041, 153614};
constexpr uint32_t AC_FOOT_KEYS[2] = {0x0932A411, 0x5F19F6F2};

// Equipment slots an impact picks its armour from.
constexpr uint32_t AC_HIT_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};

// Fills the result before it checks the range. PlaySkillAttack and PlaySkillActivation ignore the
// return value, so with this provider an unknown skill still gives them zero times and no
// animation keys instead of uninitialised fields.
bool IAcDefaultSkill(uint32_t skill, AvCharSkillInfo* out) {
    *out = {0, 0, 0, {CHAR_ANIM_KEY_NONE, CHAR_ANIM_KEY_NONE}, {}, 0, 0};
    if (skill >= SKILLS)
        return false;
    const ConstSkill* data = ConstSkillGetData(skill);
    out->activation = data->activation;
    out->type = data->type;
    out->flags = data->flags;
    return true;
}

// The two replaceable procedures behind AvCharGetSkillInfo and StartWeaponStreaks. Neither pointer
// is null: the defaults are set here and the setters put them back when given null, so callers
// invoke them without a test.
struct AcModuleState {
    AvCharSkillProc skill = IAcDefaultSkill;
    AvCharStreakProc streak = AvCharStartWeaponStreak;
};

// A function-local static is built on first use, so a setter called during static initialisation
// elsewhere still finds the defaults in place.
AcModuleState& IAc() {
    static AcModuleState state;
    return state;
}

uint32_t IAcPriority(uint32_t animation) {
    return animation < CHAR_ANIMATIONS ? s_charAnimInfo[animation].priority : 0;
}

// Trigger values are integers, so PlayKnockDown carries a duration through its trigger as raw bits
// and the handler turns them back with IAcBitsFloat. Copying the bytes keeps the exact value and
// avoids aliasing trouble; a numeric cast would drop the fraction.
uint32_t IAcFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float IAcBitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void IAcSendTiming(AgentId agent, uint32_t word, float first, float second) {
    AvCharSkillTimingMsg msg = {agent, word, {first, second}};
    FrameBroadcast(AV_UI_MSG_CHAR_SKILL_TIMING, &msg, nullptr);
}

bool IAcSuspended() {
    return (AvManagerGetMode() & AV_MODE_SUSPENDED) != 0;
}

// File id 0 means there is nothing to spawn and gives null, so callers can pass the result of a
// failed lookup straight in.
AvGhost* IAcSpawnFile(uint32_t fileId, const Coord3f& position, uint32_t flags) {
    if (!fileId)
        return nullptr;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return AvGhostCreateFromFile(path, 0, 0, position, flags);
}

// Looks the null character up at the moment of firing instead of keeping a pointer in the trigger,
// so an event that outlives that character is dropped.
void IAcNullTrigger(CTrigger* trigger) {
    if (CChar* null = AvCharGetNull())
        null->OnSequenceEvent(trigger);
}

} // namespace

void AvCharSetSkillProc(AvCharSkillProc proc) {
    IAc().skill = proc ? proc : IAcDefaultSkill;
}

bool AvCharGetSkillInfo(uint32_t skill, AvCharSkillInfo* out) {
    return IAc().skill(skill, out);
}

void AvCharSetStreakProc(AvCharStreakProc proc) {
    IAc().streak = proc ? proc : AvCharStartWeaponStreak;
}

void AvCharStartWeaponStreak(uint32_t streakClass, HModel model, float seconds) {
    // Both come from the server's attack; the streaks assert on them.
    if (streakClass >= STREAK_CLASSES || !(seconds < STREAK_DURATION_MAX)) {
        AvLog(2, "Weapon streak of class %u for %g s refused", streakClass, double(seconds));
        return;
    }
    // A weapon without trail points gets none rather than a stub at its origin.
    AvStreakCreate(streakClass, model, seconds, STREAK_FLAG_NO_HANDLE, false);
}

// Returns 0 for an id out of range or an effect without data. In an alternative content region the
// alternative file wins, but only when the effect has one; otherwise the ordinary file is used
// there too.
uint32_t AvCharEffectFile(uint32_t effectId) {
    if (effectId >= CONST_EFFECTS)
        return 0;
    const ConstEffect* effect = ConstEffectGetData(effectId);
    if (!effect)
        return 0;
    if (MissionCliIsAltContentRegion() && effect->altModelFileId)
        return effect->altModelFileId;
    return effect->modelFileId;
}

// ----- Playing animations

void CChar::PlayAnimation(uint32_t animation) {
    PlayAnimationTimed(animation, AC_INFINITY);
}

// Resolves the animation for the current stance and starts it. When nothing resolves, the
// animation number is still taken on with an undefined index: the state advances, and
// StartSequence gives it a length of one second so that its end trigger still comes.
void CChar::PlayAnimationTimed(uint32_t animation, float duration) {
    uint32_t id = 0, index = 0;
    CCharAnim* data = AnimData();
    if (!data || !CharAnimResolve(data, m_stance, animation, &id, &index)) {
        id = 0;
        index = uint32_t(SEQ_INDEX_UNDEFINED);
    }
    SetAnimation(animation, id, int32_t(index), duration);
}

// Changes the logical state at once, but leaves the model and the triggers to ApplySequence. If
// several animations are set before that runs, only the last one reaches the model. The flag
// switch has to be worked out before m_animation is overwritten, because it depends on both the
// old and the new animation.
void CChar::SetAnimation(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                         float duration) {
    ASSERT_MSG(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    uint32_t set = 0, clear = 0;
    CharAnimSwitchFlags(m_animation, animation, &set, &clear);
    m_animFlags = (m_animFlags & ~clear) | set;
    // A player's emote music would start and stop with animation flag 0x2 here; the music
    // module has no emote tracks to play, so the flag changes silently.
    m_animation = animation;
    StartSequence(sequenceId, sequenceIndex, duration);
    AvCharReportAnimation(this);
}

// Records what to play and marks it as new; ApplySequence consumes the marks. OnAnimationEnd calls
// this directly for movement loops, which renews the end trigger without switching animation flags
// or reporting a change.
void CChar::StartSequence(uint32_t sequenceId, int32_t sequenceIndex, float duration) {
    m_charFlags |= AV_CHAR_SEQ_NEW;
    // The same sequence carries on without a jump while the continue flag is set. A different
    // index, or a cleared flag, asks for a restart on the model.
    if (sequenceIndex != m_seqIndex || !(m_animFlags & AV_CHAR_ANIM_CONTINUE))
        m_charFlags |= AV_CHAR_SEQ_RESTART;
    float scale = 1;
    if (sequenceIndex == SEQ_INDEX_UNDEFINED || !m_model) {
        m_seqLength = 1;
    } else {
        m_seqLength = SeqGetLength(m_model, uint32_t(sequenceIndex));
        // The scale is a speed factor: a sequence of 1.2 seconds asked to last 0.6 plays at 2.
        // With an infinite duration the scale stays 1, and with an undefined sequence the duration
        // is not used at all.
        if (!std::isinf(duration))
            scale = m_seqLength / duration;
    }
    // A duration from the server that is 0, negative or not a number ends up here too.
    if (!(scale > 0 && scale <= AC_SCALE_LIMIT)) {
        AvLogAgent(2, GetDisplayName(), u"Animation scale limit exceeded");
        scale = 1;
    }
    m_animScale = scale;
    m_seqIndex = sequenceIndex;
    m_seqId = sequenceId;
}

// Carries out what StartSequence recorded. The restart mark governs the call to the model, and the
// new mark governs the triggers, so a continued loop gets fresh triggers without its pose being
// reset. Both marks are cleared at the end, which makes a second call without a new sequence do
// nothing.
void CChar::ApplySequence() {
    uint32_t play = m_animation < CHAR_ANIMATIONS ? s_charAnimInfo[m_animation].playFlags : 0;
    if ((m_charFlags & AV_CHAR_SEQ_RESTART) && m_seqIndex != SEQ_INDEX_UNDEFINED && m_model) {
        const uint32_t flags = (m_flags & AV_FLAG_POSED) ? play : play | 2;
        AvModel().setSequenceIndex(m_model, uint32_t(m_seqIndex), flags);
    }
    if (m_charFlags & AV_CHAR_SEQ_NEW) {
        // Bit 4 of the play flags decides about the next start, not this one: it clears the
        // continue flag, so the same sequence played again will restart from its beginning.
        if (play & 4)
            m_animFlags &= ~AV_CHAR_ANIM_CONTINUE;
        else
            m_animFlags |= AV_CHAR_ANIM_CONTINUE;
        // 0x40 and 0x80 are the table's marks for a pending animation end and a pending footstep.
        // The old triggers must go before the new ones are added, or the end of the replaced
        // animation would still arrive and start something else.
        if (m_animFlags & 0x40)
            CancelTriggers(AV_CHAR_TRIGGER_ANIM_END);
        if (m_animFlags & 0x80)
            CancelTriggers(AV_CHAR_TRIGGER_FOOTSTEP);
        // Footsteps are limited by map kind: on a game map characters with the ally flag get them,
        // elsewhere only those with the own flag.
        const bool steps = AvMapGetKind() == MISSION_MAP_GAME ? (m_charFlags & AV_CHAR_ALLY) != 0
                                                              : (m_charFlags & AV_CHAR_OWN) != 0;
        if (steps && m_seqIndex != SEQ_INDEX_UNDEFINED) {
            const float left = SeqGetEventTime(m_model, uint32_t(m_seqIndex), 2);
            const float right = SeqGetEventTime(m_model, uint32_t(m_seqIndex), 6);
            if (!std::isinf(left))
                AddTrigger(left, AV_CHAR_TRIGGER_FOOTSTEP, 0, 0);
            if (!std::isinf(right))
                AddTrigger(right, AV_CHAR_TRIGGER_FOOTSTEP, 1, 0);
        }
        // The end comes after the scaled length: 1.2 seconds at scale 2 gives 0.6, the duration
        // that was asked for. The animation number travels along, so OnAnimationEnd knows which
        // one ended even if m_animation has changed since.
        if (m_animation < CHAR_ANIMATIONS)
            AddTrigger(m_seqLength / m_animScale, AV_CHAR_TRIGGER_ANIM_END, m_animation, 0);
    }
    m_charFlags &= ~(AV_CHAR_SEQ_NEW | AV_CHAR_SEQ_RESTART);
}

// Turns velocity and facing into a movement animation, or CHAR_ANIM_NONE when the character
// neither moves nor turns. With facing (1, 0) and velocity (0, 200), the dot product is 0 and the
// cross product positive, so the direction index is 6; 40000 is above the run limit and below the
// sprint limit, which gives 25.
uint32_t CChar::ChooseMoveAnimation() {
    const float vx = m_velocity.x, vy = m_velocity.y;
    float s = vx * vx + vy * vy;
    if (!std::isfinite(s)) {
        AvLog(2, "Agent %u: speed not finite", m_agentId);
        s = 0;
    }
    // A standing character must leave here, since the division by the length below needs a speed
    // above zero.
    if (s == 0) {
        if (m_flags & AV_FLAG_TURN_POSITIVE)
            return 31;
        if (m_flags & AV_FLAG_TURN_OTHER)
            return 32;
        return CHAR_ANIM_NONE;
    }
    const float length = std::sqrt(s);
    const float ux = vx / length, uy = vy / length;
    const float r = m_facingDir.x * ux + m_facingDir.y * uy;
    // The sign of the cross product tells the two sides apart, which the dot product cannot:
    // indices 5 to 7 lie on the non-negative side, 1 to 3 on the other.
    const bool side = m_facingDir.x * uy - m_facingDir.y * ux >= 0;
    uint32_t d;
    if (r > AC_DIR_FORWARD)
        d = 0;
    else if (r < -AC_DIR_FORWARD)
        d = 4;
    else if (r > AC_DIR_SIDE)
        d = side ? 7 : 1;
    else if (r > -AC_DIR_SIDE)
        d = side ? 6 : 2;
    else
        d = side ? 5 : 3;
    // The tables are tried in order of precedence: the status bit overrides speed altogether,
    // sprinting exists for players only, and a non-player at sprint speed falls through to the run
    // tables.
    if (m_dataVisible.status & AC_STATUS_MOVE_TABLE)
        return AC_MOVE_STATUS[d];
    if (IsPlayer() && s >= AC_SPRINT_SPEED_SQ)
        return AC_MOVE_SPRINT[d];
    if (s >= AC_RUN_SPEED_SQ)
        return (m_charFlags & AV_CHAR_COMBAT) ? AC_MOVE_COMBAT_RUN[d] : AC_MOVE_RUN[d];
    return AC_MOVE_WALK[d];
}

// Tests run from the strongest state to the weakest, so a character with both the low and the
// kneel status gets 0. The combat choice is random, so two calls in the same state may differ;
// callers should use one result rather than ask twice.
uint32_t CChar::ChooseIdleAnimation() {
    if (IsShownDead())
        return 61;
    if (m_dataVisible.status & AC_STATUS_LOW)
        return 0;
    if (m_dataVisible.status & AC_STATUS_KNEEL)
        return 1;
    // Outside combat, a class with the combat-idle flag still takes this branch one time in four.
    // Inside it, 7 is picked in five of eight cases and 3 in the others.
    if ((m_charFlags & AV_CHAR_COMBAT) ||
        ((m_class.flags & AC_CLASS_COMBAT_IDLES) && (RandomGet() & 3) == 0))
        return (RandomGet() & 7) < 5 ? 7 : 3;
    return 2;
}

uint32_t CChar::ChooseBaseAnimation() {
    if (IsShownDead())
        return 61;
    const uint32_t move = ChooseMoveAnimation();
    return move != CHAR_ANIM_NONE ? move : ChooseIdleAnimation();
}

// ----- Triggers

CTrigger* CChar::AddTrigger(float delay, uint32_t code, uint32_t value1, uint32_t value2) {
    ASSERT_MSG(code < AV_CHAR_TRIGGER_CODES, "code < AV_CHAR_TRIGGER_CODES");
    // Times worked out from server data may be anything; the trigger heap needs a number.
    if (std::isnan(delay)) {
        AvLog(2, "Agent %u: trigger %u delay not a number", m_agentId, code);
        delay = 0;
    }
    // The flag says that at least one unfired trigger of this code exists. CancelTriggers,
    // CancelFirstTrigger and OnSequenceEvent clear it only once no other is pending, so code that
    // removes triggers must keep to the same rule.
    m_animFlags |= s_charTriggerInfo[code].animFlags;
    void* user = reinterpret_cast<void*>(uintptr_t(value2));
    // The null character has no agent to be found by: its triggers come back by procedure.
    CTrigger* trigger = m_agentId ? AvTriggerCreate(code, delay, value1, user, m_agentId)
                                  : AvTriggerCreateProc(code, delay, value1, user, IAcNullTrigger);
    m_triggerList.Link(trigger);
    return trigger;
}

CTrigger* CChar::FindTrigger(uint32_t code) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == code)
            return t;
    return nullptr;
}

// Unlike FindTrigger, passes over triggers that have fired but are still linked, so the result is
// one whose event is yet to come.
CTrigger* CChar::FindPendingTrigger(uint32_t code) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == code && !t->m_fired)
            return t;
    return nullptr;
}

// Removes the unfired triggers of this code, except those that have actions attached: such a
// trigger stays so that its actions still get their moment. The flag is therefore cleared only
// after a new search, not simply because a cancel was asked for.
void CChar::CancelTriggers(uint32_t code) {
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // The successor is read before the cancel, because cancelling may take the trigger out of
        // the list and leave nothing to step on from.
        CTrigger* next = m_triggerList.Next(t);
        if (t->m_type == code && !t->m_fired && t->m_actions.IsEmpty())
            AvTriggerCancel(t);
        t = next;
    }
    if (code < AV_CHAR_TRIGGER_CODES && !FindPendingTrigger(code))
        m_animFlags &= ~s_charTriggerInfo[code].animFlags;
}

// Takes away at most one trigger and leaves later ones of the same code pending, so the animation
// flag may well stay set afterwards.
void CChar::CancelFirstTrigger(uint32_t code) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t)) {
        if (t->m_type == code && !t->m_fired && t->m_actions.IsEmpty()) {
            AvTriggerCancel(t);
            break;
        }
    }
    if (code < AV_CHAR_TRIGGER_CODES && !FindPendingTrigger(code))
        m_animFlags &= ~s_charTriggerInfo[code].animFlags;
}

// Settles pending triggers early: codes marked to fire in the table run now, so their effects are
// not lost, and the rest, such as footsteps and idle variations, are dropped. Firing runs handlers
// that may add or remove triggers, so it works from a snapshot; triggers added meanwhile are not
// in it.
void AvCharFlushTriggerList(TList<CTrigger>* list) {
    TArray<CTrigger*> present;
    for (CTrigger* t = list->Head(); t; t = list->Next(t))
        present.Add(t);
    for (uint32_t i = 0; i < present.Count(); ++i) {
        CTrigger* trigger = present[i];
        // A handler may have removed this trigger already. Its address is looked for in the live
        // list before anything is read through the pointer.
        bool listed = false;
        for (CTrigger* t = list->Head(); t && !listed; t = list->Next(t))
            listed = t == trigger;
        if (!listed || trigger->m_fired)
            continue;
        if (trigger->m_type < AV_CHAR_TRIGGER_CODES && s_charTriggerInfo[trigger->m_type].fire)
            AvTriggerFire(trigger);
        else
            AvTriggerCancel(trigger);
    }
}

void CChar::FlushTriggers() {
    AvCharFlushTriggerList(&m_triggerList);
}

// Every trigger of the character comes back here with its code and two packed values. The pending
// flag is settled before the handler runs, so that a handler which adds a trigger of the same code
// sets the flag anew and does not have it wiped afterwards.
void CChar::OnSequenceEvent(const void* event) {
    auto* trigger = static_cast<CTrigger*>(const_cast<void*>(event));
    const uint32_t code = trigger->m_type;
    const uint32_t value1 = uint32_t(trigger->m_value);
    const uint32_t value2 = uint32_t(reinterpret_cast<uintptr_t>(trigger->m_user));
    if (code < AV_CHAR_TRIGGER_CODES && s_charTriggerInfo[code].animFlags) {
        bool other = false;
        for (CTrigger* t = m_triggerList.Head(); t && !other; t = m_triggerList.Next(t))
            other = t != trigger && t->m_type == code && !t->m_fired;
        if (!other)
            m_animFlags &= ~s_charTriggerInfo[code].animFlags;
    }
    // Attack and cast triggers store a sequence index together with whether the character was
    // transformed at the time. If that has changed since, the index belongs to other animation
    // data, and the animation is resolved afresh through PlayAnimation.
    const bool transformed = m_transformAnimData != nullptr;
    switch (code) {
    case AV_CHAR_TRIGGER_LEAVE_COMBAT:
        LeaveCombat(true);
        break;
    case AV_CHAR_TRIGGER_HAND_OBJECT:
        AttachObject(0, 0, AC_HAND_OBJECT_FILE, 1.0f, 1);
        break;
    case AV_CHAR_TRIGGER_ANIM_END:
        OnAnimationEnd(value1);
        break;
    case AV_CHAR_TRIGGER_ATTACK_START: {
        // Unpacks what StartAttackTiming packed: animation in the top byte, the transformed bit at
        // 23, the streak class in bits 16 to 22 and the index in the low 16. 0x29010005 is
        // animation 41 with streak 1 and index 5, not transformed.
        const uint32_t animation = value2 >> 24;
        const uint32_t streak = value2 >> 16 & 0x7F;
        if (bool(value2 & 0x800000) == transformed) {
            const int32_t index = value1 ? int32_t(value2 & 0xFFFF) : SEQ_INDEX_UNDEFINED;
            SetAnimation(animation, value1, index, AC_INFINITY);
        } else {
            PlayAnimation(animation);
        }
        // The streak should end with the blow, so it lasts for the time left until the pending
        // release trigger. Without one, or with its time already reached, no streak is drawn.
        if (streak && m_opacity) {
            if (CTrigger* release = FindPendingTrigger(AV_CHAR_TRIGGER_RELEASE)) {
                const double left = release->m_node.fireTime - AvTriggerGetClock();
                if (left > 0)
                    StartWeaponStreaks(streak, float(left));
            }
        }
        break;
    }
    case AV_CHAR_TRIGGER_CAST_START: {
        // The cast layout differs from the attack layout: the transformed bit is 24 and the
        // animation sits in bits 16 to 23, without a streak. 0x00300005 means animation 48 with
        // index 5.
        const uint32_t animation = value2 >> 16 & 0xFF;
        if (bool(value2 & 0x1000000) == transformed) {
            const int32_t index = value1 ? int32_t(value2 & 0xFFFF) : SEQ_INDEX_UNDEFINED;
            SetAnimation(animation, value1, index, AC_INFINITY);
        } else {
            PlayAnimation(animation);
        }
        break;
    }
    case AV_CHAR_TRIGGER_ATTACK_END:
        // The flag 0x10000 keeps PlayHitReaction to sound and spark, without the flinch. A zero
        // value, which is what StartAttackTiming passes, skips the reaction.
        if (value1)
            PlayHitReaction(m_agentId, value1, 0x10000, 0);
        OnActionTrigger(trigger);
        break;
    case AV_CHAR_TRIGGER_RELEASE:
    case AV_CHAR_TRIGGER_HIT:
    case AV_CHAR_TRIGGER_APPLY_EFFECTS:
        OnActionTrigger(trigger);
        break;
    case AV_CHAR_TRIGGER_IDLE_VARIATION:
        PlayIdleVariation();
        break;
    case AV_CHAR_TRIGGER_FOOTSTEP:
        Footstep(value1);
        break;
    case AV_CHAR_TRIGGER_HIT_FLASH_END:
        m_charFlags &= ~AV_CHAR_HIT_FLASH;
        if (m_model)
            AvModel().effectRemove(m_model, AC_MODEL_EFFECT_HIT_FLASH);
        break;
    case AV_CHAR_TRIGGER_PICK_UP_END:
        AvItemViewPickUpEvent(m_agentId);
        break;
    case AV_CHAR_TRIGGER_SWING_SOUND:
        if (m_flags & AV_FLAG_POSED) {
            if (HModel model = WeaponModel()) {
                HSound sound = AvSoundPlayModelKey(model, AC_SWING_SOUND_KEY, m_position,
                                                   (m_charFlags & AV_CHAR_MARKED) != 0);
                if (sound)
                    AvSnd().close(sound);
                AvModel().close(model);
            }
        }
        break;
    case AV_CHAR_TRIGGER_KNOCK_DOWN_END:
        // Getting up is skipped if the character is no longer knocked down or something of higher
        // priority has taken over meanwhile. Otherwise 58 is fitted to the duration whose bits
        // PlayKnockDown put in value1.
        if ((m_animFlags & AV_CHAR_ANIM_KNOCKED_DOWN) &&
            IAcPriority(m_animation) <= AC_PRIORITY_KNOCK_DOWN_MAX) {
            uint32_t id, index;
            if (AnimData() && CharAnimResolve(AnimData(), m_stance, 58, &id, &index))
                SetAnimation(58, id, int32_t(index), IAcBitsFloat(value1));
            else
                PlayAnimation(ChooseIdleAnimation());
        }
        break;
    case AV_CHAR_TRIGGER_FREE_DETACHED:
        FreeDetachedObjects(value1, value2);
        break;
    default:
        break;
    }
}

// Decides what follows an animation. Idles and holds repeat, variations return to their idle,
// one-shot animations fall back to the base animation, and numbers not listed, among them 41 to 52
// for attacks and skills, go to the default case.
void CChar::OnAnimationEnd(uint32_t animation) {
    switch (animation) {
    case 0:
    case 1:
    case 2:
    case 57:
        PlayAnimation(animation);
        break;
    case 3:
        if (m_charFlags & AV_CHAR_COMBAT)
            PlayAnimation((RandomGet() & 7) < 5 ? 7 : 3);
        else
            PlayAnimation(ChooseIdleAnimation());
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // Variations 4 to 7 pair with idles 0 to 3, so a 6 started from idle 2 returns to 2.
        PlayAnimation(animation - 4);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 33:
    case 34:
        ResetStance();
        break;
    case 12:
    case 58:
    case 59:
        PlayAnimation(ChooseIdleAnimation());
        break;
    case 13:
    case 60:
        // Keeps the stored sequence instead of resolving the number again. An explicitly chosen
        // sequence, as in 60, would otherwise be lost after its first round.
        SetAnimation(animation, m_seqId, m_seqIndex, AC_INFINITY);
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        StartSequence(m_seqId, m_seqIndex, AC_INFINITY);
        break;
    case 21:
    case 22:
    case 23:
    case 31:
    case 32:
    case 53:
    case 54:
    case 61:
        break;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
        PlayAnimation(m_animation);
        break;
    case 55:
        PlayAnimation(ChooseBaseAnimation());
        break;
    case 56:
        // 56 itself has priority 513: refusing above 512 would never let it reach 57.
        if (IAcPriority(m_animation) <= AC_PRIORITY_KNOCK_DOWN_MAX) {
            uint32_t id, index;
            if (AnimData() && CharAnimResolve(AnimData(), m_stance, 57, &id, &index))
                SetAnimation(57, id, int32_t(index), AC_INFINITY);
        }
        break;
    case 62:
        ReleaseQueuedActions();
        if (m_charFlags & AV_CHAR_MARKED)
            FrameBroadcast(AV_UI_MSG_CHAR_DEATH_DONE, &m_agentId, nullptr);
        if (m_shadow)
            AvShadowFadeOut(m_shadow, AC_DEATH_SHADOW_FADE);
        break;
    default:
        // Combat is entered before the next animation is chosen, so that ChooseIdleAnimation sees
        // the combat flag and picks a combat idle after an attack or a skill.
        EnterCombat();
        ResetStance();
        break;
    }
}

// ----- Combat stance

void CChar::EnterCombat() {
    if (m_charFlags & AV_CHAR_COMBAT) {
        CancelTriggers(AV_CHAR_TRIGGER_LEAVE_COMBAT);
    } else {
        if (m_animation == 2 || m_animation == 6)
            PlayAnimation(3);
        SetCombatStance(true);
    }
    AddTrigger(AC_COMBAT_SECONDS, AV_CHAR_TRIGGER_LEAVE_COMBAT, 0, 0);
}

// The trigger handler passes true, as it is running for the leave trigger itself; StartDeath
// passes false so that none stays behind. The trigger is dealt with before the early return, so
// even a character out of combat loses a leftover one.
void CChar::LeaveCombat(bool keepTrigger) {
    if (!keepTrigger)
        CancelTriggers(AV_CHAR_TRIGGER_LEAVE_COMBAT);
    if (!(m_charFlags & AV_CHAR_COMBAT))
        return;
    SetCombatStance(false);
    if (m_animation == 3 || m_animation == 7)
        PlayAnimation(2);
}

// ----- Attacks

void CChar::StartAttackTiming(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                              bool critical, float interval, uint32_t streakMain,
                              uint32_t streakOff, float* length, float* hitTime,
                              uint8_t* attackFlags) {
    const uint32_t index = uint32_t(sequenceIndex);
    // Event 1 is the moment of impact within the sequence. A sequence without it counts as
    // striking almost at once; the tiny value, rather than zero, keeps the division by e1 below
    // finite.
    float e1 = SeqGetEventTime(m_model, index, 1);
    if (std::isinf(e1))
        e1 = 0.001f;
    const uint32_t mainType = m_weaponType[0];
    if (mainType == 5 || mainType == 28)
        *attackFlags = uint8_t(streakOff);
    // The names cross here: this time, from event 19 and for weapon type 5 alone, drives the
    // hand-object trigger, while the release trigger goes off at hit. Infinite means the trigger
    // is left out.
    float release =
        mainType == 5 ? SeqGetEventTime(m_model, index, s_charTriggerInfo[1].eventId) : AC_INFINITY;
    // PlayAttack lengthens a critical interval by 1.25, and 0.4 of that is again half of the plain
    // one. An interval of 1.5 seconds hits at 0.75 either way; the extra time comes after the
    // blow.
    const float hit = interval * (critical ? 0.4f : 0.5f);
    float end = SeqGetEventTime(m_model, index, s_charTriggerInfo[6].eventId);
    if (std::isinf(end) && critical)
        end = hit + 0.3f * interval;
    // Too little time to wait, so the whole sequence is rescaled until its impact falls on hit.
    // With hit 0.5, e1 0.8 and a length of 1.6, k is 0.625 and the attack lasts 1 second. The
    // other event times are scaled by the same factor to stay in step.
    if (hit <= e1 + 0.05f) {
        const float k = hit / e1;
        const float fitted = SeqGetLength(m_model, index) * k;
        release *= k;
        end *= k;
        SetAnimation(animation, sequenceId, sequenceIndex, fitted);
        if (streakMain && m_opacity)
            StartWeaponStreaks(streakMain, hit);
        *length = fitted;
    } else {
        // There is time to spare, so 35 is held first and the attack starts late at natural speed.
        // With hit 1.0 and e1 0.4 it starts after 0.6 seconds; its later events move by the same
        // delay.
        const float delay = hit - e1;
        release += delay;
        end += delay;
        PlayAnimation(35);
        const bool known = sequenceIndex != SEQ_INDEX_UNDEFINED;
        // The receiving case in OnSequenceEvent splits this up again, so both must agree on the
        // layout. An unknown sequence is marked by id 0 in the first value, since the low 16 bits
        // cannot hold the undefined index.
        const uint32_t packed = animation << 24 | uint32_t(m_transformAnimData != nullptr) << 23 |
                                (streakMain & 0x7F) << 16 | (known ? index & 0xFFFF : 0);
        AddTrigger(delay, AV_CHAR_TRIGGER_ATTACK_START, known ? sequenceId : 0, packed);
        *length = interval;
    }
    // For a hit at 0.75 seconds the swing sounds at 0.65, the hit moment comes at 0.70 and the
    // release at 0.75. ATTACK_START looks for that release trigger to time its streak, so it has
    // to be pending by then.
    AddTrigger(hit - 0.1f, AV_CHAR_TRIGGER_SWING_SOUND, 0, 0);
    AddTrigger(hit - 0.05f, AV_CHAR_TRIGGER_HIT, 0, 0);
    AddTrigger(hit, AV_CHAR_TRIGGER_RELEASE, 0, 0);
    if (std::isfinite(release))
        AddTrigger(release, AV_CHAR_TRIGGER_HAND_OBJECT, 0, 0);
    if (std::isfinite(end)) {
        AddTrigger(std::fmax(end - 0.05f, 0.0f), AV_CHAR_TRIGGER_SWING_SOUND, 0, 0);
        AddTrigger(end, AV_CHAR_TRIGGER_ATTACK_END, 0, 0);
    }
    *hitTime = hit;
}

void CChar::SetAttackSpeed(float interval, float modifier) {
    // Server values: refused with a log rather than taken into the timing.
    if (!(interval > 0 && std::isfinite(interval)) || !(modifier > 0 && std::isfinite(modifier))) {
        AvLog(2, "Agent %u: attack speed refused", m_agentId);
        return;
    }
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

// Plays an ordinary attack from the action's values: p[0] is the victim, p[3] marks a critical and
// takes precedence over p[2]. Without a usable attack speed the animation is skipped, but the
// victim still enters combat and the action is still released, so it does not stay held.
void CChar::PlayAttack(ActionChar* action) {
    const AgentId victim = action->p[0];
    const bool critical = action->p[3] != 0;
    uint32_t animation = 41;
    if (critical)
        animation = 42;
    else if (action->p[2])
        animation = 43;
    else if (m_animFlags & AV_CHAR_ANIM_ATTACK_CYCLE)
        animation = 44;
    if (!(m_attackInterval > 0) || !(m_attackModifier > 0)) {
        AvLog(2, "Agent %u: attack without an attack speed", m_agentId);
    } else {
        const float interval = m_attackModifier * m_attackInterval * (critical ? 1.25f : 1.0f);
        uint32_t streakMain = 1, streakOff = 2;
        uint8_t flagByte = 0;
        const uint32_t overrideKind = m_dataVisible.status >> 16 & 0xFF;
        // Kinds 6 to 14 map to streaks 13 to 21 by adding 7, and 15 maps to 12. This override
        // takes precedence over the choice by weapon type below.
        if (overrideKind >= 6 && overrideKind <= 15) {
            streakMain = overrideKind == 15 ? 12 : overrideKind + 7;
            streakOff = streakMain;
            flagByte = uint8_t(streakMain);
        } else if ((m_dataVisible.status >> 24 & 0x7F) == 2) {
            switch (m_weaponType[0]) {
            case 27:
                streakMain = 10;
                break;
            case 36:
                streakMain = 10;
                streakOff = 10;
                flagByte = 10;
                break;
            case 35:
                streakMain = 9;
                break;
            case 15:
                streakMain = 11;
                break;
            default:
                break;
            }
        }
        uint32_t id = 0, index = 0;
        if (!AnimData() || !CharAnimResolve(AnimData(), m_stance, animation, &id, &index)) {
            id = 0;
            index = uint32_t(SEQ_INDEX_UNDEFINED);
        }
        float length, hit;
        // The flag byte goes in with the value chosen above and is replaced by the off-hand streak
        // for weapon types 5 and 28, so it may be stored only after this call.
        StartAttackTiming(animation, id, int32_t(index), critical, interval, streakMain, streakOff,
                          &length, &hit, &flagByte);
        m_attackFlags = flagByte;
    }
    if (CChar* target = AvCharFind(victim))
        target->EnterCombat();
    ReleaseAction(action);
}

// Both skill functions call this before they start anything, so the loads are requested as early
// as possible. Zero entries are passed over, and effect 2077 is left out on purpose, matching the
// upper bound of 2076 in SpawnSkillGhosts.
void CChar::PreloadSkillModels(uint32_t skill) {
    AvCharSkillInfo info;
    if (!AvCharGetSkillInfo(skill, &info))
        return;
    char16_t path[FILE_ID_MAX_PATH];
    for (uint32_t file : info.modelFiles) {
        if (!file)
            continue;
        MakeArchiveFileIdPath(file, path);
        AvModel().preload(path);
    }
    if (info.effectId != 2077) {
        if (const uint32_t file = info.effectId ? AvCharEffectFile(info.effectId) : 0) {
            MakeArchiveFileIdPath(file, path);
            AvModel().preload(path);
        }
    }
}

void CChar::SpawnSkillGhosts(uint32_t skill, float activationTime) {
    AvCharSkillInfo info;
    if (!AvCharGetSkillInfo(skill, &info))
        return;
    // Queued as the character's own ghosts, without a target.
    auto spawn = [&](uint32_t effectId) { SpawnGhostFile(AvCharEffectFile(effectId), 0); };
    if (info.type == 27 && (IsPlayer() || (m_class.flags & (AV_CLASS_HERO | AV_CLASS_HENCHMAN))))
        spawn(activationTime < 1.5f ? 1587 : 1588);
    if (info.effectId >= 1 && info.effectId <= 2076)
        spawn(info.effectId);
    if (info.type == 14)
        spawn(620);
}

void CChar::PlaySkillAttack(ActionChar* action) {
    const AgentId victim = action->p[0];
    const uint32_t skill = action->p[2];
    const bool critical = action->p[3] != 0;
    m_skillId = uint16_t(skill);
    PreloadSkillModels(skill);
    AvCharSkillInfo info;
    AvCharGetSkillInfo(skill, &info);
    SpawnSkillGhosts(skill, info.activation);
    // A skill without its own activation time takes the weapon's attack interval. Only type 14
    // with a positive time gets an attack animation; other skills just report their timing.
    float time = info.activation != 0 ? info.activation : m_attackInterval;
    time *= m_attackModifier * (critical ? 1.25f : 1.0f);
    if (info.type == 14 && time > 0) {
        uint32_t id = 0, index = 0;
        bool found = false;
        // The skill's own keys are tried in order and the first one the model has wins. Failing
        // that, the ordinary attack, 41 or 42 for a critical, lends its sequence, though the
        // animation number played is 45 in every case.
        for (uint32_t key : info.animKeys) {
            if (key != CHAR_ANIM_KEY_NONE && AnimData() &&
                CharAnimFindKey(AnimData(), m_stance, key, &index)) {
                ModelSequenceInfo seq = {};
                AvModel().querySequence(m_model, index, &seq);
                id = seq.id;
                found = true;
                break;
            }
        }
        if (!found && (!AnimData() ||
                       !CharAnimResolve(AnimData(), m_stance, critical ? 42 : 41, &id, &index))) {
            id = 0;
            index = uint32_t(SEQ_INDEX_UNDEFINED);
        }
        float length, hit;
        uint8_t flagByte = m_attackFlags;
        StartAttackTiming(45, id, int32_t(index), critical, time, info.streak ? info.streak : 2, 0,
                          &length, &hit, &flagByte);
        m_attackFlags = flagByte;
        IAcSendTiming(m_agentId, skill, hit, length);
    } else {
        IAcSendTiming(m_agentId, skill, info.activation, info.activation);
    }
    if (CChar* target = AvCharFind(victim))
        target->EnterCombat();
    ReleaseAction(action);
}

void CChar::PlaySkillActivation(ActionChar* action) {
    const AgentId target = action->p[0];
    const uint32_t skill = action->p[1];
    m_skillId = uint16_t(skill);
    PreloadSkillModels(skill);
    AvCharSkillInfo info;
    AvCharGetSkillInfo(skill, &info);
    float t = info.activation;
    // An infinite override means none was given. Any other value replaces the skill's own time,
    // and it does so before the ghosts are chosen, as they depend on it.
    const float given = AvCharTakeActivationOverride();
    if (!std::isinf(given))
        t = given;
    SpawnSkillGhosts(skill, t);
    // Too short for a cast animation, so only the release is scheduled. The negated comparison
    // also catches a time that is not a number, which is then set to 0.
    if (!(t >= 0.1f)) {
        if (std::isnan(t))
            t = 0;
        AddTrigger(t, AV_CHAR_TRIGGER_RELEASE, 0, 0);
        IAcSendTiming(m_agentId, skill, t, t);
        ReleaseAction(action);
        return;
    }
    // A missing target counts as the character itself. That selects between the paired animations,
    // and hold must come from the same pair, since it is shown until the cast itself begins.
    const bool self = target == 0 || target == m_agentId;
    uint32_t animation, hold;
    if (info.flags & 0x100) {
        animation = info.type == 22 ? 46 : 47;
        hold = self ? 38 : 39;
    } else {
        // Flag 0x100 skips these steps. A cast of up to 0.667 seconds uses 52 whatever the target;
        // up to 1.5 uses 50 or 51; longer ones use 48 or 49.
        if (t <= 0.667f)
            animation = 52;
        else if (t <= 1.5f)
            animation = self ? 50 : 51;
        else
            animation = self ? 48 : 49;
        hold = self ? 36 : 37;
    }
    uint32_t id = 0, index = 0;
    bool found = false;
    for (uint32_t key : info.animKeys) {
        if (key != CHAR_ANIM_KEY_NONE && AnimData() &&
            CharAnimFindKey(AnimData(), m_stance, key, &index)) {
            ModelSequenceInfo seq = {};
            AvModel().querySequence(m_model, index, &seq);
            id = seq.id;
            found = true;
            break;
        }
    }
    if (!found && (!AnimData() || !CharAnimResolve(AnimData(), m_stance, animation, &id, &index))) {
        id = 0;
        index = uint32_t(SEQ_INDEX_UNDEFINED);
    }
    const bool known = index != uint32_t(SEQ_INDEX_UNDEFINED);
    float m = SeqGetEventTime(m_model, index, 1);
    if (std::isinf(m))
        m = 0;
    // Event 1 of the cast has to fall on t. With t at 2 and the event at 0.5, the hold plays for
    // 1.5 seconds and the cast follows at natural speed. Without the event m is 0, and the cast
    // animation begins together with the release.
    if (t - m > 0.1f) {
        PlayAnimation(hold);
        const uint32_t packed = uint32_t(m_transformAnimData != nullptr) << 24 | animation << 16 |
                                (known ? index & 0xFFFF : 0);
        AddTrigger(t - m, AV_CHAR_TRIGGER_CAST_START, known ? id : 0, packed);
    } else {
        // The gap is too small for a hold, so the sequence is stretched: a length of 1 second with
        // its event at 0.5 and t at 0.55 is played over 1.1 seconds, which puts the event at 0.55.
        SetAnimation(animation, id, int32_t(index), SeqGetLength(m_model, index) * t / m);
    }
    AddTrigger(t, AV_CHAR_TRIGGER_RELEASE, 0, 0);
    IAcSendTiming(m_agentId, skill, (t - m) + m, t);
    ReleaseAction(action);
}

// Returns a handle the caller has to close, or null. For weapon type 46 the character's own model
// stands in, duplicated so that closing the result does not use up the handle in m_model.
HModel CChar::WeaponModel() {
    if (!m_model)
        return nullptr;
    if (m_weaponType[0] == AC_WEAPON_NONE)
        return AvModel().duplicate(m_model);
    return m_composite ? AvCharComposite().getSlotModel(m_composite, 0, 0) : nullptr;
}

void CChar::StartWeaponStreaks(uint32_t streakClass, float time) {
    // Written as a negation so that a time that is not a number is refused as well. An unposed
    // model is refused too.
    if (!(time > 0) || !(m_flags & AV_FLAG_POSED))
        return;
    if (HModel model = WeaponModel()) {
        IAc().streak(streakClass, model, time);
        AvModel().close(model);
    }
    // Weapon type 32 gets a second streak from the model in composite slot 1, with the same class
    // and duration.
    if (m_weaponType[0] == 32 && m_composite) {
        if (HModel off = AvCharComposite().getSlotModel(m_composite, 1, 0)) {
            IAc().streak(streakClass, off, time);
            AvModel().close(off);
        }
    }
}

// ----- Hits

void CChar::PlayHitReaction(AgentId attacker, AgentId victim, uint32_t flags, uint32_t streak) {
    CChar* view = AvCharFind(victim);
    if (!view)
        return;
    CChar* source = AvCharFind(attacker);
    const bool strong = (flags & 1) != 0;
    if (!(flags & 0x40000)) {
        uint32_t soundClass = source ? source->m_weaponSoundClass : 0;
        if (flags & 0x80000)
            soundClass = AvSoundKindFromType(streak);
        // The table weights the choice: slot 2 in three of eight cases, slot 3 in two, slots 4, 5
        // and 6 in one each. If the picked slot has no armour flags, no hit sound is played.
        const uint32_t slot = AC_HIT_SLOTS[RandomGet() & 7];
        const uint32_t armour = view->GetArmourFlags(slot);
        const bool distant =
            source && (source->m_charFlags & AV_CHAR_MARKED) &&
            (source->m_stance == 4 || source->m_stance == 7 || source->m_stance == 8);
        if (armour)
            AvSoundPlayHit(source ? source->m_model : nullptr, soundClass, armour, view->m_position,
                           1.0f, strong, false, distant);
    }
    view->SpawnHitSpark(attacker, strong ? 2 : 0);
    // The spark above is shown regardless; only the flinch is withheld from a victim that is
    // knocked down, shown dead or without a model or animation data.
    if ((flags & 0x10000) || (view->m_animFlags & AV_CHAR_ANIM_KNOCKED_DOWN) ||
        view->IsShownDead() || !view->m_model || !view->AnimData())
        return;
    const uint32_t animation = (view->m_dataVisible.status & AC_STATUS_LOW) ? 54 : 53;
    uint32_t id, index;
    if (!CharAnimResolve(view->AnimData(), view->m_stance, animation, &id, &index))
        return;
    // The flinch is blended over the running sequence rather than set with SetAnimation, so
    // m_animation and its end trigger stay as they are and an attack in progress keeps its timing.
    if (strong)
        AvModel().blendSequence(view->m_model, index, 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        AvModel().blendSequence(view->m_model, index, 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

// Places the spark half a radius from the centre toward the other agent, so it shows on the side
// the blow came from. If the other agent is unknown or stands on the same spot, it stays at the
// centre.
void CChar::SpawnHitSpark(AgentId otherAgent, uint32_t kind) {
    if (kind > 2)
        return;
    Coord3f position = m_position;
    if (IAgentView::CAgent* other = ManagerFindAgent(otherAgent)) {
        const float dx = other->m_position.x - m_position.x,
                    dy = other->m_position.y - m_position.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > 0) {
            position.x += dx / d * Radius() * 0.5f;
            position.y += dy / d * Radius() * 0.5f;
        }
    }
    // Heights grow toward -z.
    position.z = m_groundZ - 0.45f * Height();
    const IAgentView::CAgent* other = ManagerFindAgent(otherAgent);
    const bool marked = (m_flags & AV_FLAG_MARKED) || (other && (other->m_flags & AV_FLAG_MARKED));
    IAcSpawnFile(AC_HIT_SPARK_FILES[kind], position,
                 marked ? uint32_t(GHOST_FLAG_NO_IMPOSTOR_SOUNDS) : 0u);
}

// Fits falling (56), lying (57) and getting up (58) into the given time. OnAnimationEnd moves from
// 56 to 57 by itself, and the trigger set here begins 58. If either 56 or 58 cannot be resolved,
// 58 alone is played over the whole time.
void CChar::PlayKnockDown(float time) {
    if (IAcPriority(m_animation) > AC_PRIORITY_KNOCK_DOWN_MAX)
        return;
    uint32_t id56, index56, id58, index58;
    CCharAnim* data = AnimData();
    if (data && CharAnimResolve(data, m_stance, 56, &id56, &index56) &&
        CharAnimResolve(data, m_stance, 58, &id58, &index58)) {
        float a = SeqGetLength(m_model, index56), b = SeqGetLength(m_model, index58);
        // Two parts of 1 second each in a knock-down of 1 second shrink to 0.5 each, with no time
        // lying down. In one of 5 seconds they keep their length, and the trigger comes at 4,
        // leaving 3 seconds for 57.
        if (a + b > time) {
            const float k = time / (a + b);
            a *= k;
            b *= k;
        }
        // Someone already on the ground does not fall again; only the moment of getting up is
        // moved, by replacing the pending trigger.
        if ((m_animFlags & AV_CHAR_ANIM_KNOCKED_DOWN) && (m_animation == 56 || m_animation == 57))
            CancelTriggers(AV_CHAR_TRIGGER_KNOCK_DOWN_END);
        else
            SetAnimation(56, id56, int32_t(index56), a);
        AddTrigger(time - b, AV_CHAR_TRIGGER_KNOCK_DOWN_END, IAcFloatBits(b), 0);
    } else {
        PlayAnimationTimed(58, time);
    }
}

// ----- Death and resurrection

void CChar::ChangeDeadStatus(uint32_t status) {
    ASSERT_MSG(bool(status & CHAR_STATUS_DEAD) != bool(m_dataVisible.status & CHAR_STATUS_DEAD),
               "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    if (status & CHAR_STATUS_DEAD) {
        for (CharStat& stat : m_dataVisible.stats) {
            stat.value = 0;
            stat.valueRate = 0;
        }
        if (m_allegiance != 1)
            AvSelectForget(m_agentId, false);
        DetachAllObjects(false, 1);
        if (m_charFlags & AV_CHAR_HIT_FLASH) {
            m_charFlags &= ~AV_CHAR_HIT_FLASH;
            CancelTriggers(AV_CHAR_TRIGGER_HIT_FLASH_END);
            if (m_model)
                AvModel().effectRemove(m_model, AC_MODEL_EFFECT_HIT_FLASH);
        }
        // Non-players lose their weapons at death; the resurrection branch equips them again from
        // the agent's equipment items, so the two have to stay in step.
        if (!IsPlayer()) {
            RemoveWeapon(0);
            RemoveWeapon(1);
            ApplyAlternateWeapon();
        }
        m_animFlags &= ~AV_CHAR_ANIM_BUSY;
        m_charFlags |= AV_CHAR_DEATH_PENDING;
        if (AvGhost* water = AvGhostFindWater(m_agentId))
            AvGhostSetLifetime(water, 0);
        ApplyWeaponOverride();
    } else {
        if (AvCharStatFraction(m_dataVisible.stats[AV_CHAR_STAT_HEALTH]) != 0)
            AvLogAgent(2, GetDisplayName(), u"Health non-zero on resurrect");
        m_charFlags &= ~(AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING);
        // After the dead bit: nothing attaches to a character shown dead.
        const uint32_t region = AvMapGetMissionRegion();
        if (IsPlayer() && (region == 3 || region == 19))
            AttachObject(2, 0, AC_REGION_OBJECT_FILE, 1.0f, 1);
        if (!IsPlayer())
            for (uint32_t slot = 0; slot < AV_WEAPON_SLOTS; ++slot)
                if (const uint32_t item = AvCharGetEquipItem(m_agentId, slot))
                    EquipItem(slot, item);
        SetGroundAligned(false);
        AvManagerRetestMasks(this);
        AvCharStatusBarSetColor(&m_statusBar, GetDisplayColor(false));
        if (m_shadow)
            AvShadowFadeOut(m_shadow, 0);
        PlayAnimation(34);
        if (m_charFlags & AV_CHAR_MARKED)
            FrameBroadcast(AV_UI_MSG_CHAR_RESURRECTED, &m_agentId, nullptr);
        RefreshLabel();
        AvSelectRefreshAgent(m_agentId);
    }
}

// Completes the death that ChangeDeadStatus left pending. The order matters: flushing fires
// pending triggers, and an animation end among them can start another animation, so 62 is set only
// after the flush. Its own end trigger then leads to case 62 in OnAnimationEnd.
void CChar::StartDeath() {
    m_animFlags &= ~AV_CHAR_ANIM_BUSY;
    m_charFlags &= ~AV_CHAR_DEATH_PENDING;
    LeaveCombat(false);
    m_charFlags |= AV_CHAR_DEAD;
    AvManagerRetestMasks(this);
    FlushActions();
    FlushTriggers();
    SetGroundAligned(true);
    PlayAnimation(62);
    RefreshLabel();
    AvSelectRefreshAgent(m_agentId);
}

// ----- Explicit sequences, idles and postures

bool CChar::PlayExplicitSequence(uint32_t sequenceId, bool looped, uint32_t alternative) {
    if (IAcPriority(m_animation) > AC_PRIORITY_EXPLICIT_MAX || !m_model)
        return false;
    const uint32_t index = SeqFindIndex(m_model, sequenceId, alternative);
    if (index == uint32_t(SEQ_INDEX_UNDEFINED))
        return false;
    SetAnimation(looped ? 60 : 59, sequenceId, int32_t(index), AC_INFINITY);
    return true;
}

// A stance change shows at once only in the standing idles 2 and 3. Other animations are left to
// finish, and the new stance counts the next time something is resolved.
void CChar::RestartBaseAnimation(uint32_t oldStance) {
    if (m_stance != oldStance && (m_animation == 2 || m_animation == 3))
        PlayAnimation(ChooseBaseAnimation());
}

void CChar::EndExplicitSequence() {
    if (m_animation == 60)
        ResetStance();
}

// Replaces the pending variation, so repeated calls do not pile them up. For r from 0 to 1 a
// player waits 5 to 20 seconds, a class with random idles 60 to 400, and others 5 to 15.
void CChar::ScheduleIdleVariation() {
    CancelFirstTrigger(AV_CHAR_TRIGGER_IDLE_VARIATION);
    if (IAcSuspended())
        return;
    const float r = RandomFloat();
    float delay;
    if (IsPlayer())
        delay = 5 + 15 * r;
    else if (m_class.flags & AV_CLASS_RANDOM_IDLES)
        delay = 60 + 340 * r;
    else
        delay = 5 + 10 * r;
    AddTrigger(delay, AV_CHAR_TRIGGER_IDLE_VARIATION, 0, 0);
}

// Plays a variation for idles 0, 1 and 2 and nothing during other animations, but plans the next
// one either way. While the view is suspended it returns before that, so the chain ends until
// ScheduleIdleVariation is called again.
void CChar::PlayIdleVariation() {
    if (IAcSuspended())
        return;
    if (m_animation == 1) {
        PlayAnimation(5);
    } else if (m_animation == 2) {
        const uint32_t id = (m_class.flags & AV_CLASS_RANDOM_IDLES) && AnimData()
                                ? CharAnimRandomIdle(AnimData())
                                : uint32_t(SEQ_INDEX_UNDEFINED);
        // The id was taken from this model's own animation data, so the model is expected to have
        // it, hence the assertion. 12 is used instead of 6 because its end goes through
        // ChooseIdleAnimation.
        if (id != uint32_t(SEQ_INDEX_UNDEFINED)) {
            const uint32_t index = SeqFindIndex(m_model, id, 0);
            ASSERT_MSG(index != uint32_t(SEQ_INDEX_UNDEFINED), "seqIndex != SEQ_INDEX_UNDEFINED");
            SetAnimation(12, id, int32_t(index), AC_INFINITY);
        } else {
            PlayAnimation(6);
        }
    } else if (m_animation == 0) {
        PlayAnimation(4);
    }
    ScheduleIdleVariation();
}

// Sets the seated flag first, which keeps PlayPostureChange from playing 16 itself when the seated
// status ends. A pose outside 1 to 5, or one the model lacks, falls back to the ordinary sequence
// of 16.
void CChar::StartSeatedPose() {
    m_charFlags |= AV_CHAR_SEATED;
    const uint32_t pose = m_dataVisible.poseIndex;
    if (pose >= 1 && pose <= 5 && m_model) {
        const uint32_t id = AC_SEATED_POSES[pose - 1];
        const uint32_t index = SeqFindIndex(m_model, id, 0);
        if (index != uint32_t(SEQ_INDEX_UNDEFINED)) {
            SetAnimation(16, id, int32_t(index), AC_INFINITY);
            return;
        }
    }
    PlayAnimation(16);
}

// Reacts only to bits that differ. If several change together, each call replaces the animation
// before it, so the low posture wins over kneeling and kneeling over sitting.
void CChar::PlayPostureChange(uint32_t oldStatus, uint32_t newStatus) {
    const uint32_t changed = oldStatus ^ newStatus;
    if (changed & AC_STATUS_SEATED) {
        if (newStatus & AC_STATUS_SEATED)
            PlayAnimation(14);
        else if (!(m_charFlags & AV_CHAR_SEATED))
            PlayAnimation(16);
    }
    if (changed & AC_STATUS_KNEEL)
        PlayAnimation((newStatus & AC_STATUS_KNEEL) ? 10 : 11);
    if (changed & AC_STATUS_LOW)
        PlayAnimation((newStatus & AC_STATUS_LOW) ? 8 : 9);
}

void CChar::Footstep(uint32_t foot) {
    foot &= 1;
    const bool marked = (m_charFlags & AV_CHAR_MARKED) != 0;
    // On the dry mission both water flags are ignored and the map's surface is asked instead. Deep
    // water is tested before the other water flag and so wins when both are set.
    const bool water = MissionCliGetMission() != AC_DRY_MISSION;
    uint32_t surface;
    if (water && (m_charFlags & AV_CHAR_DEEP_WATER))
        surface = 36;
    else if (water && (m_charFlags & AV_CHAR_UNDER_WATER))
        surface = 32;
    else
        surface = MapQuerySurface({m_position.x, m_position.y, m_plane, nullptr});
    if (marked) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (AC_SPLASH_SURFACES[i] != surface)
                continue;
            // The splash is placed where the movement will have carried the character in 0.06
            // seconds, so it does not trail behind a runner.
            const Coord3f at = {m_position.x + m_velocity.x * 0.06f,
                                m_position.y + m_velocity.y * 0.06f,
                                m_position.z + m_velocity.z * 0.06f};
            IAcSpawnFile(AC_SPLASH_FILES[i], at, 0);
        }
    }
    // An unknown surface gets its substitute only after the splash search. 4 is in the splash
    // table, so substituting earlier would make unknown ground splash.
    if (surface == 0)
        surface = m_plane != 0 ? 12 : 4;
    const uint32_t profession = m_dataVisible.primary ? m_dataVisible.primary : m_class.profession;
    // Surface kinds are multiples of 4 and the sound wants their ordinal: 44 becomes 11.
    if (m_model && profession)
        AvSoundPlayFootstep(m_model, foot, profession, surface / 4, m_position, marked);
    // The armour sound of composite slots 3 and 2 is left out: there is no table of
    // armour to footstep sound to pick it from.
    Coord3f point = m_position;
    if (m_model && (m_flags & AV_FLAG_POSED))
        AvGetActionPoint(m_model, foot ? AC_FOOT_KEYS[1] : AC_FOOT_KEYS[0], &point);
    // Kinds come in pairs, 0 and 1 for one value of the sex flag and 2 and 3 for the other; the
    // lower bit is the foot, which is why it was masked to 0 or 1 at the start.
    const uint32_t kind = (m_charFlags & AV_CHAR_SEX) ? foot : 2 + foot;
    AvFootprintAdd({point.x, point.y, m_plane}, point, m_facingDir, m_scale, kind);
}

void CChar::ResetStance() {
    PlayAnimation(IsShownDead() ? 61 : ChooseBaseAnimation());
}

// The character view's queued actions and effects: what a character does waits its
// turn in the view's action queue, and what happens to it plays at once or, when it
// belongs to another character's action, at that action's moment (a health bar drops
// when the blow lands).
#include "Kv/AgentView/AvChar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvMusic.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <bit>
#include <iterator>
#include <limits>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

constexpr float AV_INFINITY = std::numeric_limits<float>::infinity();

// Action codes.
enum : uint32_t {
    ACTION_FOLLOW_HIT = 0,
    ACTION_FOLLOW_END = 1,
    ACTION_ATTACK_STOP = 2,
    ACTION_ATTACK = 3,
    ACTION_EMOTE = 5,
    ACTION_PROFESSION_EMOTE = 6,
    ACTION_SEQUENCE_EMOTE = 7,
    ACTION_GHOST_EMOTE = 8,
    ACTION_EQUIP = 9,
    ACTION_PROJECTILE = 11,
    ACTION_PROJECTILE_HIT = 12,
    ACTION_PICK_UP = 13,
    ACTION_RELOAD = 15,
    // A callback record is linked into the global list alone, never into a character's queue, so
    // neither ProcessActions nor IDispatch meets this code.
    ACTION_CALLBACK = 16,
    ACTION_SKILL_FOLLOW_HIT = 17,
    ACTION_SKILL_FOLLOW_END = 18,
    ACTION_SKILL_ATTACK_STOP = 19,
    ACTION_REACT = 20,
    ACTION_SKILL_ATTACK = 21,
    ACTION_SKILL_FOLLOW_RELEASE = 22,
    ACTION_ACTIVATION_STOP = 23,
    ACTION_ACTIVATION_OVERRIDE = 24,
    ACTION_ACTIVATION = 25,
    ACTION_REMOVE_WEAPON = 27,
};

// Effect codes.
enum : uint32_t {
    // These codes share the switch in ProcessEffect with the AV_CHAR_EFFECT_ codes of the data
    // operations, so a new code here must not repeat one of those values.
    EFFECT_AURA = 0,
    EFFECT_FLASH = 1,
    EFFECT_STATUS_VALUE = 3,
    EFFECT_GAIN_TEXT = 4,
    EFFECT_GAIN_KIND_TEXT = 5,
    EFFECT_HIT = 7,
    EFFECT_ALLEGIANCE = 8,
    EFFECT_GHOST = 9,
    EFFECT_GROUND = 10,
    EFFECT_MARKER = 13,
    EFFECT_KNOCK_DOWN = 19,
};

// Damage flags the hit moment adds.
constexpr uint32_t AV_DAMAGE_KNOCKED = 0x10000;
// Set once the hit trigger has played the victim's reaction. IDamage, which runs later when the
// effect itself is applied, sees the flag and does not play the reaction a second time.
constexpr uint32_t AV_DAMAGE_REACTED = 0x20000;
constexpr uint32_t AV_DAMAGE_NO_NUMBER = 0x2;
constexpr uint32_t AV_HIT_NO_SOUND = 0x40000;
constexpr uint32_t AV_HIT_STREAK = 0x80000;

// The three limits for one character's queue, compared with the age of its oldest action. Above
// 6.0 a busy character stops holding the queue back, from 2.0 the queue is run down by force, and
// that run ends once the head is younger than 0.05.
constexpr float AV_ACTION_CONGESTED = 6.0f;
constexpr float AV_ACTION_CATCH_UP = 2.0f;
constexpr float AV_ACTION_CAUGHT_UP = 0.05f;
// Limits for the list of all characters together: the oldest record must have waited longer than
// 5.0, and the clock itself must be past 30.0, before congestion is reported.
constexpr float AV_GLOBAL_CONGESTED = 5.0f;
constexpr float AV_GLOBAL_WARM_UP = 30.0f;
constexpr uint32_t AV_PROCESS_LOOPS = 500;
constexpr uint32_t AV_FLUSH_LOOPS = 100;
// The largest point value ShowDamage passes to the integer rounding, 2097151 either way. It fits
// in a float without loss.
constexpr float AV_POINTS_LIMIT = float(0x001FFFFF);
constexpr uint32_t AV_ANIM_TEXT_LITERAL = 8;

// UI messages.
enum : uint32_t {
    AV_UI_MSG_DAMAGE = UI_MSG_SKILL_HIT,
    AV_UI_MSG_HIDDEN_DAMAGE = 0x1000001F,
    AV_UI_MSG_SKILL_RELEASE = 0x10000024,
    AV_UI_MSG_INTERRUPTED = 0x10000026,
    AV_UI_MSG_FLASH = 0x10000072,
};

constexpr uint32_t AV_TEXT_GAIN = 1149;
constexpr uint32_t AV_TEXT_GAIN_KIND = 1150;
constexpr uint32_t AV_FLOAT_KIND_GAIN = 2;
constexpr uint32_t AV_FLOAT_GAIN_SECONDS = 8;
constexpr uint32_t AV_FLOAT_HIT_SECONDS = 9;

// Archive files.
constexpr uint32_t AV_FILE_INTERRUPT = 22223;
constexpr uint32_t AV_FILE_LEVEL_UP = 9190;
constexpr uint32_t AV_FILE_HEAL = 9185;
constexpr uint32_t AV_FILE_HURT = 9182;

constexpr uint32_t AV_MODEL_EFFECT_STATUS = 3;
constexpr uint32_t AV_MODEL_EFFECT_FLASH = 8;
constexpr uint32_t AV_SEQ_DANCE = 0x43394F1D;
constexpr uint32_t AV_SEQ_DANCE_PLAIN = 0x31939CBB;
constexpr uint32_t AV_LINK_KEY_LAUNCH = 0xAFF10225;
constexpr uint32_t AV_SOUND_KIND_INTERRUPT = 5;

// State shared by all characters. The global list holds queued actions of every character and the
// callbacks in order of creation. The bind fields name the action that new effects attach to: an
// agent and a code, or the null character and a code. They are set when an action is queued and
// read in AddEffect, so the order of the creator calls decides what an effect belongs to.
struct AvActionState {
    TList<ActionChar> global{LinkOffset<ActionChar>(&ActionChar::globalLink)};
    AgentId bindAgent = 0;
    uint32_t bindCode = 0;
    bool critical = false;
    float activationOverride = AV_INFINITY;
    AvCharGeometryProc geometry = nullptr;
    AvCharEquipItemProc equipItem = nullptr;
    // The binding source is the null character (agent 0 names no source otherwise).
    bool bindNull = false;
};

// The state is built on the first call, so its list exists before any caller can link into it,
// whatever the order of static initialisation.
AvActionState& IAct() {
    static AvActionState state;
    return state;
}

float IClock() {
    return float(AvTriggerGetClock());
}

// Action and effect payloads are arrays of 32-bit words, so floats travel through them as bit
// patterns: 1.0f is stored as 0x3F800000 and IFloat turns it back. A plain conversion on either
// side would give a different number.
uint32_t IBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

float IFloat(uint32_t w) {
    return std::bit_cast<float>(w);
}

// Agent 0 stands for the null character here, not for "no agent". The result can still be null,
// when the agent has no view, and callers test for that.
CChar* IOwner(AgentId agent) {
    return agent ? AvCharFind(agent) : AvCharGetNull();
}

// An animation number outside the table counts as priority 0, so it passes each of the "lower
// than" tests that let a new animation start.
uint32_t IPriority(uint32_t animation) {
    return animation < CHAR_ANIMATIONS ? s_charAnimInfo[animation].priority : 0;
}

// The trigger code an action waits for; 0 for actions that do not wait.
uint32_t IHoldTrigger(uint32_t code) {
    // This mapping also decides how ProcessActions treats a code: a non-zero answer sends the
    // action to the sideline to wait for that trigger, zero sends it to IDispatch. A new code that
    // has to wait needs a case here and one in OnActionTrigger, whose release branch asserts on
    // codes it does not know.
    switch (code) {
    case ACTION_FOLLOW_HIT:
    case ACTION_SKILL_FOLLOW_HIT:
        return AV_CHAR_TRIGGER_HIT;
    case ACTION_PROJECTILE:
    case ACTION_SKILL_FOLLOW_RELEASE:
        return AV_CHAR_TRIGGER_RELEASE;
    case ACTION_FOLLOW_END:
    case ACTION_SKILL_FOLLOW_END:
        return AV_CHAR_TRIGGER_ATTACK_END;
    default:
        return 0;
    }
}

void IBroadcast(uint32_t id, const uint32_t* words) {
    FrameBroadcast(id, words, nullptr);
}

// ----- Animation report
bool s_avAnimReport;

} // namespace

void AvSetAnimReport(bool on) {
    s_avAnimReport = on;
}

// The name is the agent's own; sequence and animation go as numbers in literals.
void AvCharReportAnimation(const CChar* view) {
    if (!s_avAnimReport || !view || !view->m_agentId)
        return;
    // Twelve characters hold the longest 32-bit number, 4294967295, which has ten digits, and its
    // terminator.
    char16_t sequence[12], animation[12];
    StrPrintf(sequence, 12, u"%u", view->m_seqId);
    StrPrintf(animation, 12, u"%u", view->m_animation);
    const TextParam seq[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, sequence),
                             TEXT_PARAM_END};
    const TextParam anim[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, animation),
                              TEXT_PARAM_END};
    TextWordArray seqText, animText;
    const char16_t* name = AvCharGetClient().getName(view->m_agentId);
    const AvAnimRecordMsg record = {view->m_agentId, name,
                                    TextEncodeIdParamsTo(&seqText, AV_ANIM_TEXT_LITERAL, seq),
                                    TextEncodeIdParamsTo(&animText, AV_ANIM_TEXT_LITERAL, anim)};
    FrameBroadcast(UI_MSG_ANIM_RECORD, &record, nullptr);
}

void AvCharReportAnimationEnd(AgentId agent) {
    if (s_avAnimReport && agent)
        FrameBroadcast(UI_MSG_ANIM_RECORD_END, &agent, nullptr);
}

namespace {

// A null view counts as not marked, so callers can pass the result of a failed lookup straight in.
bool IMarked(const CChar* view) {
    return view && (view->m_charFlags & AV_CHAR_MARKED);
}

// The model file of an effect record: the alternate one in alternate-content regions when
// set; 0 for none or an id that names no effect (it comes from the server).
uint32_t IEffectFile(uint32_t effectId) {
    if (effectId >= CONST_EFFECTS) {
        if (effectId != CONST_EFFECT_NONE)
            AvLog(2, "Unknown effect %u", effectId);
        return 0;
    }
    const ConstEffect* e = ConstEffectGetData(effectId);
    // The alternate file needs both conditions, the region and a non-zero alternate id. A record
    // without an alternate model keeps its normal file in those regions too.
    return MissionCliIsAltContentRegion() && e->altModelFileId ? e->altModelFileId : e->modelFileId;
}

// Creates the ghost at once, unlike IQueueGhost, which hands it to a queue. File 0 gives null,
// which is how IEffectFile reports "nothing to show".
AvGhost* IGhostAt(uint32_t fileId, const Coord3f& position, float lifetime, uint32_t flags) {
    if (!fileId)
        return nullptr;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return AvGhostCreateFromFile(path, 0, lifetime, position, flags | GHOST_FLAG_ANY_RESIDENCY);
}

// A ghost of the character queued until its file is resident.
void IQueueGhost(CChar* view, uint32_t fileId, uint32_t mode, uint32_t ghostFlags,
                 const Coord3f& position, float lifetime, uint32_t teamColor) {
    if (!fileId)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    IAgentView::PendingGhost ghost;
    ghost.owner = view;
    ghost.lifetime = lifetime;
    // The file is named by its path, so the numeric id stays 0.
    ghost.fileId = 0;
    ghost.fileName = path;
    ghost.mode = mode;
    ghost.sequenceId = 0;
    ghost.teamColor = teamColor;
    ghost.ghostFlags = ghostFlags;
    ghost.modelFlags = 0;
    ghost.position = position;
    ghost.target = 0;
    AvCharQueueGhost(ghost);
}

// A ghost that follows the character.
void IGhostOn(CChar* view, uint32_t fileId, uint32_t mode, uint32_t ghostFlags) {
    IQueueGhost(view, fileId, mode | AV_GHOST_MODE_FOLLOW, ghostFlags, view->m_position, 0, 0);
}

// Runs the callbacks at the head of the global list.
void IRunDueCallbacks() {
    // A callback is due when everything created before it has left the global list. With the list
    // A, callback, B, freeing B leaves the callback waiting and freeing A runs it. The loop goes
    // on until an ordinary action or nothing is at the head, so several callbacks in a row run in
    // one call.
    AvActionState& a = IAct();
    while (ActionChar* head = a.global.Head()) {
        if (head->code != ACTION_CALLBACK)
            break;
        // The procedure is copied and its record freed before the call. The procedure may itself
        // queue or release actions and come back into this function, and by then its own record
        // must no longer be at the head.
        void (*proc)() = head->callback;
        AvActionCharFree(head);
        if (proc)
            proc();
    }
}

// Drops waiting effects of one code without playing them. The next pointer is taken before the
// free, and the effect leaves its action's list as well as the character's queue, so no action
// keeps a pointer to it.
void IReleaseEffects(TList<EffectChar>* queue, uint32_t code) {
    for (EffectChar* e = queue->Head(); e;) {
        EffectChar* next = queue->Next(e);
        if (e->code == code) {
            e->effectLink.Unlink();
            queue->Unlink(e);
            AvEffectCharFree(e);
        }
        e = next;
    }
}

// The payload of the data operations' effects: one layout for all of them.
enum : uint32_t { DQ_SOURCE, DQ_STAT, DQ_AMOUNT, DQ_APPLIED, DQ_WORD, DQ_FLAGS };

// The word order must match the list built in AvCharQueueDataEffect. The amount and the applied
// value are float bits, the other words are plain integers.
AvCharDataEffect IDataEffect(const EffectChar* e) {
    AvCharDataEffect d;
    d.code = e->code;
    d.source = e->q[DQ_SOURCE];
    d.stat = e->q[DQ_STAT];
    d.amount = IFloat(e->q[DQ_AMOUNT]);
    d.applied = IFloat(e->q[DQ_APPLIED]);
    d.word = e->q[DQ_WORD];
    d.flags = e->q[DQ_FLAGS];
    return d;
}

// Tells whether an effect puts the character on the ground. Damage that plays together with such
// an effect is flagged AV_DAMAGE_KNOCKED by OnActionTrigger and ApplyActionEffects.
bool IIsDeathOrKnockDown(const EffectChar* e) {
    return e->code == EFFECT_KNOCK_DOWN ||
           (e->code == AV_CHAR_EFFECT_STATUS && (e->q[DQ_WORD] & CHAR_STATUS_DEAD));
}

} // namespace

// ----- Records and queues

ActionChar* CChar::AddAction(uint32_t code) {
    // The record goes to the tail of two lists: the character's queue, which sets the order of
    // play, and the global list, which callbacks and the congestion test look at. The creation
    // time is what CheckActionQueue measures the delay from. Nothing is played here, so the caller
    // can still fill in the payload.
    ActionChar* action = AvActionCharAlloc();
    action->code = code;
    action->agentId = m_agentId;
    action->created = IClock();
    m_actionQueue.LinkTail(action);
    IAct().global.LinkTail(action);
    return action;
}

// The effect always joins this character's queue. If a binding is set, the source's main queue is
// searched from the head and the effect is also linked to the first action with the bound code.
// When the source has no view or no such action waits there, the effect stays free and plays as
// soon as it reaches the head. The sideline is not searched.
EffectChar* CChar::AddEffect(uint32_t code) {
    EffectChar* effect = AvEffectCharAlloc();
    effect->code = code;
    effect->agentId = m_agentId;
    m_effectQueue.LinkTail(effect);
    const AvActionState& a = IAct();
    if (CChar* source = a.bindNull    ? AvCharGetNull()
                        : a.bindAgent ? AvCharFind(a.bindAgent)
                                      : nullptr) {
        for (ActionChar* action = source->m_actionQueue.Head(); action;
             action = source->m_actionQueue.Next(action))
            if (action->code == a.bindCode) {
                effect->action = action;
                action->effects.LinkTail(effect);
                break;
            }
    }
    return effect;
}

// The effect must be in this character's own queue. Its link to an action is undone first, so the
// action's list does not keep a freed record.
void CChar::ReleaseEffect(EffectChar* effect) {
    if (effect->action) {
        ASSERT_MSG(effect->effectLink.IsLinked(), "effect->effectLink.IsLinked()");
        effect->effectLink.Unlink();
        effect->action = nullptr;
    }
    ASSERT_MSG(effect->queueLink.IsLinked(), "effect->queueLink.IsLinked()");
    m_effectQueue.Unlink(effect);
    AvEffectCharFree(effect);
}

// The action may be in the main queue or on the sideline, but it must be in one of them. After
// this call the pointer is dead, and callbacks may already have run, so callers copy what they
// need from the action beforehand.
void CChar::ReleaseAction(ActionChar* action) {
    ASSERT_MSG(action->queueLink.IsLinked(), "action->queueLink.IsLinked()");
    // The bound effects become free: they play with their queues.
    AvActionCharFree(action);
    IRunDueCallbacks();
}

// Throws everything away unplayed, effects first and then both action queues. Callbacks run once
// at the end, when this character's lists are already empty, and not between the single frees.
void CChar::FreeActionsAndEffects() {
    while (EffectChar* effect = m_effectQueue.Head()) {
        effect->effectLink.Unlink();
        m_effectQueue.Unlink(effect);
        AvEffectCharFree(effect);
    }
    for (TList<ActionChar>* queue : {&m_actionQueue, &m_actionSidelineQueue})
        while (ActionChar* action = queue->Head())
            AvActionCharFree(action);
    IRunDueCallbacks();
}

// Empties the main queue only. Actions on the sideline keep waiting for their triggers.
void CChar::ReleaseQueuedActions() {
    while (ActionChar* action = m_actionQueue.Head())
        ReleaseAction(action);
}

// ----- Callbacks and congestion

void CChar::QueueCallback(void (*proc)()) {
    // With no action waiting anywhere, the procedure runs before this call returns. Otherwise it
    // joins the tail and runs when every action created earlier is gone, whichever character it
    // belongs to; actions queued later do not delay it.
    AvActionState& a = IAct();
    if (a.global.IsEmpty()) {
        proc();
        return;
    }
    ActionChar* record = AvActionCharAlloc();
    record->code = ACTION_CALLBACK;
    record->created = IClock();
    record->callback = proc;
    a.global.LinkTail(record);
}

// Looks only at the oldest record, since later ones are younger. With the clock at 40 and the
// oldest record made at 34, the age of 6 exceeds 5 and the answer is true; the same age at clock
// 20 gives false. An empty list is never congested.
bool CChar::ActionsCongested() {
    const ActionChar* oldest = IAct().global.Head();
    const float now = IClock();
    return oldest && now - oldest->created > AV_GLOBAL_CONGESTED && now > AV_GLOBAL_WARM_UP;
}

bool AvCharActionsCongested() {
    return CChar::ActionsCongested();
}

uint32_t AvCharGlobalActionCount() {
    // Walks the whole list, and waiting callbacks are counted along with the actions.
    uint32_t n = 0;
    const TList<ActionChar>& global = IAct().global;
    for (ActionChar* a = global.Head(); a; a = global.Next(a))
        ++n;
    return n;
}

void AvCharActionReset() {
    // Clears the binding, the critical mark and the activation override. The global list and the
    // two registered procedures stay as they are.
    AvActionState& a = IAct();
    a.bindAgent = 0;
    a.bindCode = 0;
    a.critical = false;
    a.activationOverride = AV_INFINITY;
    a.bindNull = false;
}

void AvCharSetGeometryProc(AvCharGeometryProc proc) {
    IAct().geometry = proc;
}

void AvCharSetEquipItemProc(AvCharEquipItemProc proc) {
    IAct().equipItem = proc;
}

AvCharGeometryProc AvCharGetGeometryProc() {
    return IAct().geometry;
}

AvCharEquipItemProc AvCharGetEquipItemProc() {
    return IAct().equipItem;
}

uint32_t AvCharGetEquipItem(AgentId agent, uint32_t slot) {
    return IAct().equipItem ? IAct().equipItem(agent, slot) : 0;
}

// Hands the override out once: reading it puts infinity back, which means "none set". The value is
// shared by all characters, so it goes to whoever asks first.
float AvCharTakeActivationOverride() {
    const float t = IAct().activationOverride;
    IAct().activationOverride = AV_INFINITY;
    return t;
}

// ----- Processing actions

namespace {

// Codes 2, 19 and 23.
void IStop(CChar* view, ActionChar* action) {
    // The code is copied because it is still needed for the choices below, up to the release of
    // the action near the end.
    const uint32_t code = action->code;
    if (code != ACTION_ACTIVATION_STOP)
        view->DetachObject(AV_LINK_ATTACK, 0);
    IAct().activationOverride = AV_INFINITY;
    if (code == ACTION_ACTIVATION_STOP) {
        if (view->m_animFlags & 0x200)
            view->CancelFirstTrigger(5);
        view->CancelFirstTrigger(AV_CHAR_TRIGGER_RELEASE);
    } else {
        if (view->m_animFlags & 0x100)
            view->CancelFirstTrigger(4);
        for (uint32_t t : {2u, 18u, 8u, 6u, 7u})
            view->CancelFirstTrigger(t);
    }
    // Only a character still showing the stopped action goes back to its base animation: numbers
    // 35 and 41 to 44 for a stopped attack, 45 for a skill attack, the casting flag for an
    // activation. Any other animation has already taken over and is left running.
    const uint32_t anim = view->m_animation;
    bool playing;
    if (code == ACTION_ATTACK_STOP)
        playing = anim == 35 || (anim >= 41 && anim <= 44);
    else if (code == ACTION_SKILL_ATTACK_STOP)
        playing = anim == 45;
    else
        playing = (view->m_animFlags & 0x1) != 0; // casting
    if (playing)
        view->PlayAnimation(view->IsShownDead() ? 61 : view->ChooseBaseAnimation());
    // A plain attack stop ends quietly. The interrupt effect and the message belong to the two
    // skill stops, and the sound to the activation stop alone.
    if (code != ACTION_ATTACK_STOP) {
        view->SpawnGhostFile(AV_FILE_INTERRUPT, 0);
        if (code == ACTION_ACTIVATION_STOP && view->m_model) {
            HSound sound = AvSoundPlayModelKey(view->m_model, AV_SOUND_KIND_INTERRUPT,
                                               view->m_position, IMarked(view));
            if (sound) {
                AvSnd().detach(sound);
                AvSnd().close(sound);
            }
        }
        // The message carries m_skillId, so it has to go out before that field is cleared at the
        // end of the function.
        const uint32_t msg[2] = {view->m_agentId, view->m_skillId};
        IBroadcast(AV_UI_MSG_INTERRUPTED, msg);
    }
    view->ReleaseAction(action);
    view->m_skillId = 0;
    view->m_attackFlags = 0;
}

void IEmoteProp(CChar* view, uint32_t profession) {
    static const uint32_t s_props[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                         175338, 175337, 175343, 275022, 275021};
    // A profession beyond the table gets the same file as entry 0. The flag set below tells later
    // emotes that a prop is already attached, so they do not add another.
    const uint32_t file = profession < std::size(s_props) ? s_props[profession] : 144780;
    view->AttachObject(AV_LINK_EMOTE, 0, file, 1, 0);
    view->m_charFlags |= AV_CHAR_EMOTE_PROP;
}

// Code 5.
void IEmote(CChar* view, ActionChar* action) {
    // An animation with a priority above 32 is not interrupted. The emote is dropped, not
    // postponed, so it does not hold up the actions behind it.
    if (IPriority(view->m_animation) > 32) {
        view->ReleaseAction(action);
        return;
    }
    // The low byte of the second word holds the emote's switches. 0x1 asks for a prop; 0x2 and 0x4
    // allow the two kinds of dance extras; 0x8 leaves a present dancer alone; 0x10 selects
    // animation 13 instead of 12. With 0x18 both set and the same sequence already shown there is
    // nothing to do.
    const uint32_t f = action->p[1] & 0xFF;
    uint32_t sequence = action->p[0];
    const uint32_t animation = f & 0x10 ? 13 : 12;
    if ((f & 0x18) == 0x18 && view->m_seqId == sequence) {
        view->ReleaseAction(action);
        return;
    }
    if (!(f & 0x8)) {
        if (view->m_charFlags & AV_CHAR_DANCER)
            AvCharRemoveDancer(view);
        if (f & 0x10)
            view->m_charFlags |= AV_CHAR_SEQ_RESTART;
    }
    const bool transformed = view->m_transformComposite || view->m_transformClass;
    const uint32_t profession = view->ClassRecord().profession;
    // The special dance is kept only when its extra can be shown. Shown profession 7 or 8 needs
    // 0x2 and an untransformed character and gets a dancer ghost; 9 or 10 needs 0x4 and gets an
    // attached object. All others fall back to the plain sequence: shown profession 3 does so
    // whatever its switches. An extra that is already there counts as shown and is not made again.
    if (sequence == AV_SEQ_DANCE) {
        uint32_t shown = view->m_dataVisible.primary ? view->m_dataVisible.primary : profession;
        const bool sex1 = (view->m_charFlags & AV_CHAR_SEX) != 0;
        bool applied = false;
        if ((shown == 7 || shown == 8) && (f & 0x2) && !transformed) {
            if (!(view->m_charFlags & AV_CHAR_DANCER)) {
                const uint32_t file =
                    shown == 7 ? (sex1 ? 193192 : 193187) : (sex1 ? 193194 : 193193);
                AvGhost* dancer = IGhostAt(file, view->m_position, AV_INFINITY, 0);
                ASSERT_MSG(dancer, "dancer");
                AvGhostSetDirection(dancer, view->m_facingDir);
                AvCharAddDancer(view, dancer);
            }
            applied = true;
        } else if ((shown == 9 || shown == 10) && (f & 0x4)) {
            if (!(view->m_charFlags & AV_CHAR_EMOTE_PROP)) {
                view->AttachObject(AV_LINK_AURA, 0, shown == 9 ? 272500 : 272495, 1, 0);
                view->m_charFlags |= AV_CHAR_EMOTE_PROP;
            }
            applied = true;
        }
        if (!applied)
            sequence = AV_SEQ_DANCE_PLAIN;
    } else if ((f & 0x1) && !transformed && !(view->m_charFlags & AV_CHAR_EMOTE_PROP)) {
        IEmoteProp(view, profession);
    }
    // A model without the sequence goes to its base animation instead, and the action is released
    // on both ways.
    const uint32_t index = SeqFindIndex(view->m_model, sequence, action->p[2]);
    if (index == uint32_t(SEQ_INDEX_UNDEFINED))
        view->PlayAnimation(view->ChooseBaseAnimation());
    else
        view->SetAnimation(animation, sequence, int32_t(index), AV_INFINITY);
    view->ReleaseAction(action);
}

uint32_t IProfessionEmoteSequence(bool sex1, uint32_t profession) {
    // The tables are indexed by the profession itself, so slot 0 is only filler. This test keeps
    // both 0 and anything above 10 away from them.
    if (profession < 1 || profession > 10)
        return 0x3730E023;
    static const uint32_t s_sex1[11] = {0,          0x3730E013, 0x3730E013, 0x4EF90442,
                                        0x352AB742, 0x4FA342D5, 0x51A96BB6, 0x3730E015,
                                        0x3730E015, 0xD18C4B39, 0xD559E6F2};
    static const uint32_t s_other[11] = {0,          0x3730E023, 0x3730E013, 0x51A96BA6,
                                         0x3730E013, 0x352AB742, 0x3730E013, 0x352AB742,
                                         0x3730E015, 0xD18C4B3A, 0xD559E6F2};
    return sex1 ? s_sex1[profession] : s_other[profession];
}

// Plays the sequence as animation 12 when the model has it.
void IPlayEmoteSequence(CChar* view, uint32_t sequence) {
    // When the model lacks the sequence, the current animation simply goes on. The caller still
    // spawns the effect file and releases the action.
    const uint32_t index = SeqFindIndex(view->m_model, sequence, 0);
    if (index != uint32_t(SEQ_INDEX_UNDEFINED))
        view->SetAnimation(12, sequence, int32_t(index), AV_INFINITY);
}

uint32_t IClampU(uint32_t v, uint32_t lo, uint32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Codes 6, 7 and 8.
void ISequenceEmote(CChar* view, ActionChar* action) {
    uint32_t file = 0;
    switch (action->code) {
    case ACTION_PROFESSION_EMOTE:
        IPlayEmoteSequence(view, IProfessionEmoteSequence((view->m_charFlags & AV_CHAR_SEX) != 0,
                                                          view->ClassRecord().profession));
        // Zero means no file. 1 picks the first file, and 2 or more is clamped to the second.
        if (action->p[1])
            file = IClampU(action->p[1], 1, 2) == 1 ? 352171 : 352174;
        break;
    case ACTION_SEQUENCE_EMOTE: {
        static const uint32_t s_files[5] = {143808, 143811, 151825, 157995, 345363};
        IPlayEmoteSequence(view, action->p[0]);
        // Every three steps of strength move one file further: 3 to 5 give index 0, 6 to 8 give 1,
        // and 15 gives 4. Lower and higher values are clamped, so 0 yields -1 and uses index 0,
        // and 18 yields 5 and uses index 4. The subtraction is signed so that small strengths do
        // not wrap around.
        const int32_t d = (int32_t(action->p[1]) - 3) / 3;
        file = s_files[d < 0 ? 0 : d > 4 ? 4 : d];
        break;
    }
    default: {
        static const uint32_t s_files[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                             344810, 344813, 344816, 344819, 344822, 344825};
        IPlayEmoteSequence(view, action->p[0]);
        // The value counts from 1, so 1 is the first file and 12 the last. Larger values use the
        // last one and 0 spawns none.
        if (action->p[1])
            file = s_files[IClampU(action->p[1], 1, 12) - 1];
        break;
    }
    }
    view->SpawnGhostFile(file, 0);
    view->ReleaseAction(action);
}

// Code 13.
void IPickUp(CChar* view, ActionChar* action) {
    if (IPriority(view->m_animation) < 80)
        view->PlayAnimation(33);
    // The time of event 1 in the sequence now playing sets when the pick-up ends, even if a
    // stronger animation kept number 33 from starting. Infinity is treated as "no such event" and
    // ends it at once. Playback speed shortens the wait: an event at 1.2 with a scale of 2 fires
    // after 0.6.
    float t = 0;
    if (view->m_seqIndex != SEQ_INDEX_UNDEFINED && view->m_model) {
        t = SeqGetEventTime(view->m_model, uint32_t(view->m_seqIndex), 1);
        if (t == AV_INFINITY)
            t = 0;
    }
    view->AddTrigger(view->m_animScale > 0 ? t / view->m_animScale : t, AV_CHAR_TRIGGER_PICK_UP_END,
                     0, 0);
    view->ReleaseAction(action);
}

// Code 12: waits under its key until the projectile arrives.
void IProjectileHit(CChar* view, ActionChar* action) {
    // The action leaves the main queue, so those behind it are not held up by a projectile in
    // flight. It then joins the unfired trigger with the same key, which ILaunch sets to the
    // flight time. If there is none, a new trigger with no delay is made, so the effects still get
    // their moment.
    view->m_actionSidelineQueue.LinkTail(action);
    action->sequenceLink.Unlink();
    CTrigger* trigger = nullptr;
    for (CTrigger* t = view->m_triggerList.Head(); t && !trigger; t = view->m_triggerList.Next(t))
        if (t->m_type == AV_CHAR_TRIGGER_APPLY_EFFECTS && t->m_value == action->p[0] && !t->m_fired)
            trigger = t;
    if (!trigger)
        trigger = view->AddTrigger(0, AV_CHAR_TRIGGER_APPLY_EFFECTS, action->p[0], 1);
    if (trigger)
        trigger->m_actions.LinkTail(action);
    IRunDueCallbacks();
}

// Moves a waiting action to the sideline under the trigger its code names. If that trigger does
// not exist, one with no delay takes its place, so the action is not left waiting for a moment
// that never comes. The busy flag keeps later actions back until the release or attack-end trigger
// clears it.
void IHold(CChar* view, ActionChar* action) {
    const uint32_t code = IHoldTrigger(action->code);
    CTrigger* trigger = view->FindTrigger(code);
    if (!trigger)
        trigger = view->AddTrigger(0, code, 0, 0);
    if (trigger)
        trigger->m_actions.LinkTail(action);
    view->EnterCombat();
    view->m_actionSidelineQueue.LinkTail(action);
    view->m_animFlags |= AV_CHAR_ANIM_BUSY;
    IRunDueCallbacks();
}

// Each case must take the action out of the main queue, by releasing it, by moving it to the
// sideline or by handing it to a Play method that does so. ProcessActions looks at the head again
// after this call and would otherwise dispatch the same action repeatedly. Codes that wait for a
// trigger never come here.
void IDispatch(CChar* view, ActionChar* action) {
    switch (action->code) {
    case ACTION_ATTACK_STOP:
    case ACTION_SKILL_ATTACK_STOP:
    case ACTION_ACTIVATION_STOP:
        IStop(view, action);
        break;
    case ACTION_ATTACK:
        view->PlayAttack(action);
        break;
    case ACTION_EMOTE:
        IEmote(view, action);
        break;
    case ACTION_PROFESSION_EMOTE:
    case ACTION_SEQUENCE_EMOTE:
    case ACTION_GHOST_EMOTE:
        ISequenceEmote(view, action);
        break;
    case ACTION_EQUIP:
        view->EquipItem(action->p[0], action->p[1]);
        view->ReleaseAction(action);
        break;
    case ACTION_PROJECTILE_HIT:
        IProjectileHit(view, action);
        break;
    case ACTION_PICK_UP:
        IPickUp(view, action);
        break;
    case ACTION_RELOAD:
        if (IAct().geometry && view->m_composite)
            IAct().geometry(view->m_composite, view->m_agentId);
        view->ReleaseAction(action);
        break;
    case ACTION_REACT:
        if (IPriority(view->m_animation) < 273)
            view->PlayAnimation(40);
        view->ReleaseAction(action);
        break;
    case ACTION_SKILL_ATTACK:
        view->PlaySkillAttack(action);
        break;
    case ACTION_ACTIVATION_OVERRIDE:
        // Stored when the action's turn comes, not when it is queued, so it applies to what
        // follows it in the queue. A stop action resets it.
        IAct().activationOverride = IFloat(action->p[0]);
        view->ReleaseAction(action);
        break;
    case ACTION_ACTIVATION:
        view->PlaySkillActivation(action);
        break;
    case ACTION_REMOVE_WEAPON:
        view->RemoveWeapon(action->p[0]);
        view->ReleaseAction(action);
        break;
    default:
        ASSERT_NO_VALID_CASE(action->code);
    }
}

} // namespace

void CChar::ProcessActions() {
    // The server decides how many actions wait: past the bound the rest waits for the
    // next call instead of stopping the program.
    uint32_t loop = 0;
    // The first loop plays actions until one has to wait for a trigger or one makes the character
    // busy. The second moves the waiting actions at the head to the sideline, so that they attach
    // to the triggers the action before them set up. With attack, follow-hit, follow-end, attack
    // in the queue and the first attack leaving the character busy, both follow-ups are held and
    // the second attack stays queued.
    while (ActionChar* head = m_actionQueue.Head()) {
        if (loop++ == AV_PROCESS_LOOPS)
            return;
        if (IHoldTrigger(head->code))
            break;
        IDispatch(this, head);
        // The flag is tested only after an action was played. Called on a busy character, this
        // would still start one more action, so callers check or clear the flag first.
        if (m_animFlags & AV_CHAR_ANIM_BUSY)
            break;
    }
    while (ActionChar* head = m_actionQueue.Head()) {
        if (!IHoldTrigger(head->code))
            break;
        IHold(this, head);
    }
}

void CChar::CheckActionQueue() {
    // A pending death comes before anything in the queue.
    if (m_charFlags & AV_CHAR_DEATH_PENDING) {
        StartDeath();
        return;
    }
    ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    const float now = IClock();
    // A busy character normally makes the queue wait. If the head has waited longer than 6.0, the
    // flag is taken as stale and cleared, so that a missed trigger cannot block the character for
    // good.
    if (m_animFlags & AV_CHAR_ANIM_BUSY) {
        if (now - head->created <= AV_ACTION_CONGESTED)
            return;
        AvLogAgent(2, GetDisplayName(), u"ActionChar queue congestion");
        m_animFlags &= ~AV_CHAR_ANIM_BUSY;
    }
    // A head younger than 2.0 is handled by one ordinary pass. From 2.0 on the loop below takes
    // over, and it stops only at a head younger than 0.05, not at 2.0 again, so the queue does not
    // stay just under the limit.
    if (now - head->created < AV_ACTION_CATCH_UP) {
        ProcessActions();
        return;
    }
    // Far behind: every pending moment happens now until the queue is recent again (each
    // round takes at least the head out of the queue).
    while ((head = m_actionQueue.Head()) && now - head->created >= AV_ACTION_CAUGHT_UP) {
        FlushTriggers();
        ProcessActions();
    }
}

void CChar::FlushActions() {
    // A busy character skips this first pass, since its triggers have to fire before the next
    // action may start.
    if (!(m_animFlags & AV_CHAR_ANIM_BUSY))
        ProcessActions();
    // One round per attack in the queue: a long stall from the server may hold more, which
    // are dropped unplayed (logged) rather than stopping the program.
    uint32_t loop = 0;
    while (m_triggerList.Head() || m_actionQueue.Head()) {
        if (loop++ == AV_FLUSH_LOOPS) {
            AvLog(2, "ActionChar flush dropped queued actions");
            ReleaseQueuedActions();
            break;
        }
        // Firing the triggers ends the running action and frees what waits on it, and then the
        // next actions can start and set up new triggers. Both are needed in each round until
        // neither triggers nor queued actions are left.
        FlushTriggers();
        ProcessActions();
    }
    // After the loop, actions still on the sideline are released unplayed and left-over triggers
    // are cancelled, so that all three lists are empty when this returns.
    FlushTriggers();
    while (ActionChar* action = m_actionSidelineQueue.Head())
        ReleaseAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    ASSERT_MSG(!m_actionQueue.Head(), "!m_actionQueue.Head()");
    ASSERT_MSG(!m_actionSidelineQueue.Head(), "!m_actionSidelineQueue.Head()");
    ASSERT_MSG(!m_triggerList.Head(), "!m_triggerList.Head()");
}

void CChar::FlushSequences() {
    // Effects go first and in queue order, including those bound to an action that has not
    // happened yet. ReleaseEffect detaches them, so the actions flushed afterwards do not apply
    // them again.
    while (EffectChar* effect = m_effectQueue.Head()) {
        ProcessEffect(effect);
        ReleaseEffect(effect);
    }
    FlushActions();
}

// ----- Held actions at their triggers

namespace {

// Launches the projectile of a held code-11 action.
void ILaunch(CChar* view, ActionChar* action) {
    // The payload words are key, flight time, effect id, target x, target y and plane, as
    // AvCharAction11 queues them.
    view->DetachObject(AV_LINK_ATTACK, 0);
    const CCharAnim* anim = view->AnimData();
    // The launch point is used when the current animation has that link key, otherwise the main
    // hand. Without a model the character's own position stands in.
    const uint32_t key = anim && CharAnimHasLinkKey(anim, AV_LINK_KEY_LAUNCH)
                             ? AV_LINK_KEY_LAUNCH
                             : AV_LINK_KEY_MAIN_HAND;
    Coord3f start = view->m_position;
    if (view->m_model)
        AvGetActionPoint(view->m_model, key, &start);
    Coord3f ground;
    AvGetGroundPoint(&ground, {start.x, start.y}, view->m_plane);
    // Keeps the start at least 1 above the ground. With ground at -50, a start at -49 lies below
    // it and is moved to -51.
    if (start.z > ground.z - 1) // up is -z
        start.z = ground.z - 1;
    const uint32_t effectId = action->p[2];
    uint32_t file = 0;
    // This weapon type with this effect throws the item itself, so the projectile takes the item's
    // model. If the item is not known, the file is 0 and no projectile is drawn.
    if (view->m_weaponType[0] == 36 && effectId == 143) {
        const ItemCliData* item = ItemCliGetData(view->m_weaponItem[0]);
        file = item ? item->modelFileId : 0;
    } else {
        file = IEffectFile(effectId);
    }
    const float flight = IFloat(action->p[1]);
    Coord3f end;
    AvGetGroundPoint(&end, {IFloat(action->p[3]), IFloat(action->p[4])}, action->p[5]);
    end.z -= 24;
    if (file) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(file, path);
        if (AvProj* proj = AvProjCreate(path, start, end, flight, 0)) {
            if (view->m_attackFlags)
                AvProjSetStreak(proj, view->m_attackFlags);
            if (view->m_stance == 4 && flight > 0.25f)
                AvSoundPlayIncoming(flight, start, end, IMarked(view));
        }
    }
    // Added even when no projectile could be shown: the hit waiting under this key still takes
    // effect after the flight time.
    view->AddTrigger(flight, AV_CHAR_TRIGGER_APPLY_EFFECTS, action->p[0], 0);
}

// Takes the head again each time because applying and releasing an action changes the list. The
// action has to be applied before its release, which would set its effects free.
void IApplyAndReleaseAll(CChar* view, CTrigger* trigger) {
    while (ActionChar* action = trigger->m_actions.Head()) {
        view->ApplyActionEffects(action);
        view->ReleaseAction(action);
    }
}

} // namespace

void CChar::OnActionTrigger(CTrigger* trigger) {
    // Read now, because the branches below empty the list and still need to know whether any
    // action was waiting.
    const bool held = !trigger->m_actions.IsEmpty();
    switch (trigger->m_type) {
    case AV_CHAR_TRIGGER_HIT: {
        // At the hit only the victim's reaction plays; numbers and bars follow when the effects
        // are applied. The first health effect among the held actions stands for the whole blow,
        // and a death or knock-down in any of them counts for it. The flag for that is added
        // before the reaction, which receives it, while AV_DAMAGE_REACTED is added after.
        EffectChar* damage = nullptr;
        bool knocked = false;
        for (ActionChar* a = trigger->m_actions.Head(); a; a = trigger->m_actions.Next(a))
            for (EffectChar* e = a->effects.Head(); e; e = a->effects.Next(e)) {
                if (e->code == AV_CHAR_EFFECT_HEALTH && !damage)
                    damage = e;
                knocked = knocked || IIsDeathOrKnockDown(e);
            }
        if (damage) {
            if (knocked)
                damage->q[DQ_FLAGS] |= AV_DAMAGE_KNOCKED;
            PlayHitReaction(m_agentId, damage->agentId, damage->q[DQ_FLAGS], 0);
            // Leaves the victim's id in the pending attack-end trigger, so that the end of the
            // attack still knows whom it struck.
            if (CTrigger* end = FindPendingTrigger(AV_CHAR_TRIGGER_ATTACK_END))
                end->m_value = damage->agentId;
            damage->q[DQ_FLAGS] |= AV_DAMAGE_REACTED;
        }
        if (held) {
            // The held actions move on to the release trigger, which applies their effects. If
            // none is pending, one with no delay is added. Should that fail, each action is
            // unlinked so the loop ends, and it stays on the sideline.
            CTrigger* release = FindPendingTrigger(AV_CHAR_TRIGGER_RELEASE);
            if (!release)
                release = AddTrigger(0, AV_CHAR_TRIGGER_RELEASE, 0, 0);
            while (ActionChar* a = trigger->m_actions.Head()) {
                if (release)
                    release->m_actions.LinkTail(a);
                else
                    trigger->m_actions.Unlink(a);
            }
        }
        break;
    }
    case AV_CHAR_TRIGGER_RELEASE:
        // Clearing the flag lets the next queued action start from the release on, without waiting
        // for the end of the attack.
        m_animFlags &= ~AV_CHAR_ANIM_BUSY;
        while (ActionChar* a = trigger->m_actions.Head()) {
            switch (a->code) {
            case ACTION_FOLLOW_HIT:
                DetachObject(AV_LINK_ATTACK, 0);
                break;
            case ACTION_PROJECTILE:
                ILaunch(this, a);
                break;
            case ACTION_SKILL_FOLLOW_HIT:
            case ACTION_SKILL_FOLLOW_RELEASE: {
                const uint32_t msg[2] = {m_agentId, m_skillId};
                IBroadcast(AV_UI_MSG_SKILL_RELEASE, msg);
                break;
            }
            default:
                ASSERT_NO_VALID_CASE(a->code);
            }
            ApplyActionEffects(a);
            ReleaseAction(a);
        }
        // With an attack end still pending, the skill and attack flags are left for that branch to
        // clear. They are reset after the loop because the release message and the projectile
        // launch read them.
        if (held && !FindPendingTrigger(AV_CHAR_TRIGGER_ATTACK_END)) {
            m_skillId = 0;
            m_attackFlags = 0;
        }
        break;
    case AV_CHAR_TRIGGER_ATTACK_END:
        // The victim's reaction comes first, from the trigger's own handling.
        m_animFlags &= ~AV_CHAR_ANIM_BUSY;
        IApplyAndReleaseAll(this, trigger);
        if (held) {
            m_skillId = 0;
            m_attackFlags = 0;
        }
        break;
    case AV_CHAR_TRIGGER_APPLY_EFFECTS:
        IApplyAndReleaseAll(this, trigger);
        break;
    default:
        ASSERT_NO_VALID_CASE(trigger->m_type);
    }
}

// An effect is never played ahead of earlier ones on the same character. For each effect of the
// action, its owner's queue is played from the head up to and including that effect, even where
// the earlier ones are bound to other actions. The queue [A, B, C] with B belonging to this action
// plays A and B.
void CChar::ApplyActionEffects(ActionChar* action) {
    while (EffectChar* effect = action->effects.Head()) {
        CChar* owner = IOwner(effect->agentId);
        // The character the effect was meant for has no view any more, so the record is taken out
        // of both lists by hand and freed without playing.
        if (!owner) {
            action->effects.Unlink(effect);
            effect->action = nullptr;
            effect->queueLink.Unlink();
            AvEffectCharFree(effect);
            continue;
        }
        // Looks through the part of the queue about to play. If it holds a death or knock-down,
        // all damage in that part is flagged first, since the damage may stand before the fall in
        // the queue and would otherwise play without knowing of it.
        bool knocked = false;
        for (EffectChar* e = owner->m_effectQueue.Head(); e; e = owner->m_effectQueue.Next(e)) {
            knocked = knocked || IIsDeathOrKnockDown(e);
            if (e == effect)
                break;
        }
        if (knocked)
            for (EffectChar* e = owner->m_effectQueue.Head(); e; e = owner->m_effectQueue.Next(e)) {
                if (e->code == AV_CHAR_EFFECT_HEALTH)
                    e->q[DQ_FLAGS] |= AV_DAMAGE_KNOCKED;
                if (e == effect)
                    break;
            }
        for (;;) {
            EffectChar* head = owner->m_effectQueue.Head();
            owner->ProcessEffect(head);
            owner->ReleaseEffect(head);
            if (head == effect)
                break;
        }
        // What follows may have been waiting only behind the effect just played, so free effects
        // now at the head play as well, up to the next bound one.
        owner->ProcessEffects();
    }
}

// ----- Effects

void CChar::ProcessEffects() {
    // Stops at the first effect that belongs to an action; everything behind it waits too, which
    // keeps a character's effects in order. The shown bars are set from the data only when the
    // queue has run empty, as doing it earlier would reveal a blow that has not landed.
    while (EffectChar* head = m_effectQueue.Head()) {
        if (head->action)
            return;
        ProcessEffect(head);
        ReleaseEffect(head);
    }
    // Nothing waits: the shown bars catch up with the data.
    if (m_data)
        for (uint32_t s = 0; s < AV_CHAR_STATS; ++s)
            m_dataVisible.stats[s].value = AvCharStatFraction(m_data->stats[s]);
}

// The amount is a share of maximum health: -0.25 with a maximum of 480 gives -120 points. The
// number is for the player's own character, for a marked one while observing, and for damage whose
// source is the player's own. The bar is moved through PlayDataEffect in any case, including when
// no number is shown.
void CChar::ShowDamage(AgentId source, float amount, float applied, uint32_t value, uint32_t kind) {
    const bool observedMarked = MissionCliIsObserver() && (m_charFlags & AV_CHAR_MARKED);
    const CChar* from = source ? AvCharFind(source) : nullptr;
    if ((m_charFlags & AV_CHAR_OWN) || observedMarked ||
        (from && (from->m_charFlags & AV_CHAR_OWN))) {
        const float maximum = float(m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum);
        // Both factors are the server's: kept inside what the rounding takes.
        float product = maximum * amount;
        if (!(product >= -AV_POINTS_LIMIT)) // NaN too
            product = product < 0 ? -AV_POINTS_LIMIT : 0;
        else if (product > AV_POINTS_LIMIT)
            product = AV_POINTS_LIMIT;
        const int32_t points = MathFloatToInt(product);
        const uint32_t color = kind & 2 ? 0xFF00FFFF
                               : observedMarked || m_allegiance != AV_CHAR_ALLEGIANCE_ENEMY
                                   ? 0xFFFF8080
                                   : 0xFFFFFF00;
        // A change that rounds to zero points counts as a loss unless the caller marked it as a
        // gain with kind bit 2.
        const bool loss = points < 0 || (points == 0 && !(kind & 2));
        if (loss && (observedMarked || color == 0xFFFF8080)) {
            const uint32_t msg[2] = {uint32_t(-points), value};
            IBroadcast(AV_UI_MSG_DAMAGE, msg);
        }
        // A character with zero opacity gets no floating number. For losses and zero results in
        // the friendly colour a message goes out in its place, except while observing a marked
        // character.
        if (!m_opacity) {
            if (!observedMarked && color == 0xFFFF8080) {
                const uint32_t msg[2] = {color, 1};
                IBroadcast(AV_UI_MSG_HIDDEN_DAMAGE, msg);
            }
        } else {
            FloatNumber(color, uint32_t(points), value);
        }
    }
    AvCharDataEffect e;
    e.code = AV_CHAR_EFFECT_HEALTH;
    e.applied = applied;
    PlayDataEffect(e);
}

namespace {

void IHitFlash(CChar* view) {
    // While the flag is set, further hits add neither another model effect nor another trigger, so
    // quick blows share one flash.
    if (AvManagerGetHideCount() < 0 || (view->m_charFlags & AV_CHAR_HIT_FLASH))
        return;
    view->m_charFlags |= AV_CHAR_HIT_FLASH;
    if (view->m_model)
        AvModel().effectAdd(view->m_model, AV_MODEL_EFFECT_FLASH);
    view->AddTrigger(0.15f, AV_CHAR_TRIGGER_HIT_FLASH_END, 0, 0);
}

void IDamage(CChar* view, EffectChar* e) {
    const AvCharDataEffect d = IDataEffect(e);
    if (!(d.flags & AV_DAMAGE_NO_NUMBER)) {
        // The amount is the server's: a gain here is logged and only moves the bar.
        if (d.amount <= 0) {
            view->ShowDamage(d.source, d.amount, d.applied, d.word, d.flags & 1);
        } else {
            AvLog(2, "Character damage of %g: damage.amount <= 0 expected", double(d.amount));
            view->PlayDataEffect({AV_CHAR_EFFECT_HEALTH, 0, 0, 0, d.applied, 0, 0});
        }
    }
    IHitFlash(view);
    view->EnterCombat();
    // The chance of a hurt sound is twice the share of health lost: a loss of 0.2 gives 0.4, and
    // from 0.5 on the bound reaches 1. The same share selects the sound: kind 2 below 0.25, 3 from
    // there up to 0.5, and 4 at 0.5 or more. A gain makes the bound negative.
    if (d.amount != 0 && view->m_model && RandomFloat() < -2 * d.amount) {
        const uint32_t kind = d.amount <= -0.5f ? 4 : d.amount > -0.25f ? 2 : 3;
        if (HSound sound =
                AvSoundPlayModelKey(view->m_model, kind, view->m_position, IMarked(view))) {
            AvSnd().detach(sound);
            AvSnd().close(sound);
        }
    }
    // The attacker is known only through the action the effect is bound to. Free damage has none,
    // so it shows its number and flash and skips the reaction.
    ActionChar* action = e->action;
    CChar* attacker = action ? AvCharFind(action->agentId) : nullptr;
    if (!attacker)
        return;
    attacker->EnterCombat();
    // The combat music timer restarts only when attacker and victim are on different sides.
    if (bool(attacker->m_charFlags & AV_CHAR_ALLY) != bool(view->m_charFlags & AV_CHAR_ALLY))
        AvMusicResetCombatTimer();
    if (d.flags & AV_DAMAGE_REACTED)
        return;
    // The reaction gets extra flags according to how the blow came: the skill release action adds
    // the no-sound flag, and a projectile hit adds the streak flag and the streak value from its
    // payload.
    uint32_t flags = d.flags, streak = 0;
    if (action->code == ACTION_SKILL_FOLLOW_RELEASE) {
        flags |= AV_HIT_NO_SOUND;
    } else if (action->code == ACTION_PROJECTILE_HIT) {
        flags |= AV_HIT_STREAK;
        streak = action->p[1];
    }
    CChar::PlayHitReaction(attacker->m_agentId, view->m_agentId, flags, streak);
}

void IStatChange(CChar* view, EffectChar* e) {
    const AvCharDataEffect d = IDataEffect(e);
    const bool marked = IMarked(view) || IMarked(d.source ? AvCharFind(d.source) : nullptr);
    const uint32_t ghostFlags = marked ? uint32_t(GHOST_FLAG_NO_IMPOSTOR_SOUNDS) : 0u;
    // Energy changes move the bar and show the heal effect but no number, and they do not count as
    // combat.
    if (d.stat == AV_CHAR_STAT_ENERGY) {
        view->PlayDataEffect(d);
        IGhostOn(view, AV_FILE_HEAL, AV_GHOST_MODE_SCALE, ghostFlags);
        return;
    }
    uint32_t kind = 0;
    if (d.amount > 0) {
        IGhostOn(view, AV_FILE_HEAL, AV_GHOST_MODE_SCALE, ghostFlags);
        kind = 2;
    } else if (d.amount < 0) {
        view->EnterCombat();
        IHitFlash(view);
        IGhostOn(view, AV_FILE_HURT, AV_GHOST_MODE_SCALE, ghostFlags);
    }
    // Flag bit 0 keeps the change silent. An amount of zero shows no ghost but still reaches
    // ShowDamage.
    if (!(d.flags & 1))
        view->ShowDamage(d.source, d.amount, d.applied, d.word, kind);
}

void IStatusChange(CChar* view, EffectChar* e) {
    // The old status is read before PlayDataEffect runs, and the exclusive-or leaves just the bits
    // that differ. Going from 0x4 to 0x204 gives 0x200, so the model effect tied to 0x4 is neither
    // added again nor removed.
    const uint32_t o = view->m_dataVisible.status, s = e->q[DQ_WORD], changed = o ^ s;
    if ((changed & 0x4) && view->m_model) {
        if (s & 0x4)
            AvModel().effectAdd(view->m_model, AV_MODEL_EFFECT_STATUS);
        else
            AvModel().effectRemove(view->m_model, AV_MODEL_EFFECT_STATUS);
    }
    if (changed & CHAR_STATUS_DEAD)
        view->ChangeDeadStatus(s);
    if (changed & 0x7000)
        view->PlayPostureChange(o, s);
    view->PlayDataEffect(IDataEffect(e));
    // An override change also applies the alternate weapon afterwards, so the second branch is
    // needed only when the override bits stayed the same.
    if (changed & AV_STATUS_OVERRIDE_MASK) {
        view->ApplyWeaponOverride();
        view->ApplyAlternateWeapon();
    } else if (changed & AV_STATUS_ALT_WEAPON) {
        view->ApplyAlternateWeapon();
    }
    if (changed & 0x200)
        view->UpdateStatusModel();
    if (changed & AV_CHAR_STATUS_UI_MASK) {
        const uint32_t msg[3] = {view->m_agentId, s & AV_CHAR_STATUS_UI_MASK,
                                 changed & AV_CHAR_STATUS_UI_MASK};
        IBroadcast(AV_UI_MSG_CHAR_STATUS, msg);
    }
}

void IHit(CChar* view, EffectChar* e) {
    const AgentId source = e->q[0];
    const uint32_t value = e->q[1];
    view->EnterCombat();
    if (ActionChar* action = e->action) {
        if (CChar* attacker = AvCharFind(action->agentId)) {
            attacker->EnterCombat();
            // The eight entries weight the struck armour slot: slot 2 comes up three times in
            // eight, slot 3 twice, and slots 4, 5 and 6 once each. A slot without armour flags
            // plays no sound.
            static const uint32_t s_slots[8] = {2, 2, 2, 3, 3, 4, 5, 6};
            const uint32_t armour = view->GetArmourFlags(s_slots[RandomRange(0, 7)]);
            if (armour && attacker->m_model)
                AvSoundPlayHit(attacker->m_model, attacker->m_weaponSoundClass, armour,
                               view->m_position, 1, value != 0, false,
                               IMarked(view) || IMarked(attacker));
        }
        if (!value)
            view->SpawnHitSpark(source, 1);
    }
    // The text appears only for hits whose source is the focus agent. Values of 5 and above share
    // the last entry.
    if (source && AvManagerGetFocusAgent() == source) {
        static const uint32_t s_texts[6] = {471, 473, 475, 476, 478, 480};
        const uint32_t text = s_texts[value < 5 ? value : 5];
        view->FloatText(AV_FLOAT_KIND_GAIN, TextEncodeId(text), 0xFFFFFF00, AV_FLOAT_HIT_SECONDS,
                        AV_FLOAT_HIT_SECONDS);
    }
}

void IGainText(CChar* view, uint32_t text, uint32_t color, uint32_t amount) {
    const TextParam params[] = {TextParamNumber(1, amount), TEXT_PARAM_END};
    view->FloatText(AV_FLOAT_KIND_GAIN, TextEncodeIdParams(text, params), color,
                    AV_FLOAT_GAIN_SECONDS, AV_FLOAT_GAIN_SECONDS);
}

void IGround(CChar* view, EffectChar* e) {
    // One word carries three values: the plane in the low 16 bits, the lifetime in the next 8 and
    // the team colour in the top 8. AvCharWorldEffect packs them and must keep the same layout.
    const uint32_t packed = e->q[4];
    Coord3f point;
    AvGetGroundPoint(&point, {IFloat(e->q[1]), IFloat(e->q[2])}, packed & 0xFFFF);
    IQueueGhost(view, IEffectFile(e->q[0]), AV_GHOST_MODE_AT, 0, point,
                float((packed >> 16) & 0xFF), packed >> 24);
}

} // namespace

// Plays the effect but does not free it. The caller releases it afterwards, so the record stays
// valid and linked throughout, and IDamage and IHit can still follow its action to the attacker.
void CChar::ProcessEffect(EffectChar* e) {
    switch (e->code) {
    case EFFECT_AURA: {
        const uint32_t aura = e->q[0];
        if (aura >= CONST_AURAS) {
            AvLog(2, "Unknown aura %u", aura);
            break;
        }
        // The object is scaled to the character's size, with a radius of 14 as scale 1; a radius
        // of 28 doubles it.
        if (e->q[1])
            AttachObject(AV_LINK_AURA, aura, ConstAuraGetData(aura)->modelFileId,
                         Radius() * (1.0f / 14), 0);
        else
            DetachObject(AV_LINK_AURA, aura);
        break;
    }
    case EFFECT_FLASH: {
        const uint32_t msg[3] = {m_agentId, IBits(16.0f), IBits(0.25f)};
        IBroadcast(AV_UI_MSG_FLASH, msg);
        break;
    }
    case AV_CHAR_EFFECT_HEALTH:
        IDamage(this, e);
        break;
    case EFFECT_STATUS_VALUE: {
        m_statusValue = uint8_t(e->q[0]);
        const uint32_t msg[2] = {m_agentId, e->q[0] & 0xFF};
        IBroadcast(AV_UI_MSG_CHAR_STATUS_VALUE, msg);
        break;
    }
    case EFFECT_GAIN_TEXT:
        IGainText(this, AV_TEXT_GAIN, 0xFF00FF00, e->q[0]);
        break;
    case EFFECT_GAIN_KIND_TEXT: {
        static const uint32_t s_colors[] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
        const uint32_t kind = e->q[0];
        // Kinds past the table are drawn in white, so an unknown kind still shows its text.
        IGainText(this, AV_TEXT_GAIN_KIND, kind < std::size(s_colors) ? s_colors[kind] : 0xFFFFFFFF,
                  e->q[1]);
        break;
    }
    case AV_CHAR_EFFECT_LEVEL_UP:
        PlayDataEffect(IDataEffect(e));
        IGhostOn(this, AV_FILE_LEVEL_UP, 0,
                 IMarked(this) ? GHOST_FLAG_CENTER_ON_BODY | GHOST_FLAG_NO_IMPOSTOR_SOUNDS
                               : GHOST_FLAG_CENTER_ON_BODY);
        break;
    case EFFECT_HIT:
        IHit(this, e);
        break;
    case EFFECT_ALLEGIANCE:
        m_allegiance = uint8_t(e->q[0]);
        UpdateAllyHighlight();
        AvSelectRefreshAgent(m_agentId);
        AvCharStatusBarSetColor(&m_statusBar, GetDisplayColor(false));
        break;
    case EFFECT_GHOST:
        SpawnGhostFile(IEffectFile(e->q[1]), e->q[0]);
        break;
    case EFFECT_GROUND:
        IGround(this, e);
        break;
    case AV_CHAR_EFFECT_STAT:
        IStatChange(this, e);
        break;
    case AV_CHAR_EFFECT_STAT_CAP:
    case AV_CHAR_EFFECT_STAT_MAX:
    case AV_CHAR_EFFECT_STAT_RATE:
    case AV_CHAR_EFFECT_ENERGY:
        PlayDataEffect(IDataEffect(e));
        break;
    case EFFECT_MARKER:
        FloatNumber(e->q[1], m_agentId, 1);
        break;
    case AV_CHAR_EFFECT_STATUS_NOW:
    case AV_CHAR_EFFECT_STATUS:
        IStatusChange(this, e);
        break;
    case EFFECT_KNOCK_DOWN:
        PlayKnockDown(IFloat(e->q[0]));
        break;
    default:
        ASSERT_NO_VALID_CASE(e->code);
    }
}

// ----- Creators (the agent-view API)

namespace {

// Binding rule of the creators: 1 binds, 0 leaves the source, -1 resets it.
int32_t IBindRule(uint32_t code) {
    switch (code) {
    case ACTION_FOLLOW_HIT:
    case ACTION_FOLLOW_END:
    case ACTION_PROJECTILE:
    case ACTION_PROJECTILE_HIT:
    case ACTION_SKILL_FOLLOW_HIT:
    case ACTION_SKILL_FOLLOW_END:
    case ACTION_SKILL_FOLLOW_RELEASE:
        return 1;
    case ACTION_ATTACK_STOP:
    case ACTION_SKILL_ATTACK_STOP:
    case ACTION_ACTIVATION_STOP:
    case ACTION_ACTIVATION_OVERRIDE:
        return 0;
    default:
        return -1;
    }
}

// The action is only queued here, and playing it is left to ProcessActions. An agent without a
// view changes nothing, the binding included. The number of words must not exceed the action's
// payload array.
ActionChar* IQueueAction(AgentId agent, uint32_t code, std::initializer_list<uint32_t> p) {
    CChar* view = AvCharFind(agent);
    if (!view)
        return nullptr;
    ActionChar* action = view->AddAction(code);
    uint32_t i = 0;
    for (uint32_t w : p)
        action->p[i++] = w;
    AvActionState& a = IAct();
    const int32_t rule = IBindRule(code);
    if (rule > 0) {
        a.bindAgent = agent;
        a.bindCode = code;
    } else if (rule < 0) {
        a.bindAgent = 0;
    }
    if (rule)
        a.bindNull = false;
    return action;
}

// The effect on the agent's view (the null character for agent 0), played at once when
// nothing waits before it.
EffectChar* IQueueEffect(AgentId agent, uint32_t code, std::initializer_list<uint32_t> q) {
    CChar* view = IOwner(agent);
    if (!view)
        return nullptr;
    EffectChar* effect = view->AddEffect(code);
    uint32_t i = 0;
    // The payload has to be complete before ProcessEffects, because with nothing ahead of it the
    // effect plays and is released in that very call.
    for (uint32_t w : q)
        effect->q[i++] = w;
    view->ProcessEffects();
    return effect;
}

} // namespace

// The order of these words is the layout IDataEffect reads back.
void AvCharQueueDataEffect(AgentId agent, const AvCharDataEffect& d) {
    IQueueEffect(agent, d.code,
                 {d.source, d.stat, IBits(d.amount), IBits(d.applied), d.word, d.flags});
}

void AvCharAction0(AgentId agent) {
    IQueueAction(agent, ACTION_FOLLOW_HIT, {});
}
void AvCharAction1(AgentId agent) {
    IQueueAction(agent, ACTION_FOLLOW_END, {});
}
void AvCharAction2(AgentId agent) {
    IQueueAction(agent, ACTION_ATTACK_STOP, {});
}
void AvCharAction3(AgentId agent, AgentId source, uint32_t value) {
    // The critical mark is copied into the action and cleared afterwards, so one call of
    // AvCharMarkNextAction serves one attack. AvCharAction21 uses it up in the same way.
    IQueueAction(agent, ACTION_ATTACK, {source, 0, value, IAct().critical});
    IAct().critical = false;
}
void AvCharMarkNextAction() {
    IAct().critical = true;
}
void AvCharAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    // The last two arguments change places: c becomes the switch word p[1] and b the value p[2]
    // that goes into the sequence lookup.
    IQueueAction(agent, ACTION_EMOTE, {a, c, b});
}
void AvCharAction6(AgentId agent, uint32_t a, uint32_t b) {
    IQueueAction(agent, ACTION_PROFESSION_EMOTE, {a, b});
}
void AvCharAction7(AgentId agent, uint32_t sequence, uint32_t strength) {
    IQueueAction(agent, ACTION_SEQUENCE_EMOTE, {sequence, strength});
}
void AvCharAction8(AgentId agent, uint32_t sequence, uint32_t ghost) {
    IQueueAction(agent, ACTION_GHOST_EMOTE, {sequence, ghost});
}
void AvCharAction9(AgentId agent, uint32_t slot, uint32_t item) {
    ASSERT_MSG(AvCharFind(agent), "charAgent");
    IQueueAction(agent, ACTION_EQUIP, {slot, item});
}
void AvCharAction11(AgentId agent, const Coord2f& target, uint32_t plane, uint32_t key,
                    float flight, uint32_t effectId) {
    // ILaunch reads the words in this order. The key must equal the one given to AvCharAction12,
    // since it joins the hit to its projectile.
    IQueueAction(agent, ACTION_PROJECTILE,
                 {key, IBits(flight), effectId, IBits(target.x), IBits(target.y), plane});
}
void AvCharAction12(AgentId agent, uint32_t key, uint32_t streak) {
    IQueueAction(agent, ACTION_PROJECTILE_HIT, {key, streak});
}
void AvCharAction13(AgentId agent, uint32_t value) {
    IQueueAction(agent, ACTION_PICK_UP, {value});
}
void AvCharAction15(AgentId agent) {
    IQueueAction(agent, ACTION_RELOAD, {});
}
void AvCharAction17(AgentId agent) {
    IQueueAction(agent, ACTION_SKILL_FOLLOW_HIT, {});
}
void AvCharAction18(AgentId agent) {
    IQueueAction(agent, ACTION_SKILL_FOLLOW_END, {});
}
void AvCharAction19(AgentId agent) {
    IQueueAction(agent, ACTION_SKILL_ATTACK_STOP, {});
}
void AvCharAction21(AgentId agent, AgentId source, uint32_t skill) {
    IQueueAction(agent, ACTION_SKILL_ATTACK, {source, 0, skill, IAct().critical});
    IAct().critical = false;
}
void AvCharAction22(AgentId agent) {
    IQueueAction(agent, ACTION_SKILL_FOLLOW_RELEASE, {});
}
void AvCharAction23(AgentId agent) {
    IQueueAction(agent, ACTION_ACTIVATION_STOP, {});
}
void AvCharAction24(AgentId agent, float time) {
    IQueueAction(agent, ACTION_ACTIVATION_OVERRIDE, {IBits(time)});
}
void AvCharAction25(AgentId agent, uint32_t target, uint32_t skill) {
    IQueueAction(agent, ACTION_ACTIVATION, {target, skill});
}
void AvCharAction27(AgentId agent, uint32_t slot) {
    ASSERT_MSG(AvCharFind(agent), "charAgent");
    IQueueAction(agent, ACTION_REMOVE_WEAPON, {slot});
}

void AvCharEffect0(AgentId agent, uint32_t aura, uint32_t on) {
    // Agent 0 is turned away here and in the other creators for real characters, because
    // IQueueEffect would otherwise put the effect on the null character.
    if (agent)
        IQueueEffect(agent, EFFECT_AURA, {aura, on});
}
void AvCharEffect1(AgentId agent) {
    if (agent)
        IQueueEffect(agent, EFFECT_FLASH, {});
}
void AvCharEffect3(AgentId agent, uint32_t value) {
    CChar* view = agent ? AvCharFind(agent) : nullptr;
    if (!view)
        return;
    // A newer value ends the one still waiting.
    IReleaseEffects(&view->m_effectQueue, EFFECT_STATUS_VALUE);
    // A non-zero value takes its turn in the queue. Zero does not wait: the field is cleared and
    // the message sent at once, after any waiting value has been dropped so that it cannot
    // reappear later.
    if (value) {
        IQueueEffect(agent, EFFECT_STATUS_VALUE, {value});
        return;
    }
    view->m_statusValue = 0;
    const uint32_t msg[2] = {agent, 0};
    IBroadcast(AV_UI_MSG_CHAR_STATUS_VALUE, msg);
}
void AvCharEffect4(AgentId agent, uint32_t amount) {
    if (agent)
        IQueueEffect(agent, EFFECT_GAIN_TEXT, {amount});
}
void AvCharEffect5(AgentId agent, uint32_t kind, uint32_t amount) {
    if (agent)
        IQueueEffect(agent, EFFECT_GAIN_KIND_TEXT, {kind, amount});
}
void AvCharEffect7(AgentId agent, AgentId source, uint32_t value) {
    if (agent)
        IQueueEffect(agent, EFFECT_HIT, {source, value});
}
void AvCharEffect8(AgentId agent, uint32_t allegiance) {
    if (agent)
        IQueueEffect(agent, EFFECT_ALLEGIANCE, {allegiance});
}
void AvCharEffect9(AgentId agent, AgentId source, uint32_t effectId) {
    if (agent)
        IQueueEffect(agent, EFFECT_GHOST, {source, effectId});
}
void AvAgentItemEffect(uint32_t value, AgentId agent) {
    if (!agent)
        return;
    // A character gets the effect through its queue, as its own source. A gadget has no such
    // queue, so a ghost is placed at its position directly. For any other agent nothing happens.
    if (AvCharFind(agent)) {
        AvCharEffect9(agent, agent, value);
        return;
    }
    if (AvGadgetViewFind(agent)) {
        Coord3f position;
        AvGetPosition(agent, &position);
        IGhostAt(IEffectFile(value), position, 0, 0);
    }
}
void AvCharEffect13(AgentId agent, uint32_t a, uint32_t value) {
    if (agent)
        IQueueEffect(agent, EFFECT_MARKER, {a, value});
}
void AvCharEffect19(AgentId agent, float time) {
    if (agent)
        IQueueEffect(agent, EFFECT_KNOCK_DOWN, {IBits(time)});
}
void AvCharWorldEffect(uint32_t effectId, uint32_t lifetime, uint32_t teamColor,
                       const Coord2f& point, uint32_t plane) {
    // Plane 2, lifetime 10 and team colour 3 pack to 0x030A0002. A lifetime above 255 is held at
    // 255, so it cannot spill into the colour bits.
    const uint32_t packed =
        (plane & 0xFFFF) | (lifetime > 255 ? 255 : lifetime) << 16 | (teamColor & 0xFF) << 24;
    // A ground effect belongs to no agent, so it goes to the null character.
    IQueueEffect(0, EFFECT_GROUND, {effectId, IBits(point.x), IBits(point.y), 0, packed});
}
void AvCharRunAfterQueue(AvQueueProc proc) {
    CChar::QueueCallback(proc);
}
void AvCharSetWeapons(AgentId agent, bool removed) {
    if (!AvCharFind(agent))
        return;
    // Each slot gets its own action, so the change takes its turn behind what the character is
    // still doing. When equipping, a slot with no item, or a missing procedure, queues nothing and
    // leaves that slot as it is.
    for (uint32_t slot = 0; slot < AV_WEAPON_SLOTS; ++slot) {
        if (removed) {
            IQueueAction(agent, ACTION_REMOVE_WEAPON, {slot});
            continue;
        }
        const uint32_t item = IAct().equipItem ? IAct().equipItem(agent, slot) : 0;
        if (item)
            IQueueAction(agent, ACTION_EQUIP, {slot, item});
    }
}

// Does by hand what IQueueAction does for real agents. The binding is marked by bindNull, since
// agent 0 in bindAgent means that there is no source. Effects queued next attach to this hit until
// another action changes the binding.
void AvCharNullAddProjectileHit(uint32_t key, uint32_t streak) {
    CChar* null = AvCharGetNull();
    if (!null)
        return;
    ActionChar* action = null->AddAction(ACTION_PROJECTILE_HIT);
    action->p[0] = key;
    action->p[1] = streak;
    AvActionState& a = IAct();
    a.bindAgent = 0;
    a.bindCode = ACTION_PROJECTILE_HIT;
    a.bindNull = true;
}

// Applies the first hit with this key right away, without waiting for its trigger. It returns
// straight after the release, because the walk cannot go on from a freed action. With no match
// nothing happens.
void AvCharNullApplyProjectileHit(uint32_t key) {
    CChar* null = AvCharGetNull();
    if (!null)
        return;
    // Waiting in the queue, or on the sideline once a flush has dispatched it.
    for (TList<ActionChar>* queue : {&null->m_actionQueue, &null->m_actionSidelineQueue})
        for (ActionChar* action = queue->Head(); action; action = queue->Next(action))
            if (action->code == ACTION_PROJECTILE_HIT && action->p[0] == key) {
                null->ApplyActionEffects(action);
                null->ReleaseAction(action);
                return;
            }
}

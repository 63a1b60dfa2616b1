// The character view and the character data it shows. The data (level, professions,
// guild, team colour, energy and health, status flags) lives in a record per agent id
// that outlives the views, so that data arriving before a view, or for agents never
// shown, is kept; a view shows its own visible copy, brought up to date as its effects
// play.
#pragma once

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/Const/ConstChar.h"

#include <cstdint>

constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;
constexpr uint32_t AV_CHAR_STATS = 2;
// The status bits the UI hears about.
constexpr uint32_t AV_CHAR_STATUS_UI_MASK = 0x80008892;
constexpr uint32_t AV_CHAR_LEVEL_NONE = 255;
// Allegiance answered for an agent without a character view.
constexpr uint32_t AV_CHAR_ALLEGIANCE_NONE = 7;
constexpr uint32_t AV_CHAR_ALLEGIANCE_ENEMY = 3;
constexpr uint32_t AV_CHAR_ALLEGIANCE_NEUTRAL = 6;
// No sequence playing.
constexpr int32_t SEQ_INDEX_UNDEFINED = -1;

// View state bits (m_charFlags).
enum : uint32_t {
    AV_CHAR_COMBAT = 0x1,
    AV_CHAR_STATUS_MODEL = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_EMOTE_PROP = 0x40,
    AV_CHAR_DANCER = 0x80,
    AV_CHAR_SEX = 0x200,
    AV_CHAR_GLOW = 0x400,
    AV_CHAR_GLOW_KEEP = 0x800,
    AV_CHAR_CAPE_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_UNDER_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_DEATH_PENDING = 0x10000,
    AV_CHAR_ALLY = 0x20000,
    AV_CHAR_SEATED = 0x40000,
    AV_CHAR_SEQ_RESTART = 0x100000,
    AV_CHAR_SEQ_NEW = 0x200000,
    AV_CHAR_MARKED = 0x400000,
};

// Class record flags the views read.
enum : uint32_t {
    AV_CLASS_HENCHMAN = 0x10,
    AV_CLASS_HERO = 0x20,
    AV_CLASS_RANDOM_IDLES = 0x200,
    AV_CLASS_OWN_PROFESSION = 0x2030,
    AV_CLASS_DEAD_TARGETABLE = 0x8,
    AV_CLASS_NEVER_MATCHES = 0x10000,
};

// UI messages.
enum : uint32_t {
    AV_UI_MSG_CHAR_STATUS = 0x10000009,
    AV_UI_MSG_CHAR_LEVEL = 0x10000014,
    AV_UI_MSG_CHAR_PROFESSIONS = 0x1000001D,
};

// The effects that bring the visible copy up to date.
enum : uint32_t {
    AV_CHAR_EFFECT_HEALTH = 2,
    AV_CHAR_EFFECT_LEVEL_UP = 6,
    AV_CHAR_EFFECT_STAT = 11,
    AV_CHAR_EFFECT_STAT_CAP = 12,
    AV_CHAR_EFFECT_STAT_MAX = 14,
    AV_CHAR_EFFECT_STAT_RATE = 15,
    AV_CHAR_EFFECT_ENERGY = 16,
    AV_CHAR_EFFECT_STATUS_NOW = 17,
    AV_CHAR_EFFECT_STATUS = 18,
};

struct CharStat {
    float capRate;
    float valueRate;
    float cap;
    float value;
    uint32_t maximum; // absolute; 0 = none yet
};

namespace IAgentView {

struct CCharData {
    uint16_t guild;
    uint8_t primary, secondary;
    uint8_t level;
    uint8_t teamColor;
    uint8_t poseIndex;
    CharStat stats[AV_CHAR_STATS];
    uint32_t status;
};

} // namespace IAgentView

// Stat add: a + b, at most 1, not below min(a, 0); the applied change out.
float AvCharStatAdd(float a, float b, float* applied);
// min(cap, value) in [0, 1].
float AvCharStatFraction(const CharStat& stat);
void AvCharStatReset(CharStat* stat);
// One frame of the value and cap rates.
void AvCharStatAdvance(CharStat* stat, float seconds);
// A new maximum; a known old one rescales value, cap and the rates unless direct.
void AvCharStatSetMaximum(CharStat* stat, uint32_t maximum, bool direct);
// The record's defaults (the pose index stays).
void AvCharDataReset(IAgentView::CCharData* data);

// ----- What the views ask the character client (installed by it; the defaults answer
// as for an unknown agent).
struct AvCharClass {
    uint32_t flags;
    uint32_t defaultLevel; // AV_CHAR_LEVEL_NONE: none
    uint32_t profession;
    uint32_t appearance;
};
struct AvCharClient {
    void (*getClass)(uint32_t classWord, AvCharClass* out);
    const char16_t* (*getName)(AgentId agent); // coded
    bool (*isMinion)(AgentId agent);
    // Field 6 of an appearance word (the sex).
    uint32_t (*appearanceSex)(uint32_t appearance);
    // The own character's name is shown without its guild tag.
    bool (*ownNameWithoutTag)();
    // Members of the player's party.
    uint32_t (*partySize)(uint32_t playerId);
    // The player's title index (0: none).
    uint32_t (*titleIndex)(uint32_t playerId);
    // The agent's own appearance word (0: none) and its visible equipment entries 0..4:
    // the packed model value (item, variant << 16; 0 empty) and the dye.
    uint32_t (*agentGetAppearance)(AgentId agent);
    uint32_t (*agentGetEquipModel)(AgentId agent, uint32_t entry);
    uint32_t (*agentGetEquipDye)(AgentId agent, uint32_t entry);
    // The player's title in the word forms of the sex (null: none).
    const char16_t* (*titleText)(uint32_t playerId, uint32_t sex);
};
// Null puts the defaults back.
void AvCharSetClient(const AvCharClient* client);
const AvCharClient& AvCharGetClient();

// What an effect of the data operations carries.
struct AvCharDataEffect {
    uint32_t code = 0;
    AgentId source = 0;
    uint32_t stat = 0;
    float amount = 0;  // also the cap, the rate
    float applied = 0; // also the cap rate
    uint32_t word = 0; // the level, the maximum, the status flags, the value
    uint32_t flags = 0;
};

namespace IAgentView {

// A model (two for the paired kinds) attached to the character's model.
struct LinkObject {
    uint32_t kind;
    uint32_t key;
    uint32_t detaching; // 0 or 1: waiting for its particles
    HModel model[2];
    uint32_t linkKey[2]; // where each model is linked
};

struct CharCreateInfo {
    AgentId agent;
    uint32_t typeTag;
    uint32_t classWord;
    uint32_t allegiance;
    uint32_t playerId;
};

class CChar : public CAgent {
public:
    explicit CChar(const CharCreateInfo& info);
    ~CChar() override;

    void GetSelectStyle(bool large, AvSelectStyle* style) override;
    void GetLabel(AvLabel* label, AvLabelExtra* extra) override;
    bool HitTest(const Coord3f& origin, const Coord3f& direction, float* distance) override;
    bool Render(bool culled, float time, TArray<HGrModel>* list) override;
    bool MatchFilter(uint32_t mask, float* bias) override;

    // A coded string.
    const char16_t* GetDisplayName();
    uint32_t GetDisplayColor(bool light);
    const AvCharClass& ClassRecord() const { return m_class; }
    bool IsPlayer() const { return m_playerId != 0; }
    bool IsShownDead() const { return (m_charFlags & AV_CHAR_DEAD) != 0; }
    // Works out the ally highlight again; the alert counter follows it in combat stance.
    void UpdateAllyHighlight();
    // Enters or leaves the combat stance (the alert counter counts allies in it).
    void SetCombatStance(bool on);
    // The animation data every resolve uses: the transformation's when set.
    CCharAnim* AnimData() const { return m_transformAnimData ? m_transformAnimData : m_animData; }
    // Takes the animation data of the character's model (one reference).
    void SetAnimData(CCharAnim* animData);

    // Brings the visible copy up to date for an effect of the data operations.
    void PlayDataEffect(const AvCharDataEffect& effect);
    // Every frame: both visible stats.
    void AdvanceVisibleStats(float seconds);
    // Records the hands' items and types; the stance and weapon sound class follow.
    void SetWeapons(uint32_t mainItem, uint32_t offItem);
    // Attached models. flags: 1 return a live object of the same kind and key instead,
    // 2 do not require the file to be resident. Null when nothing was attached.
    LinkObject* AttachObject(uint32_t kind, uint32_t key, uint32_t fileId, float scale,
                             uint32_t flags);
    // key 0 matches every key. Models whose particles still live wait detaching.
    void DetachObject(uint32_t kind, uint32_t key);
    void DetachAllObjects(bool immediate, uint32_t keptKind);
    // Frees the detaching objects of the kind and key (when their particles are gone).
    void FreeDetachedObjects(uint32_t kind, uint32_t key);
    uint32_t GetLinkPointKey(uint32_t kind, HModel model, uint32_t index) const;
    // Equipment: slot 0 main hand, 1 off hand, 2..8 the others.
    void EquipItem(uint32_t slot, uint32_t item);
    void RemoveWeapon(uint32_t slot);
    // The kind-3 mark of non-player characters (the status-mark record's file by class).
    void ShowStatusModel(uint32_t index);
    void HideStatusModel();
    // Cape, tabard and team colour (once the model has been drawn); the cape-hidden bit.
    void RefreshTeamColors();
    void SetCapeShown(bool shown);
    // A separate model of the character for the UI's panels; the caller owns both handles.
    void CreatePreviewModel(HModel* model, HHandle* composite);
    // Colour effect 10 in the glow record's colour.
    void SetGlow(uint32_t glowId);
    // The weapon models the visible status chooses.
    void ApplyWeaponOverride();
    void ApplyAlternateWeapon();

    HHandle m_composite = nullptr;
    HHandle m_transformComposite = nullptr;
    const TArray<LinkObject*>& LinkObjects() const { return m_linkObjects; }

    uint32_t m_animation = CHAR_ANIM_NONE;
    float m_animScale = 1;
    CCharAnim* m_animData = nullptr;
    CCharAnim* m_transformAnimData = nullptr;
    float m_attackInterval = 0;
    float m_attackModifier = 1;
    uint32_t m_classWord;
    uint32_t m_transformClass = 0;
    CCharData* m_data = nullptr;
    CCharData m_dataVisible = {};
    float m_fade[3] = {1, 0, 1};
    uint32_t m_animFlags = 0;
    uint32_t m_charFlags = 0;
    uint32_t m_playerId;
    float m_seqLength = 0;
    uint32_t m_seqId = 0;
    int32_t m_seqIndex = SEQ_INDEX_UNDEFINED;
    uint8_t m_statusValue = 0;
    uint8_t m_allegiance;
    uint8_t m_weaponSoundClass = 0;
    uint8_t m_attackFlags = 0;
    uint16_t m_skillId = 0;
    uint8_t m_stance = 0;
    uint8_t m_weaponType[2] = {46, 46}; // none
    uint32_t m_weaponItem[2] = {};      // item ids run past 16 bits

private:
    void FreeLinkObject(uint32_t index);
    // Slots 0 and 1 go into the transformation's composite too.
    void SetSlotItem(uint32_t slot, uint32_t item);
    void DetachWeaponModels();

    AvCharClass m_class = {};
    TArray<LinkObject*> m_linkObjects;

public:
    // (Re)creates the composite and the animation data from the appearance and equipment.
    void BuildComposite();
    // Rebuilds the composite keeping the nine slot items.
    void RefreshEquipment();
    // Shows the character as another class, and back.
    void SetTransform(uint32_t classWord);
    void ClearTransform();
    // A ghost model of the character (file 0: none), created once its file is resident.
    void SpawnGhostFile(uint32_t fileId, AgentId target);
    void SpawnGhost(const char16_t* fileName, AgentId target);
    // The kind-6 model follows visible status 0x200.
    void UpdateStatusModel();

    float m_compositeScale = 1;

private:
    // The kind-2 object of players on missions of regions 3 and 19.
    void AttachMissionObject();

public:
    // ----- Animation control and triggers
    // Resolved in the view's stance with the animation data of AnimData().
    void PlayAnimation(uint32_t animation);
    void PlayAnimationTimed(uint32_t animation, float duration);
    // duration +infinity: the sequence's natural length.
    void SetAnimation(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                      float duration);
    void StartSequence(uint32_t sequenceId, int32_t sequenceIndex, float duration);
    // At render time, when a sequence start is pending (0x300000).
    void ApplySequence();
    uint32_t ChooseMoveAnimation();
    uint32_t ChooseIdleAnimation();
    uint32_t ChooseBaseAnimation();

    // value1 and value2 are the trigger's value and user word.
    CTrigger* AddTrigger(float delay, uint32_t code, uint32_t value1, uint32_t value2);
    CTrigger* FindTrigger(uint32_t code);
    CTrigger* FindPendingTrigger(uint32_t code);
    void CancelTriggers(uint32_t code);
    void CancelFirstTrigger(uint32_t code);
    void FlushTriggers();
    void OnSequenceEvent(const void* event) override;
    void OnAnimationEnd(uint32_t animation);

    void EnterCombat();
    void LeaveCombat(bool keepTrigger);
    void StartAttackTiming(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                           bool critical, float interval, uint32_t streakMain,
                           uint32_t streakOff, float* length, float* hitTime,
                           uint8_t* attackFlags);
    // On the victim's view (nothing without one).
    static void PlayHitReaction(AgentId attacker, AgentId victim, uint32_t flags,
                                uint32_t streak);
    void SpawnHitSpark(AgentId otherAgent, uint32_t kind);
    // False when refused.
    bool PlayExplicitSequence(uint32_t sequenceId, bool looped, uint32_t alternative);
    void EndExplicitSequence();
    void SetAttackSpeed(float interval, float modifier);
    void ScheduleIdleVariation();
    void PlayIdleVariation();
    void StartSeatedPose();
    void Footstep(uint32_t foot);
    void StartWeaponStreaks(uint32_t streakClass, float time);

    // The actions and effects whose showing is decided here (the queue calls them).
    // Attack (action 3), skill attack (21), skill activation (25); each releases its action.
    void PlayAttack(ActionChar* action);
    void PlaySkillAttack(ActionChar* action);
    void PlaySkillActivation(ActionChar* action);
    void PreloadSkillModels(uint32_t skill);
    void SpawnSkillGhosts(uint32_t skill, float activationTime);
    // Effect 19.
    void PlayKnockDown(float time);
    // Before the visible status takes `status`, whose dead bit differs from it.
    void ChangeDeadStatus(uint32_t status);
    // The death animation, once the action queue is next looked at (death pending).
    void StartDeath();
    // The posture animations of status bits 0x1000, 0x2000 and 0x4000.
    void PlayPostureChange(uint32_t oldStatus, uint32_t newStatus);

    // ----- Update and rendering helpers used by the animation control
    // Flags for the agent sounds of an equipment slot.
    uint32_t GetArmourFlags(uint32_t slot);

    // ----- Action queue operations used by the animation control
    void ProcessActions();
    void CheckActionQueue();
    void FlushActions();
    void ReleaseAction(ActionChar* action);
    void ApplyActionEffects(ActionChar* action);
    // Triggers 6, 7, 8 and 14: the actions held at the trigger.
    void OnActionTrigger(CTrigger* trigger);
    // Releases every queued action (end of the death animation).
    void ReleaseQueuedActions();

    TList<CTrigger> m_triggerList{LinkOffset<CTrigger>(&CTrigger::m_ownerLink)};

public:
    // ----- Update, rendering, status bar and sounds
    struct StatusBar {
        HHandle dynaset; // HGrDynaset
        HGrModel bar;
        HGrModel pointer;
        float fill;
        uint32_t highlighted;
    };
    void Update(float seconds) override;
    // The shadow, then the model advanced by elapsed x scale (queued unless culled).
    void UpdateModel(bool culled, float elapsed, float scale, TArray<HGrModel>* list);
    // Fades the view toward target over the time (0: at once).
    void SetFade(float target, uint32_t milliseconds);
    // Dropped while the previous voice still plays; flag 0x10000 also drives lip sync.
    void PlayVoice(const char16_t* soundFile, uint32_t flags);
    // The view keeps its own handle of the sound.
    void SetLipSyncSound(HHandle sound);
    void StopLipSync();
    // Partial sequences of the view's model for cut-scenes.
    void StartDeformer(uint32_t sequenceId, bool once);
    void StopDeformer(uint32_t sequenceId);
    void SetDeformerWeight(uint32_t sequenceId, float weight);
    // The bar's vertices from its fill and highlight.
    static void FillStatusBar(StatusBar* bar);
    // flags: the view flags 0x190 (highlighted, selected, marked).
    static void RenderStatusBar(StatusBar* bar, const Coord3f& position, uint32_t flags,
                                TArray<HGrModel>* list);

    StatusBar m_statusBar = {nullptr, nullptr, nullptr, 1, 0};
    HHandle m_shadow = nullptr;       // HShadow
    HHandle m_voiceSound = nullptr;   // HSound
    HHandle m_lipSyncSound = nullptr; // HSound
    // The main-hand weapon's model (one reference for the caller; null when none).
    HModel WeaponModel();
    // The focus character's shadow is made with priority: a change of focus closes the
    // shadow, and the next drawing makes it again with the priority it then has.
    void OnFocusChanged();
    // ----- Queued actions and effects
    // Appended to the queues (and the global action list); the caller fills the payload.
    ActionChar* AddAction(uint32_t code);
    EffectChar* AddEffect(uint32_t code);
    void ProcessEffect(EffectChar* effect);
    // Plays the free effects at the head of the queue.
    void ProcessEffects();
    void ReleaseEffect(EffectChar* effect);
    // Plays every queued effect, then flushes the actions.
    void FlushSequences() override;
    // kind: 2 a gain; bit 0 of the damage flags otherwise.
    void ShowDamage(AgentId source, float amount, float applied, uint32_t value, uint32_t kind);
    // Frees the view's actions and effects without playing them (its destruction).
    void FreeActionsAndEffects();
    // Runs the procedure once every action created before it has been released (at once
    // when none is alive).
    static void QueueCallback(void (*proc)());
    // The oldest action waits too long (the manager then flushes every view).
    static bool ActionsCongested();

    TList<ActionChar> m_actionQueue{LinkOffset<ActionChar>(&ActionChar::queueLink)};
    TList<ActionChar> m_actionSidelineQueue{LinkOffset<ActionChar>(&ActionChar::queueLink)};
    TList<EffectChar> m_effectQueue{LinkOffset<EffectChar>(&EffectChar::queueLink)};
    // Destroyed before the queues: frees what is left in them.
    struct CQueueGuard {
        CChar* owner;
        ~CQueueGuard() { owner->FreeActionsAndEffects(); }
    } m_queueGuard{this};

public:
    // After a stance change from oldStance: animation 2 or 3 gives way to the base
    // animation resolved in the new stance.
    void RestartBaseAnimation(uint32_t oldStance);
    // Back to the stance's animation (the dead pose while shown dead).
    void ResetStance();
};

} // namespace IAgentView

// ----- Module life
void AvCharInitialize();
void AvCharShutdown();
// The character view that receives what agents without a view are sent.
IAgentView::CChar* AvCharGetNull();
IAgentView::CChar* AvCharFind(AgentId agent);

// ----- Character data records
IAgentView::CCharData* AvCharDataFind(AgentId agent);
IAgentView::CCharData* AvCharDataGet(AgentId agent); // created on demand
void AvCharResetData(AgentId agent);
// Frees every record (at shut-down).
void AvCharDataFree();
// Every frame: the rates of every record and of the visible stats of every view.
void AvCharUpdateData(float seconds);
// The manager's congestion check: whether the oldest queued action waits too long, and
// the flush it then makes (logged; the null character and every character view).
bool AvCharActionsCongested();
void AvCharFlushCongested();

// ----- Data operations: on the view when the agent has one, else on its record.
void AvCharSetGuild(AgentId agent, uint32_t guild);
void AvCharSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary);
void AvCharSetLevel(AgentId agent, uint32_t level);
void AvCharLevelUp(AgentId agent, uint32_t level);
void AvCharSetTeamColor(AgentId agent, uint32_t teamColor);
void AvCharSetPoseIndex(AgentId agent, uint32_t poseIndex);
// notify: without a view, tell the UI.
void AvCharDataSetStatus(AgentId agent, uint32_t flags, bool notify);
void AvCharDataChangeStatus(AgentId agent, uint32_t flags, bool notify);
void AvCharChangeHealth(AgentId agent, AgentId source, float amount, uint32_t value,
                        uint32_t flags);
void AvCharChangeStat(AgentId agent, AgentId source, uint32_t stat, float amount, uint32_t value,
                      uint32_t flags);
void AvCharSetStatCap(AgentId agent, uint32_t stat, float cap, float capRate);
void AvCharSetStatValue(AgentId agent, uint32_t stat, float value);
void AvCharSetStatMaximum(AgentId agent, uint32_t stat, uint32_t maximum);
void AvCharSetStatValueRate(AgentId agent, uint32_t stat, float rate);
void AvCharChangeEnergy(AgentId agent, uint32_t stat, float amount);

// ----- Queries
uint32_t AvCharGetLevel(AgentId agent);
void AvCharGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary);
uint32_t AvCharGetStatus(AgentId agent);
bool AvCharHasData(AgentId agent);
uint32_t AvCharGetAllegiance(AgentId agent);
uint32_t AvCharGetPlayerId(AgentId agent);
uint32_t AvCharGetStatusValue(AgentId agent);
uint32_t AvCharGetTeamColor(AgentId agent);

struct AvCharStatBar {
    float fraction;
    uint32_t maximum;
    float valueRate;
    float cap;
    uint32_t status;
};
// From the view's visible copy when the agent has one, else from its record.
void AvCharGetStatBar(AgentId agent, uint32_t stat, AvCharStatBar* bar);

// The activation time given for the next skill activation (+infinity: none); taking it
// resets it.
float AvCharTakeActivationOverride();

// ----- Animation control
// Animation state bits (m_animFlags).
enum : uint32_t {
    AV_CHAR_ANIM_CASTING = 0x1,
    AV_CHAR_ANIM_EMOTE = 0x2,
    AV_CHAR_ANIM_CONTINUE = 0x4,
    AV_CHAR_ANIM_MOVING = 0x8,
    AV_CHAR_ANIM_KNOCKED_DOWN = 0x10,
    AV_CHAR_ANIM_ATTACK_CYCLE = 0x20,
    AV_CHAR_ANIM_BUSY = 0x400,
};

// Trigger codes of the character views.
enum : uint32_t {
    AV_CHAR_TRIGGER_LEAVE_COMBAT = 1,
    AV_CHAR_TRIGGER_HAND_OBJECT = 2,
    AV_CHAR_TRIGGER_ANIM_END = 3,
    AV_CHAR_TRIGGER_ATTACK_START = 4,
    AV_CHAR_TRIGGER_CAST_START = 5,
    AV_CHAR_TRIGGER_RELEASE = 6,
    AV_CHAR_TRIGGER_ATTACK_END = 7,
    AV_CHAR_TRIGGER_HIT = 8,
    AV_CHAR_TRIGGER_IDLE_VARIATION = 9,
    AV_CHAR_TRIGGER_FOOTSTEP = 10,
    AV_CHAR_TRIGGER_HIT_FLASH_END = 13,
    AV_CHAR_TRIGGER_APPLY_EFFECTS = 14,
    AV_CHAR_TRIGGER_PICK_UP = 15,
    AV_CHAR_TRIGGER_PICK_UP_END = 16,
    AV_CHAR_TRIGGER_SWING_SOUND = 18,
    AV_CHAR_TRIGGER_KNOCK_DOWN_END = 19,
    AV_CHAR_TRIGGER_FREE_DETACHED = 21,
    AV_CHAR_TRIGGER_CODES = 22,
};
// No sequence event positions the trigger.
constexpr uint32_t AV_CHAR_TRIGGER_NO_EVENT = 22;

struct CharTriggerInfo {
    uint32_t animFlags; // set while a trigger of the code is pending
    uint32_t fire;      // 1: fires when flushed, 0: cancelled
    uint32_t eventId;   // the sequence event that positions it
};
extern const CharTriggerInfo s_charTriggerInfo[AV_CHAR_TRIGGER_CODES];
// Fires or cancels, by the table above, each trigger in the list when the flush starts;
// those added meanwhile wait, and one ended by an earlier one is skipped.
void AvCharFlushTriggerList(TList<IAgentView::CTrigger>* list);

// What the animation control reads of a skill (installed by the character client; the
// default answers from the skill table, without animation keys, models or streak).
struct AvCharSkillInfo {
    float activation;
    uint32_t type;
    uint32_t flags;
    uint32_t animKeys[2];   // CHAR_ANIM_KEY_NONE: none
    uint32_t modelFiles[4]; // 0: none
    uint32_t effectId;
    uint32_t streak;
};
using AvCharSkillProc = bool (*)(uint32_t skill, AvCharSkillInfo* out);
// Null puts the default back.
void AvCharSetSkillProc(AvCharSkillProc proc);
bool AvCharGetSkillInfo(uint32_t skill, AvCharSkillInfo* out);
// Starts a weapon streak of the class on a model for the time (the default:
// `AvCharStartWeaponStreak`); null puts the default back.
using AvCharStreakProc = void (*)(uint32_t streakClass, HModel model, float seconds);
void AvCharSetStreakProc(AvCharStreakProc proc);
// A streak living on the streak list alone; a class or time out of the streaks' bounds is
// logged and refused.
void AvCharStartWeaponStreak(uint32_t streakClass, HModel model, float seconds);
// The UI message of a skill's timing {agent, word, first time, second time}.
constexpr uint32_t AV_UI_MSG_CHAR_SKILL_TIMING = 0x10000027;
struct AvCharSkillTimingMsg {
    AgentId agent;
    uint32_t word;
    float time[2];
};
// While the animation report is on (AvSetAnimReport): the view's animation record, and
// the end of an agent's record.
void AvCharReportAnimation(const IAgentView::CChar* view);
void AvCharReportAnimationEnd(AgentId agent);
constexpr uint32_t AV_UI_MSG_CHAR_DEATH_DONE = 0x1000008B;
constexpr uint32_t AV_UI_MSG_CHAR_RESURRECTED = 0x1000008C;
// The model file of an effect: its alternate file in alternate-content regions when it
// has one (0: none).
uint32_t AvCharEffectFile(uint32_t effectId);
// ----- Queued actions and effects (module state)
// The composite call of action 15 (reload the agent's geometry); installed with the
// composites.
using AvCharGeometryProc = void (*)(HHandle composite, AgentId agent);
void AvCharSetGeometryProc(AvCharGeometryProc proc);
AvCharGeometryProc AvCharGetGeometryProc();
// Actions alive in the global list (callback records included).
uint32_t AvCharGlobalActionCount();
// Forgets the binding source, the critical mark and the activation override.
void AvCharActionReset();
// Queues the effect of a data operation on the agent's view (played at once when nothing
// waits before it).
void AvCharQueueDataEffect(AgentId agent, const AvCharDataEffect& effect);
// The item the character client reports in an equipment slot of the agent (0: none);
// installed by the character client, whose library sits above the agent views.
using AvCharEquipItemProc = uint32_t (*)(AgentId agent, uint32_t slot);
void AvCharSetEquipItemProc(AvCharEquipItemProc proc);
AvCharEquipItemProc AvCharGetEquipItemProc();
// Projectile hits of agents without a character view (the gadgets): a code-12 action
// {key, streak} on the null character, which becomes the binding source so that the
// damage effects that follow wait for it; applying plays those effects and releases it.
void AvCharNullAddProjectileHit(uint32_t key, uint32_t streak);
void AvCharNullApplyProjectileHit(uint32_t key);
// What the installed call reports in the slot (0: none, or nothing installed).
uint32_t AvCharGetEquipItem(AgentId agent, uint32_t slot);
// The dancer ghosts of emotes, one per character: added with the character's dancer flag;
// removing destroys the ghost and clears the flag.
struct AvGhost;
void AvCharAddDancer(IAgentView::CChar* view, AvGhost* ghost);
void AvCharRemoveDancer(IAgentView::CChar* view);
uint32_t AvCharDancerCount();

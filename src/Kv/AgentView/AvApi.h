// The agent views' entry for the game view (per frame: update, render, pick, camera), for
// the map load (initialise, shut down), for the cut-scene and loading brackets, and for
// the game client modules that create views and forward what happens to their agents.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"

#include <cstdint>

struct AvCharStatBar;
namespace IAgentView {
class CChar;
}

// The game view's pick: every allegiance, gadgets, ground items, no dead characters of
// allegiance 3, dead characters biased.
constexpr uint32_t AV_PICK_MASK = 0x040026DB;

// UI messages.
enum : uint32_t {
    AV_UI_MSG_CHAR_CREATED = 0x10000007,
    AV_UI_MSG_CHAR_REMOVED = 0x10000008,
    AV_UI_MSG_FOCUS_AGENT = 0x10000022,
    AV_UI_MSG_FOCUS_MARKER = 0x1000006F,
    AV_UI_MSG_CHAR_STATUS_VALUE = 0x1000000A,
};
// A skill hit the player's character: {points lost, skill id}.
constexpr uint32_t UI_MSG_SKILL_HIT = 0x1000000B;
// An agent's current animation (AvAnimRecordMsg), and {agent id} when its record ends.
constexpr uint32_t UI_MSG_ANIM_RECORD = 0x10000015;
constexpr uint32_t UI_MSG_ANIM_RECORD_END = 0x10000016;
struct AvAnimRecordMsg {
    uint32_t agent;
    const char16_t* name; // coded texts
    const char16_t* sequence;
    const char16_t* animation;
};
// The character views report their animations (for the developers' animation monitor)
// only while this is on; off at start.
void AvSetAnimReport(bool on);
struct AvFocusMarkerMsg {
    uint32_t marker;
    uint32_t words[4]; // the marker's position words and the two after them
};

// ----- Per frame and life cycle
// Nothing at all when the elapsed time is exactly 0.
void AvUpdate(float seconds);
// Queues this frame's models; the agents' own are list[*first .. *first + *count).
void AvRender(float time, TArray<HGrModel>* list, uint32_t* first, uint32_t* count);
// x, y in -1..1 screen coordinates; 0 when nothing is picked.
AgentId AvPick(uint32_t mask, float x, float y);
void AvSetCamera(const Coord3f& eye, const Coord3f& lookAt);
void AvInitialize();
void AvShutdown();
// Bracket cut-scenes.
void AvSuspend();
void AvResume();
bool AvIsSuspended();
// Nested: the first hide hides every view, the matching show shows them again.
void AvHideAgents();
void AvShowAgents();
bool AvValidate(AgentId agent);
void AvLogSaved();
// Pref 0, the only one, is the shadow detail.
constexpr uint32_t AV_PREF_SHADOW_DETAIL = 0;
uint32_t AvGetPref(uint32_t pref);
void AvSetPref(uint32_t pref, uint32_t value);
// The skill floating text's style: 1 while the option is 0, else 2.
void AvSetSkillTextOption(uint32_t option);
uint32_t AvGetSkillTextStyle();

// ----- Views
// classWord: 0x20000000 + n for a class of non-player characters, 0x30000000 + player id
// for a player's character; allegiance: the character client's code (1..6).
void AvCreateChar(AgentId agent, uint32_t classWord, uint32_t allegiance);
void AvCreatePlayerChar(AgentId agent, uint32_t classWord, uint32_t allegiance, uint32_t playerId);
// Removes the character view when there is one; always broadcasts its removal.
void AvRemoveChar(AgentId agent);
void AvResetCharData(AgentId agent);

// ----- Queries (the asserting ones need a view)
void AvGetPosition(AgentId agent, Coord3f* position);
float AvGetHeight(AgentId agent);
void AvGetFacing(AgentId agent, Coord2f* facing);
void AvGetVelocity(AgentId agent, Coord3f* velocity);
// The focus agent when it has a view, else 0.
AgentId AvGetFocusAgent();
uint32_t AvGetFocusMarker();
bool AvMatchFilter(AgentId agent, uint32_t mask);
void AvEnumAgents(uint32_t mask, TArray<AgentId>* ids);
// Views in the partition cells covering the rectangle (a cell's worth beyond it).
void AvEnumAgentsInRect(const Rect2f& rect, uint32_t mask, TArray<AgentId>* ids);

// ----- Targets and focus
AgentId AvGetTarget(); // the manual target, else the automatic one
AgentId AvGetManualTarget();
AgentId AvGetAutoTarget();
AgentId AvGetHighlight();
void AvSetTarget(AgentId agent); // the automatic target stays
void AvSetAutoTarget(AgentId agent);
AgentId AvTargetNearest(uint32_t mask);
AgentId AvTargetNext(uint32_t mask);
AgentId AvTargetPrevious(uint32_t mask);
AgentId AvTargetRight(uint32_t mask);
AgentId AvTargetLeft(uint32_t mask);
void AvTargetClear();
// Scored (1) and nearest (2) automatic targeting; a change between zero and non-zero
// chooses again.
void AvSetSelectOption1(uint32_t value);
void AvSetSelectOption2(uint32_t value);
// Option 1 as bit 0, option 2 as bit 1.
uint32_t AvGetSelectOptions();
// Replaces the ground target cursor by a ghost of the model at the point (none while the
// views are hidden).
void AvShowTargetCursor(HModel model, const Coord3f& point);
// ownPlayerAgent: the agent is the own player's (the caller asks the character client).
void AvSetFocusAgent(AgentId agent, bool ownPlayerAgent);
// words: the marker's two position words (x, y as floats) and the two after them.
void AvSetFocusMarker(uint32_t marker, const uint32_t words[4]);
void AvSetBaseOpacity(AgentId agent, uint32_t opacity);

// ----- Character queries (the asserting ones need the character view)
uint32_t AvGetAllegiance(AgentId agent); // AV_CHAR_ALLEGIANCE_NONE without a character view
uint32_t AvGetCharColor(AgentId agent, bool light);
// The health (stat 1) and energy (stat 0) bars: a dead character's read fraction 0 and
// rate 0, and cap 1.0 through its view.
using AvStatus = AvCharStatBar;
void AvGetStatus(AgentId agent, AvStatus* status);
void AvGetEnergyStatus(AgentId agent, AvStatus* status);
uint32_t AvGetPlayerId(AgentId agent);
bool AvIsPlayer(AgentId agent);
bool AvIsCharacter(AgentId agent);
void AvGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary);
uint32_t AvGetCharFlags(AgentId agent);
uint32_t AvGetCharStatusValue(AgentId agent);
uint32_t AvGetCharTeamColor(AgentId agent);
uint32_t AvGetCharLevel(AgentId agent); // AV_CHAR_LEVEL_NONE when unknown
// The value a character's own items are described for (the item texts' restriction):
// its level, 0 while unknown.
uint32_t AvGetOwnerValue(AgentId agent);
bool AvIsHenchman(AgentId agent);
// The character view for the character client, null without one.
IAgentView::CChar* AvCharGetView(AgentId agent);

// ----- Character forwarders. On the view when the agent has one, else on its data record
// (the UI hears of level, professions and status changes either way).
void AvCharSetGuild(AgentId agent, uint32_t guild);
void AvCharSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary);
void AvCharSetLevel(AgentId agent, uint32_t level);
void AvCharLevelUp(AgentId agent, uint32_t level);
void AvCharSetTeamColor(AgentId agent, uint32_t teamColor);
void AvCharSetPoseIndex(AgentId agent, uint32_t poseIndex);
void AvCharChangeHealth(AgentId agent, AgentId source, float amount, uint32_t value,
                        uint32_t flags);
void AvCharChangeStat(AgentId agent, AgentId source, uint32_t stat, float amount, uint32_t value,
                      uint32_t flags);
void AvCharSetStatCap(AgentId agent, uint32_t stat, float cap, float capRate);
void AvCharSetStatValue(AgentId agent, uint32_t stat, float value);
void AvCharChangeEnergy(AgentId agent, uint32_t stat, float amount);
void AvCharSetStatus(AgentId agent, uint32_t flags);    // the dead flag zeroes the stats
void AvCharChangeStatus(AgentId agent, uint32_t flags); // ...only when newly set
void AvCharSetStatMax(AgentId agent, uint32_t stat, uint32_t maximum);
void AvCharSetStatRate(AgentId agent, uint32_t stat, float rate);
// Writes the guild even when unchanged (nothing without a view).
void AvCharForceGuild(AgentId agent, uint32_t guild);
// The status value: non-zero sets it, zero clears it; the UI hears either.
void AvCharEffect3(AgentId agent, uint32_t value);
// Floating texts of the own character's gains: of stat 0, and of another stat by its kind.
void AvCharEffect4(AgentId agent, uint32_t amount);
void AvCharEffect5(AgentId agent, uint32_t kind, uint32_t amount);
// The allegiance changed.
void AvCharEffect8(AgentId agent, uint32_t allegiance);
// Runs the procedure after every queued character record; at once while none is queued.
using AvQueueProc = void (*)();
void AvCharRunAfterQueue(AvQueueProc proc);
// Appearance (nothing without a view): glow row, cape shown, the status mark of a row (or
// none), and a copy of the character's model for the UI (both null without a view; the
// caller owns both).
void AvCharSetGlow(AgentId agent, uint32_t index);
void AvCharSetCapeShown(AgentId agent, uint32_t shown);
void AvCharShowStatusModel(AgentId agent, uint32_t index);
void AvCharHideStatusModel(AgentId agent);
void AvCharCreateDollModels(AgentId agent, HModel* model, HHandle* composite);

// ----- What the modules above the agent views install
// The composite module's completion of pending composites, run first in every render
// pass (null: none).
using AvCompositeUpdateProc = void (*)();
void AvSetCompositeUpdate(AvCompositeUpdateProc proc);

// ----- Ground items
// Any earlier view of the agent is replaced (logged).
void AvCreateItem(AgentId agent, uint32_t item);
// The item is carried by the agent (a character or gadget view): it shows up at the
// holder's drop moment. Nothing when the agent has no view.
void AvItemLinkAgent(AgentId item, AgentId agent);
void AvItemSetOwner(AgentId item, AgentId owner);
uint32_t AvItemGetItemId(AgentId item);
void AvItemReload(AgentId item);
void AvRemoveItem(AgentId item);
void AvItemPickUp(AgentId item, AgentId picker);
// An item's effect on the view of an agent: the effect (an effect id) shown on a character
// or gadget view; nothing for other agents.
void AvAgentItemEffect(uint32_t value, AgentId agent);

// Test hook: forgets the suspension.
void AvTestReset();

// ----- Gadgets (the gadget client). gadgetIndex: the gadget's record in its table.
void AvCreateGadget(AgentId agent, uint32_t gadgetIndex);
void AvRemoveGadget(AgentId agent);
// The open sequence, or back to the idle one; both assert the view.
void AvGadgetSetActive(AgentId agent, uint32_t flags);
void AvGadgetSetInactive(AgentId agent, uint32_t flags);
// Word 1 of the gadget's record (asserts the view).
uint32_t AvGadgetGetKind(AgentId agent);
// A projectile to launch at the next launch moment, and its hit; nothing without a view.
void AvGadgetAction11(AgentId agent, const AgentPoint& target, float flightTime, uint32_t effectId,
                      uint32_t key);
void AvGadgetAction12(AgentId agent, uint32_t key, uint32_t streak);
void AvGadgetLaunch(AgentId agent);
// A team colour id (0: the model's own colours), a team token, the filters' exclusion.
void AvGadgetSetTexture(AgentId agent, uint32_t teamColorId);
void AvGadgetSetTeamColor(AgentId agent, uint32_t teamToken);
void AvGadgetSetExcluded(AgentId agent, bool excluded);
// ----- Character actions and effects: each queues one record on the agent's character view
// (nothing without one, unless stated). Actions 0, 1, 11, 12, 17, 18 and 22 become the
// source that the effects created after them bind to.
void AvCharAction0(AgentId agent);
void AvCharAction1(AgentId agent);
void AvCharAction2(AgentId agent);
// Attack / skill attack of the victim; they carry and clear the one-shot mark.
void AvCharAction3(AgentId agent, AgentId victim, uint32_t value);
void AvCharAction21(AgentId agent, AgentId victim, uint32_t skill);
void AvCharMarkNextAction();
// Emote {sequence, flags byte, alternative} from (sequence, alternative, flags).
void AvCharAction5(AgentId agent, uint32_t sequence, uint32_t alternative, uint32_t flags);
void AvCharAction6(AgentId agent, uint32_t value, uint32_t ghost);
void AvCharAction7(AgentId agent, uint32_t sequence, uint32_t strength);
void AvCharAction8(AgentId agent, uint32_t sequence, uint32_t ghost);
void AvCharAction9(AgentId agent, uint32_t slot, uint32_t item); // asserts the view
// A projectile under a key toward a point of a plane, flying for the seconds given.
void AvCharAction11(AgentId agent, const Coord2f& target, uint32_t plane, uint32_t key,
                    float flight, uint32_t effectId);
void AvCharAction12(AgentId agent, uint32_t key, uint32_t streak);
void AvCharAction13(AgentId agent, uint32_t value);
void AvCharAction15(AgentId agent);
void AvCharAction17(AgentId agent);
void AvCharAction18(AgentId agent);
void AvCharAction19(AgentId agent);
void AvCharAction22(AgentId agent);
void AvCharAction23(AgentId agent);
void AvCharAction24(AgentId agent, float activationTime);
void AvCharAction25(AgentId agent, uint32_t target, uint32_t skill);
void AvCharAction27(AgentId agent, uint32_t slot); // asserts the view
void AvCharEffect0(AgentId agent, uint32_t aura, uint32_t on);
void AvCharEffect1(AgentId agent);
void AvCharEffect7(AgentId agent, AgentId source, uint32_t value);
void AvCharEffect9(AgentId agent, AgentId source, uint32_t effectId);
void AvCharEffect13(AgentId agent, uint32_t a, uint32_t value);
void AvCharEffect19(AgentId agent, float time);
// A ground effect on the world's character (lifetime in seconds, at most 255).
void AvCharWorldEffect(uint32_t effectId, uint32_t lifetime, uint32_t teamColor,
                       const Coord2f& point, uint32_t plane);
// Removed: both hands are emptied (action 27); otherwise the character client's main- and
// off-hand items are equipped again (action 9 for each one it reports).
void AvCharSetWeapons(AgentId agent, bool removed);

// ----- Character appearance, voices and cut-scene animation (nothing without a view,
// except where the view is asserted)
void AvCharRefreshEquipment(AgentId agent);
// Shows the character as the class's monster composite, and back (both assert the view).
void AvCharSetModel(AgentId agent, uint32_t classWord);
void AvCharRestoreModel(AgentId agent);
void AvCharPlaySound(AgentId agent, const char16_t* soundFile, uint32_t flags);
// The view keeps its own handle of the sound.
void AvCharStartLipSync(AgentId agent, HHandle sound);
void AvCharStopLipSync(AgentId agent);
// Back to the stance's animation.
void AvCharResetStance(AgentId agent);
// Deformer sequences of the cut-scenes.
void AvCharPlaySequence(AgentId agent, uint32_t sequenceId, bool once);
void AvCharStopSequence(AgentId agent, uint32_t sequenceId);
void AvCharSetSequenceWeight(AgentId agent, uint32_t sequenceId, float weight);
// The animation speed base and modifier (asserts the view).
void AvCharSetSpeed(AgentId agent, float base, float modifier);
// Fades the view's opacity to the target (0..1) over the time (at once when 0).
uint32_t AvCharSetOpacityFade(AgentId agent, float target, uint32_t milliseconds);
// Plays the animation once from the offset (the cut-scenes'); always 0.
uint32_t AvCharAnimateOffset(AgentId agent, uint32_t animation, uint32_t offset);
// While party colouring is on, the view's party membership again (every character's).
constexpr uint32_t AV_CHAR_PARTY_MASK = 0xDB;
void AvCharUpdateParty(AgentId agent);
void AvCharUpdatePartyAll();

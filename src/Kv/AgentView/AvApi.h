// The agent views' entry for the game view (per frame: update, render, pick, camera), for
// the map load (initialise, shut down), for the cut-scene and loading brackets, and for
// the game client modules that create views and forward what happens to their agents.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"

#include <cstdint>

// The game view's pick: every allegiance, gadgets, ground items, no dead characters of
// allegiance 3, dead characters biased.
constexpr uint32_t AV_PICK_MASK = 0x040026DB;
constexpr uint32_t AV_ALLEGIANCE_NONE = 7;

// UI messages.
enum : uint32_t {
    AV_UI_MSG_CHAR_CREATED = 0x10000007,
    AV_UI_MSG_CHAR_REMOVED = 0x10000008,
    AV_UI_MSG_FOCUS_AGENT = 0x10000022,
    AV_UI_MSG_FOCUS_MARKER = 0x1000006F,
};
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
// Removes the character view when there is one; always broadcasts its removal.
void AvRemoveChar(AgentId agent);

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
// ownPlayerAgent: the agent is the own player's (the caller asks the character client).
void AvSetFocusAgent(AgentId agent, bool ownPlayerAgent);
// words: the marker's two position words (x, y as floats) and the two after them.
void AvSetFocusMarker(uint32_t marker, const uint32_t words[4]);
void AvSetBaseOpacity(AgentId agent, uint32_t opacity);

// ----- Character-view calls recorded until the character view exists
void AvCreateChar(AgentId agent);
void AvCreatePlayerChar(AgentId agent, uint32_t playerId);
void AvCharEffect8(AgentId agent, uint32_t allegiance);
void AvResetCharData(AgentId agent);
// Shows a gain of the own character: of stat 0, and of another stat by its kind.
void AvCharShowGain(AgentId agent, uint32_t delta);
void AvCharShowGainKind(AgentId agent, uint32_t kind, uint32_t delta);
// Runs the procedure once at the end of the next agent-view update (no character records
// are queued before the character view exists).
using AvUpdateProc = void (*)();
void AvRunAfterUpdate(AvUpdateProc proc);

// Test view of those calls: {op, agent, a, b}.
enum : uint32_t {
    AV_TEST_RESET_CHAR_DATA = 2,
    AV_TEST_SHOW_GAIN,
    AV_TEST_SHOW_GAIN_KIND,
    AV_TEST_CREATE_CHAR,
    AV_TEST_CREATE_PLAYER_CHAR, // a: player id
    AV_TEST_CHAR_EFFECT8,       // a: allegiance
};
struct AvTestCall {
    uint32_t op;
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
// Forgets the calls, the held callbacks, the targets and the suspension.
void AvTestReset();
uint32_t AvTestCallCount();
AvTestCall AvTestCallGet(uint32_t index);
// Runs the end-of-update callbacks held now (those they add wait for the next run).
void AvTestRunUpdateEnd();
uint32_t AvTestPendingUpdateProcs();

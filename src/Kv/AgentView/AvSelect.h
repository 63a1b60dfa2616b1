// The player's targets: the manual target, the automatic target the client chooses from
// what the player faces, and the highlighted agent under the mouse. Marks their views,
// tells the game server and the UI, and keeps them across hiding and re-created views.
// Also makes the selection rings and keeps the ground target cursor's record.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

#include <cstdint>

struct AvGhost;

constexpr uint32_t SELECT_ART = 3;
constexpr uint32_t AV_SELECT_TEX = 9089;
constexpr uint32_t AV_SELECT_TEX_DASHED = 9091;
constexpr uint32_t AV_SELECT_TEX_FLAGS = 0x20;
constexpr uint32_t AV_UI_MSG_TARGET_CHANGED = 0x10000020;
// Views the nearest automatic targeting considers, and its reach.
constexpr uint32_t AV_SELECT_NEAREST_MASK = 0x301FE80;
constexpr float AV_SELECT_NEAREST_RANGE_SQ = 40000.0f;
// Views the scored automatic targeting considers, and its reach.
constexpr uint32_t AV_SELECT_SCORED_MASK = 0x1F808;
constexpr float AV_SELECT_SCORED_RANGE_SQ = 1562500.0f;
constexpr float AV_SELECT_STICK_SECONDS = 0.2f;

// Payload of AV_UI_MSG_TARGET_CHANGED.
struct AvTargetChangedMsg {
    AgentId shown; // the manual target, else the automatic one
    uint32_t shownChanged;
    AgentId autoTarget;
    uint32_t autoChanged;
    AgentId manualTarget;
    uint32_t manualChanged;
};

// Tells the game server the shown target and the marked agent (the character client's).
using AvSelectSendProc = void (*)(AgentId shown, AgentId marked);

void AvSelectInitialize();
void AvSelectShutdown();
void AvSelectSetSendProc(AvSelectSendProc proc);
AvSelectSendProc AvSelectGetSendProc();
// A ring of the style (0 dashed, 1 double, 2 plain), the caller's to close.
HMapOverlay AvSelectCreateRing(float radius, uint32_t style);
void AvSelectUpdate(float elapsed);
void AvSelectSetTargets(AgentId manual, AgentId automatic);
void AvSelectSetManualTarget(AgentId agent);
void AvSelectSetHighlight(AgentId agent);
// The agent's view is being removed; remember: bring it back as the manual target when a
// view of it comes back.
void AvSelectForget(AgentId agent, bool remember);
void AvSelectOnViewCreated(AgentId agent);
// The agent's view was rebuilt: its marks again.
void AvSelectRefreshAgent(AgentId agent);
// hide: all views are being hidden (true) or shown again (false).
void AvSelectSuspend(bool hide);
// Options (scored, nearest automatic targeting); each change chooses again.
void AvSelectSetOption1(bool on);
void AvSelectSetOption2(bool on);
// Party colouring: while on, the characters' party membership may be re-evaluated.
void AvSelectSetPartyColoring(bool on);
bool AvSelectPartyColoring();

AgentId AvSelectGetManualTarget();
AgentId AvSelectGetAutoTarget();
AgentId AvSelectGetHighlight();
// The scored choice among the enemies around the focus point (0: none).
AgentId AvSelectScoredChoice(float* score);

// The ground target cursor: set by the one who shows it; cleared by its destroy callback.
void AvSelectSetTargetCursor(AvGhost* ghost);
AvGhost* AvSelectGetTargetCursor();
void AvSelectOnTargetCursorDestroyed(AvGhost* ghost);

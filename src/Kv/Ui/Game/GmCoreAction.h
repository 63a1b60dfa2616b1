// Core actions: what the player can do about a target agent. Six world actions (attack,
// approach or talk, and four more that the character client sends or the game UI opens)
// enter the menu as core actions 24..29; core action 3 calls the target out to the party.
// The game view runs the default action of an agent the player acts on in the world.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CORE_ACTIONS = 31;
constexpr uint32_t CORE_ACTION_CALL = 3;
constexpr uint32_t CORE_ACTION_WORLD_FIRST = 24;
constexpr uint32_t CORE_ACTION_WORLD_TERM = 30;
constexpr uint32_t CORE_ACTION_NONE = 31; // the empty menu's single, disabled entry
constexpr uint32_t WORLD_ACTIONS = 6;
constexpr uint32_t WORLD_ACTION_NONE = 6;

// Label texts.
constexpr uint32_t CORE_ACTION_TEXT_CALL = 38888;
constexpr uint32_t CORE_ACTION_TEXT_NONE = 38889;

// The UI message of world action 4, with the agent id.
constexpr uint32_t UI_MSG_CORE_ACTION_TRADE = 0x100001A0;

// Whether the player's equipped weapon lets world action 0 (attack) lead: false while
// carrying a bundle or with nothing in equipment slot 0.
bool GmCoreActionWeaponFlag();
// The default world action for a valid agent; WORLD_ACTION_NONE when there is none.
uint32_t GmCoreActionForAgent(AgentId agent);
// The core actions offered about the target, default first, the call last; empty while
// observing or for an invalid target.
void GmCoreActionBuildList(AgentId target, TArray<uint32_t>* actions);
// Runs world action `action` (< WORLD_ACTIONS) on a valid agent; the call key adds the
// call, except for a double click.
void GmCoreActionRun(uint32_t action, AgentId agent, bool doubleClick);
// A menu entry's core action (3 or 24..29) on the target.
void GmCoreActionExecute(uint32_t coreAction, AgentId agent);
// The label text id of a core action about the agent.
uint32_t GmCoreActionGetLabel(uint32_t coreAction, AgentId agent);

// The target's action menu: child 0 is a drop menu whose list is filled with the
// target's actions when it opens (one disabled entry CORE_ACTION_NONE when there are
// none); a chosen entry runs. Class messages below; a change of target refills it.
constexpr uint32_t CORE_ACTION_NAME_CHARS = 20;
enum : uint32_t {
    GM_CORE_ACTION_MSG_SET_AGENT = FRAME_MSG_EX, // the agent id as a word (0: none)
    GM_CORE_ACTION_MSG_SET_NAME,                 // a decoded name (at most 19 characters)
    GM_CORE_ACTION_MSG_SET_ID_A,                 // further ids as words
    GM_CORE_ACTION_MSG_SET_ID_B,
};
constexpr uint32_t GM_CORE_ACTION_MENU_STYLE = 0x80;
int GmCoreActionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

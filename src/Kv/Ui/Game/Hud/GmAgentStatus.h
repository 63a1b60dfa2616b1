// The agent status widget: one agent's health and energy bars, its portrait, its state
// dot and, for a party member, a party icon; the HUD's own bars, the target frame and the
// party windows each make one with their own style bits. Game thread only.
#pragma once

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t AGENT_STATUS_STYLE_CORE_ACTION = 0x4000;
constexpr uint32_t AGENT_STATUS_STYLE_NO_DOT = 0x1000;
constexpr uint32_t AGENT_STATUS_STYLE_PROPORTIONAL = 0x2000;
constexpr uint32_t AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000;
constexpr uint32_t AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000;
constexpr uint32_t AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000;
constexpr uint32_t AGENT_STATUS_STYLE_TRACK_GONE = 0x40000;
constexpr uint32_t AGENT_STATUS_STYLE_NUMBERS = 0x80000;
constexpr uint32_t AGENT_STATUS_STYLE_VIEW_COLOR = 0x100000;
constexpr uint32_t AGENT_STATUS_STYLE_ALT_SKIN = 0x200000;
constexpr uint32_t AGENT_STATUS_STYLE_ANY_AGENT = 0x400000;

enum : int32_t {
    GM_AGENT_STATUS_CHILD_ACTION = 0,
    GM_AGENT_STATUS_CHILD_ICON = 1,
    GM_AGENT_STATUS_CHILD_PORTRAIT = 2,
    GM_AGENT_STATUS_CHILD_HEALTH = 3,
    GM_AGENT_STATUS_CHILD_ENERGY = 4,
    GM_AGENT_STATUS_CHILD_DOT = 5,
};

enum : uint32_t {
    GM_AGENT_STATUS_MSG_SET_AGENT = 71,  // the agent id as a word
    GM_AGENT_STATUS_MSG_ENABLE = 72,     // 1 enabled, 0 disabled
    GM_AGENT_STATUS_MSG_SET_PLAYER = 73, // the player id as a word
    GM_AGENT_STATUS_MSG_SELECT = 74,     // the agent id, or 0
    GM_AGENT_STATUS_MSG_PORTRAIT_A = 75, // forwarded to the portrait as 76
    GM_AGENT_STATUS_MSG_PORTRAIT_B = 76, // forwarded to the portrait as 77
};

// The state flags.
constexpr uint32_t GM_AGENT_STATUS_DEAD = 0x1;
constexpr uint32_t GM_AGENT_STATUS_DISABLED = 0x2;
constexpr uint32_t GM_AGENT_STATUS_HOVERED = 0x4;
constexpr uint32_t GM_AGENT_STATUS_GONE = 0x8;
constexpr uint32_t GM_AGENT_STATUS_SELECTED = 0x10;

// The status record's flags.
constexpr uint32_t GM_AGENT_STATUS_REC_DEAD = 0x10;
constexpr uint32_t GM_AGENT_STATUS_REC_REDUCED = 0x20;

// The agent views' broadcasts the widget follows.
constexpr uint32_t UI_MSG_AGENT_STATE = 0x10000009; // GmAgentStateMsg
struct GmAgentStateMsg {
    AgentId agent;
    uint32_t state; // its low byte
    uint32_t changed;
};
constexpr uint32_t UI_MSG_TARGET_CHANGED = 0x10000020; // words; the fifth is the manual target

constexpr uint32_t GM_AGENT_STATUS_BAR_MAX = 2048;
constexpr uint32_t GM_AGENT_STATUS_COLOR_NONE = 9; // a skin index: none
constexpr uint32_t GM_AGENT_STATUS_KIND_NONE = 8;  // a colour id: none
constexpr uint32_t GM_AGENT_STATUS_TEXT_NUMBER = 4;
constexpr uint32_t GM_AGENT_STATUS_AGENT_CHARACTER = 0xDB;
constexpr float GM_AGENT_STATUS_ENERGY_HEIGHT = 12.0f;
// The party icon's art: four 32 x 32 images side by side; the icon shows the second.
constexpr uint32_t GM_AGENT_STATUS_ICON_ART = 301080;
constexpr uint32_t GM_AGENT_STATUS_ICON_IMAGE = 1;

// What one bar is sent: value and marker out of 2048, the number shown (or none), pips,
// the colour id (kind) and skin (colour index).
struct GmAgentStatusBar {
    uint32_t value;
    uint32_t marker;
    bool hasNumber;
    uint32_t number;
    int32_t pips;
    uint32_t kind;
    uint32_t color;
};
// The bar of a status record. scale <= 0: none. Fractions outside 0..1 are clamped.
GmAgentStatusBar GmAgentStatusBarCompute(const AvStatus& status, bool numbers, uint32_t color,
                                         uint32_t kind, float pipDivisor, uint32_t minimum,
                                         float scale);
// An empty bar of the colour index.
GmAgentStatusBar GmAgentStatusBarEmpty(uint32_t color);
// The portrait's tint for the state flags and style bits.
uint32_t GmAgentStatusPortraitColor(uint32_t flags, uint32_t styles);
// The health bar's colour index from the record's flags (without the view's colour).
uint32_t GmAgentStatusHealthColor(uint32_t recordFlags);
// The widget's desired size for an available size.
Coord2f GmAgentStatusMeasure(uint32_t styles, float availWidth, float availHeight);

int GmAgentStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The party icon a player's widget shows for another member of the own party.
int GmAgentStatusIconProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the widget asks the rest of the client; the product's come from the agent views,
// the mission, character and party clients and the chat. Null restores them.
struct GmAgentStatusCalls {
    uint32_t (*mapKind)();
    AgentId (*manualTarget)();
    bool (*validate)(AgentId agent);
    uint32_t (*agentType)(AgentId agent);
    uint32_t (*charFlags)(AgentId agent);
    void (*health)(AgentId agent, AvStatus* status);
    void (*energy)(AgentId agent, AvStatus* status);
    uint32_t (*barColor)(AgentId agent);
    bool (*callKeyDown)();
    void (*sendCall)(uint8_t kind, AgentId agent);
    AgentId (*playerAgent)(uint32_t player);
    uint32_t (*ownPartyId)();
    bool (*partyHasPlayer)(uint32_t party, uint32_t player);
    bool (*playerStateBit2)(uint32_t party, uint32_t player);
    AgentId (*controlledAgent)();
    bool (*observer)();
};
// The hook hears every word the widget sends its children (the bar's text as the number
// shown, ~0 for none).
using GmAgentStatusTestHook = void (*)(FrameId child, uint32_t msg, uintptr_t word);
void GmAgentStatusTestSetCalls(const GmAgentStatusCalls* calls, GmAgentStatusTestHook hook);

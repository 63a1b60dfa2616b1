// The head-up display's mission status panel: up to three entries (the redirect notice,
// the party-wait notice and the game clock), each a text with an optional clock and
// buttons, over a default child (the score box) that shows while neither notice does.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmMissionStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMissionStatusEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_STATUS_CHILD_DEFAULT = 0,
    GM_STATUS_CHILD_REDIRECT = 1,
    GM_STATUS_CHILD_PARTY_WAIT = 2,
    GM_STATUS_CHILD_CLOCK = 3,
    // An entry's children.
    GM_STATUS_ENTRY_BUTTON_FIRST = 0, // 0..2
    GM_STATUS_ENTRY_CLOCK = 3,
    GM_STATUS_ENTRY_TEXT = 4,
};

// Entry flags.
constexpr uint32_t GM_STATUS_FLAG_TINT = 0x1;
constexpr uint32_t GM_STATUS_FLAG_BUTTON0 = 0x2;
constexpr uint32_t GM_STATUS_FLAG_FLASH = 0x4;
constexpr uint32_t GM_STATUS_FLAG_BUTTON1 = 0x8;
constexpr uint32_t GM_STATUS_FLAG_TIP_SKIN = 0x10;
constexpr uint32_t GM_STATUS_FLAG_REDIRECT = 0x20;
constexpr uint32_t GM_STATUS_FLAG_BUTTON2 = 0x40;
constexpr uint32_t GM_STATUS_TIMER_NONE = 0;
constexpr uint32_t GM_STATUS_TIMER_COUNTDOWN = 1;
constexpr uint32_t GM_STATUS_TIMER_COUNT_UP = 2;
constexpr uint32_t GM_STATUS_TIMER_MISSION = 3;

// Class message 71 to an entry.
constexpr uint32_t GM_STATUS_ENTRY_MSG_REQUEST = 71;
struct GmMissionStatusRequest {
    uint32_t clockSeconds;
    uint32_t zero;
    uint32_t flags;
    const char16_t* text; // coded; null: none
    uint32_t timerType;
    uint32_t value; // echoed by the buttons
};
// Class message 71 to the panel: new entries fade in (the flag as the pointer's value).
constexpr uint32_t GM_STATUS_MSG_FADE_IN = 71;

enum : uint32_t {
    UI_MSG_STATUS_REDIRECT_TEXT = 0x1000012B,  // GmMissionStatusRedirectMsg
    UI_MSG_STATUS_REDIRECT_CLEAR = 0x1000012E, // {flag}
    UI_MSG_STATUS_BUTTON2_STATE = 0x10000188,  // {flag}: button 2 enabled when 0
    UI_MSG_STATUS_BUTTON2_QUERY = 0x10000186,  // result word: 0 enables button 2
    UI_MSG_STATUS_BUTTON0 = 0x100001A2,        // {value}
    UI_MSG_STATUS_BUTTON2 = 0x10000187,        // {value}
};
struct GmMissionStatusRedirectMsg {
    const char16_t* text; // coded; null or empty: remove the notice
    uint32_t unused;
    uint32_t seconds; // a countdown when not 0; read signed
    uint32_t flags;
};

constexpr uint32_t GM_STATUS_TEXT_BUTTON0 = 1210;
constexpr uint32_t GM_STATUS_TEXT_BUTTON1 = 24;
constexpr uint32_t GM_STATUS_TEXT_BUTTON2 = 63139;
constexpr uint32_t GM_STATUS_TEXT_REDIRECT = 59834;
constexpr uint32_t GM_STATUS_TEXT_UNKNOWN_PLAYER = 3;
constexpr float GM_STATUS_TICK = 0.25f;
constexpr uint32_t GM_STATUS_FLASH_SECONDS = 30;
constexpr uint32_t GM_STATUS_TINT_COLOR = 0x40FF0000;

// The party-wait entry's flags from the tournament banner's.
uint32_t GmMissionStatusWaitFlags(uint32_t flags);

// What the panel asks the rest of the client (null restores the product's).
struct GmMissionStatusCalls {
    uint32_t (*mapKind)();
    uint32_t (*missionType)();
    bool (*hasParty)();
    bool (*isLeader)();
    bool (*partyStarted)();
    // The own party's leader's name (coded), null without a leader or name.
    const char16_t* (*leaderName)(bool* hasLeader);
    uint32_t (*missionTimeMs)();
    void (*cancelWait)();
};
void GmMissionStatusTestSetCalls(const GmMissionStatusCalls* calls);
// Tests: an entry's flags as it shows them now (the flash bit follows the countdown).
uint32_t GmMissionStatusTestGetFlags(FrameId entry);

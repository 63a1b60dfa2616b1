// The head-up display's damage monitor: the skills that recently hit the player's
// character, one row per skill with its icon, its name and, after repeated hits, the
// count. Rows fade a few seconds after their last hit (not while the pointer is over their
// icon) and are reused for new skills; when the list is full the oldest row is taken
// over. Hears UI_MSG_SKILL_HIT. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmDmgMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A row; create parameter: the hit record {value, skill id}.
int GmDmgMonitorRowProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr int32_t GM_DMG_CHILD_LIST = 0;
enum : int32_t {
    GM_DMG_ROW_CHILD_ICON = 0,
    GM_DMG_ROW_CHILD_NAME = 1,
    GM_DMG_ROW_CHILD_COUNT = 2,
};
// The row's class messages.
enum : uint32_t {
    GM_DMG_ROW_MSG_RESET = 71,     // the count back to 1
    GM_DMG_ROW_MSG_GET_AGE = 72,   // result: float seconds since the last hit
    GM_DMG_ROW_MSG_GET_HIT = 73,   // result: uint32_t[2] {value, skill id}
    GM_DMG_ROW_MSG_COUNT_UP = 74,  // the count + 1
    GM_DMG_ROW_MSG_SET = 75,       // parameter: the hit record
};
constexpr float GM_DMG_FADE_AFTER = 4.75f;
constexpr float GM_DMG_FADE_SECONDS = 0.25f;
constexpr float GM_DMG_FREE_OPACITY = 0.05f;
constexpr float GM_DMG_ICON_SIDE = 32.0f;
constexpr float GM_DMG_COUNT_WIDTH = 25.0f;
constexpr float GM_DMG_NAME_MIN_WIDTH = 100.0f;
constexpr uint32_t GM_DMG_TEXT_COUNT = 55319;
constexpr uint32_t GM_DMG_CHAR_DEAD = 0x10;

// The row height for a text line height: h / 2 + 32.
float GmDmgMonitorRowHeight(float lineHeight);

// Test seam (never armed by the product): whether the player observes, the controlled
// agent's status flags.
struct GmDmgMonitorCalls {
    bool (*observing)();
    uint32_t (*statusFlags)();
};
void GmDmgMonitorTestSetCalls(const GmDmgMonitorCalls* calls);

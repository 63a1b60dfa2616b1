// A game master's developer keys that reach the map, the agent views and the camera, and
// the examine requests.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t GM_VIEW_MSG_EXAMINE = 0x10000191;
constexpr uint32_t GM_VIEW_MSG_EXAMINE_TOGGLE = 0x10000192;
constexpr uint32_t GM_VIEW_MSG_TARGET_CHANGED = 0x10000020;
constexpr uint32_t GM_VIEW_PATH_HIGHLIGHT = 0x60FF0000;
// "/.examine " and an agent id of up to ten digits, with its terminator.
constexpr uint32_t GM_VIEW_EXAMINE_CHARS = 21;

// The keys beyond the view's own switches (Ctrl+Shift already checked); true when handled.
bool GmViewOnDevKeyMore(FrameId view, uint32_t key);
// Every key of the view registered anew (fly camera, key map or player flags changed).
void GmViewRegisterHotkeysAgain(FrameId view);
// The spawn point last visited with Page Up / Page Down (kept for the program's life).
uint32_t GmViewDevGetMapPoint();
void GmViewDevTestSetMapPoint(uint32_t index);
// The server examines the current target; nothing without a target or for anyone but a
// game master.
void GmViewExamineTarget();
// Examine mode on or off (game master only), told in the chat.
void GmViewExamineToggle();

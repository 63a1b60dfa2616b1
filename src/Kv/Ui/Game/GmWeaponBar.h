// The weapon-set bar: the player's equipment sets as up to four overlapping square slots,
// the active one popped up on top; a click or a hotkey switches sets (one switch in
// flight at a time), a weapon dropped on the active slot is used on the character. The
// game view makes it its HUD child "WeaponBar" and sends it the hotkeys' messages 71 and
// 72. Game thread only.
#pragma once

#include "Kv/Item/Cli/ItCliApi.h"

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Bar messages: 71 selects set `param`, 72 steps to the next (param non-zero) or
// previous enabled set.
constexpr uint32_t GM_WEAPON_BAR_MSG_SELECT = FRAME_MSG_EX;
constexpr uint32_t GM_WEAPON_BAR_MSG_CYCLE = FRAME_MSG_EX + 1;
// A slot's child code is this plus its set; its name "Slot1".."Slot4".
constexpr int32_t GM_WEAPON_SLOT_CODE = 0x10000000;
// Flag preference of set n: 13 + n shows its slot.
constexpr uint32_t GM_WEAPON_BAR_PREF_SET = 13;
// Hotkey command of set n: 129 + n.
constexpr uint32_t GM_WEAPON_BAR_KEY_SET = 129;
constexpr uint32_t GM_WEAPON_BAR_BG_FILE = 144758;
constexpr uint32_t GM_WEAPON_BAR_DIGIT_FILE = 143032;
constexpr float GM_WEAPON_SLOT_SIDE = 52;
constexpr float GM_WEAPON_SLOT_POP_OFF = 0.75f;
// The drop answer for a weapon over a slot.
constexpr uint32_t GM_WEAPON_SLOT_DROP = 6;
constexpr uint32_t GM_WEAPON_DRAG_ITEM = 5;

int GmWeaponBarFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmWeaponSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

struct GmWeaponBarGrid {
    uint32_t columns, rows;
    float size; // a slot's side
};
// Columns 1, 2 or 4, whichever makes c²/4 nearest W/H (the first of a tie); quarter overlap.
GmWeaponBarGrid GmWeaponBarComputeGrid(float width, float height);
// The digit atlas cell of an OS key (24: blank).
uint32_t GmWeaponBarDigitCell(int32_t key);

// Tests: the bar's current and pending set (-1: none), and a slot's state.
struct GmWeaponBarState {
    int32_t current, pending;
};
GmWeaponBarState GmWeaponBarGetState(FrameId bar);
struct GmWeaponSlotState {
    uint32_t set;
    bool selected;
    float scale, pop;
    uint32_t items[2];
    int32_t key; // -1: not looked up
    uint32_t digitCell;
    uint32_t alpha;
    Rect2f rect; // as last resized
};
GmWeaponSlotState GmWeaponSlotGetState(FrameId slot);

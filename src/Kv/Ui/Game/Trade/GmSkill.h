// The three dialogs through which the player gains skills: capturing one of the skills
// of defeated bosses, placing a newly gained skill on the skill bar, and unlocking a
// skill of a tome's profession. Each is a floating dialog of the game view. Game thread
// only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ----- Skill capture ("DlgSkillCapture"). Create parameter CharCliListsMsg: the bosses
// (count1, list1; at least one) and the skills offered (count0, list0).
constexpr int32_t GM_SK_CAPTURE_BTN_CAPTURE = 0;
constexpr int32_t GM_SK_CAPTURE_BTN_CANCEL = 1;
constexpr int32_t GM_SK_CAPTURE_BOSSES = 2;
constexpr int32_t GM_SK_CAPTURE_LIST = 3;
constexpr int32_t GM_SK_CAPTURE_HEADING = 4;
constexpr int32_t GM_SK_CAPTURE_INFO = 5;
int GmSkCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- Skill placement ("DlgSkillPlace"). Create parameter GmSkPlaceCreate.
struct GmSkPlaceCreate {
    uint32_t skill;
    uint32_t unused;
    uint32_t learned;
};
constexpr int32_t GM_SK_PLACE_TITLE = 0;
constexpr int32_t GM_SK_PLACE_LEARNED = 1;
constexpr int32_t GM_SK_PLACE_INFO = 2;
constexpr int32_t GM_SK_PLACE_NO_ROOM = 3;
constexpr int32_t GM_SK_PLACE_LATER = 4;
constexpr int32_t GM_SK_PLACE_BTN_EQUIP = 5;
constexpr int32_t GM_SK_PLACE_BTN_CANCEL = 6;
constexpr int32_t GM_SK_PLACE_BORDER = 7;
constexpr int32_t GM_SK_PLACE_ICON = 8;
constexpr int32_t GM_SK_PLACE_SLOT_FIRST = 9; // slots 9..16 are the bar's 0..7
constexpr uint32_t GM_SK_PLACE_SLOTS = 8;
constexpr uint32_t GM_SK_PLACE_SLOT_NOTIFY_CLICKED = 5;
int GmSkPlaceFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A bar slot of the placement dialog: a skill image that grows while hovered.
int GmSkPlaceSlotProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- Skill tome ("SkillTome"). Create parameter GmSkTomeCreate.
struct GmSkTomeCreate {
    uint32_t item;
    uint32_t profession;
    uint32_t elite;
};
constexpr int32_t GM_SK_TOME_BTN_USE = 0;
constexpr int32_t GM_SK_TOME_BTN_CANCEL = 1;
constexpr int32_t GM_SK_TOME_LIST = 2;
constexpr int32_t GM_SK_TOME_TEXT = 3;
int GmSkTomeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The skill list's messages these dialogs use, and its entries.
struct GmSkListEntry {
    uint32_t skill;
    uint32_t flags; // 3: owned
};
constexpr uint32_t GM_SK_LIST_MSG_CLEAR = 71;
constexpr uint32_t GM_SK_LIST_MSG_ADD = 72;      // parameter: const GmSkListEntry*
constexpr uint32_t GM_SK_LIST_MSG_REMOVE = 73;   // parameter: the skill as a word
constexpr uint32_t GM_SK_LIST_MSG_GET_SEL = 75;  // result: GmSkListEntry
constexpr uint32_t GM_SK_LIST_MSG_CONTAINS = 76; // parameter: the skill; result: uint32_t
constexpr uint32_t GM_SK_LIST_MSG_SELECT = 77;   // parameter: const GmSkListEntry*
constexpr uint32_t GM_SK_LIST_MSG_AGENT = 78;
constexpr uint32_t GM_SK_LIST_MSG_79 = 79;
constexpr uint32_t GM_SK_LIST_MSG_80 = 80;
constexpr uint32_t GM_SK_LIST_MSG_HEADING = 81; // parameter: coded text
constexpr uint32_t GM_SK_LIST_NOTIFY_SELECTION = 8;
constexpr uint32_t GM_SK_LIST_OWNED = 3;
// Tests: the skill list the dialogs make (null: the skill list control).
void GmSkillTestSetListProc(FrameProc proc);

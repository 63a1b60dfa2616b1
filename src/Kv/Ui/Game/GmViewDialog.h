// The game view's floating dialogs: most game windows are rows of one table and live as
// the view's child 19 + row. The view creates, rebuilds, toggles, closes and places them,
// remembers the open state of the rows that ask for it in their window preferences and
// opens them again at the next map entry; it also keeps the party windows, the template,
// commander and vendor dialogs, and takes the dialogs' notifications. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// One row of the table.
struct FloatingDialog {
    FrameProc frameProc;
    const char16_t* name; // the frame name and form key
    uint32_t dlgStyle;    // UiCtlDlgProc's class flags: bit 3 keeps the width, bit 4 the height
    uint32_t frameStyle;
    uint32_t flags;         // GM_DIALOG_FLAG_*
    uint32_t titleTextId;   // GM_DIALOG_NO_TITLE: none
    uint32_t hotkeyCommand; // GM_DIALOG_NO_COMMAND: none
    uint32_t startMenuItem; // GM_START_MENU_ITEMS: none
    uint32_t windowPref;    // PREF_WINDOWS: none
};
static_assert(sizeof(FloatingDialog) == (sizeof(void*) == 8 ? 48 : 36));

constexpr uint32_t GM_DIALOGS = 57;
constexpr uint32_t GM_DIALOG_FLAG_REMEMBER = 0x1; // the open state in the window preference
constexpr uint32_t GM_DIALOG_FLAG_REOPEN = 0x2;   // reopened without a start-menu item
constexpr uint32_t GM_DIALOG_NO_TITLE = 100298;
constexpr uint32_t GM_DIALOG_NO_COMMAND = 298;

enum : uint32_t {
    GM_DIALOG_AGENT_COMMANDERS = 7, // rows 0..6; DLG_AGENT_COMMANDERS
    GM_DIALOG_INVENTORY = 17,
    GM_DIALOG_INV_AGGREGATE = 19,
    GM_DIALOG_INV_AUXILIARY = 20,
    GM_DIALOG_INV_EQUIP_SET = 21,
    GM_DIALOG_MAP_WINDOW = 23,
    GM_DIALOG_NPC = 25,
    GM_DIALOG_PARTY_MINIONS = 28,
    GM_DIALOG_PET_PLAYER = 30, // 31..37: the heroes' pets by commander slot
    GM_DIALOG_PVP_ITEM_CREATE = 38,
    GM_DIALOG_SELECT_MISSION = 42,
    GM_DIALOG_SKILL_PLACE = 44,
    GM_DIALOG_TEMPLATE_FIRST = 46,
    GM_DIALOG_TEMPLATES_MANAGE = 50, // DLG_TEMPLATES_MANAGE
    GM_DIALOG_TRADE = 53,            // DLG_TRADE
    GM_DIALOG_VENDOR = 54,
    GM_DIALOG_VENDOR_NPC = 55,
    GM_DIALOG_VOTE = 56,
};
constexpr uint32_t GM_DIALOG_TEMPLATE_KINDS = 7;
constexpr uint32_t GM_VIEW_BAG_AUXILIARY = 6; // the bag slot that opens InvAuxiliary
constexpr uint32_t GM_VIEW_PREF_VENDOR = 92;  // the vendor's placement (it has no row pref)
constexpr uint32_t GM_VIEW_PREF_PARTY = 72;
constexpr uint32_t GM_VIEW_PREF_FLAG_PARTY_SHOWN = 36;

// UI messages the dialogs answer to.
enum : uint32_t {
    UI_MSG_NPC_SKILL_PLACE = 0x100000A3,
    UI_MSG_NPC_INTERACT = 0x100000A4,
    UI_MSG_VENDOR_OPEN = 0x100000B3,
    UI_MSG_DIALOG_PLACED = 0x10000083,
    UI_MSG_HERO_COMMANDER_CLOSE = 0x10000197,
    UI_MSG_HERO_COMMANDER_OPEN = 0x10000198,
    UI_MSG_HERO_COMMANDER_TOGGLE = 0x10000199,
    UI_MSG_PET_COMMANDER_CLOSE = 0x100001AA,
    UI_MSG_PET_COMMANDER_QUERY = 0x100001AC,
    UI_MSG_PET_COMMANDER_OPEN = 0x100001AD,
    UI_MSG_PET_COMMANDER_TOGGLE = 0x100001AF,
    UI_MSG_TEMPLATE_CLOSE = 0x100001B4,
    UI_MSG_TEMPLATE_IS_OPEN = 0x100001B5,
    UI_MSG_TEMPLATE_LOAD = 0x100001B6,
    UI_MSG_TEMPLATE_MANAGE = 0x100001B7,
    UI_MSG_TEMPLATE_SAVE = 0x100001B8,
    UI_MSG_TEMPLATE_CODE = 0x100001B9,
};

const FloatingDialog& GmViewDialogGetRow(uint32_t dialog);
// The dialog frame or 0. Opening an open dialog without a parameter brings it to the
// front; with one it is rebuilt.
FrameId GmViewDialogShow(FrameId view, uint32_t dialog, bool show, const void* createParam);
FrameId GmViewDialogToggle(FrameId view, uint32_t dialog, const void* createParam);
FrameId GmViewDialogGetFrame(FrameId view, uint32_t dialog);
void GmViewDialogRestorePlacement(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref);
void GmViewDialogRecordPlacement(FrameId frame, uint32_t pref);
void GmViewCloseNpcDialogs(FrameId view);
// A close request to every open dialog but the trade window, then message 71 to the chat.
void GmViewCloseAllDialogs(FrameId view);
void GmViewPartyWindowShow(FrameId view, bool show);
void GmViewPartyWindowToggle(FrameId view);
uint32_t GmViewTemplateDialog(uint32_t kind);
uint32_t GmViewGetSpawnedPartyCount();
AgentId GmViewGetDialogOwner();

// The view's own calls.
void GmViewDialogReopen(FrameId view);
void GmViewDialogSubscribe(FrameId view);
void GmViewDialogRetitle(FrameId view);
void GmViewDialogShowSpawnedParties(FrameId view, bool shown);
void GmViewDialogOnNotify(FrameId view, const FrameNotifyMsg* notify);
int GmViewDialogOnUiMessage(FrameId view, uint32_t msg, const void* param, void* result);
void GmViewDialogReset();

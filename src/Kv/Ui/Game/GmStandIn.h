// Stand-ins of the game windows that the game view hosts but whose own modules are not
// built yet (the start menu, the world map, the party, observe, template, vendor,
// attribute, skill-list, guild and inventory windows and their controls). Each
// is a recording frame procedure: it keeps, per frame, the last parameter word of every
// class message it was sent, so that the game view's callers can be checked; a module
// that lands replaces its stand-in here. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// The recording procedure that every stand-in is. A class message's parameter word is
// the pointer the sender gave (a value cast to a pointer, or a record's address, which
// is only good during the call).
int GmStandInProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The last parameter word of class message msg sent to the frame; false when none was.
bool GmStandInGetLast(FrameId frame, uint32_t msg, uintptr_t* param);
// How many times msg reached the frame since its creation.
uint32_t GmStandInGetCount(FrameId frame, uint32_t msg);
// The create parameter the frame was made with.
uintptr_t GmStandInGetCreateParam(FrameId frame);
// Every frame's record goes (tests).
void GmStandInTestReset();

// ----- Game windows and world map
constexpr uint32_t GM_START_MENU_ITEMS = 17; // 17 = none
constexpr int32_t GM_START_MENU_ITEM_FIRST_CODE = 116;
int GmStartMenuFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Every item is shown and usable while the start menu is a stand-in.
bool GmStartMenuItemIsVisible(uint32_t item);
bool GmStartMenuItemIsEnabled(uint32_t item);
// The item's frame as the view's child 116 + item (an old one is replaced).
FrameId GmStartMenuItemCreate(FrameId view, uint32_t item);
// The same frame placed where the player dropped it, as child `code` of `parent`.
FrameId GmStartMenuItemCreateAt(uint32_t item, FrameId parent, int32_t code,
                                const Coord2f& position);
// The items bound to a key command, one per call from *iterator = 0; GM_START_MENU_ITEMS
// at the end. The stand-in binds each window key to the item that opens the same window.
uint32_t GmStartMenuItemForKey(uint32_t key, uint32_t* iterator);
// Tests: an item made unusable (all are usable again after GmStandInTestReset).
void GmStartMenuTestSetEnabled(uint32_t item, bool enabled);
int GmGoldEdit(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTradeCartProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmGoldProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipSkillProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAgentDollProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAgentPortraitProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The character-action button: create parameter GmCharActionCreate (bit n of the mask:
// action n offered). A left press opens its menu (child 0; one row per offered action,
// row code = action, titled with the action's text naming the character) or closes an
// open one; a row's notification 6 to the menu chooses its action: the button notifies
// its parent 9 with the action as data and the menu closes.
constexpr uint32_t CHAR_ACTIONS = 6;
constexpr uint32_t CHAR_ACTION_NAME_CHARS = 20;
struct GmCharActionCreate {
    uint32_t actions;
    char16_t name[CHAR_ACTION_NAME_CHARS + 1];
};
constexpr int32_t GM_CHAR_ACTION_MENU = 0;
constexpr uint32_t GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;
constexpr uint32_t GM_CHAR_ACTION_NOTIFY_ROW = 6;
int GmCharActionProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The coded text of the action's row in the last menu opened; null when not offered.
const char16_t* GmCharActionGetRowText(FrameId button, uint32_t action);
// The player-name control: class messages 75 {player id}, 72 {pointer to the colour},
// 74 {text format}.
int GmPlayerNameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmPosseRosterProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMapWindowFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmUnlockBlurb(const FrameMsgHdr* hdr, const void* param, void* result);
// The full-screen world map; its create parameter is the world to show.
int GmWorldMapFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- Party, observer, PvP item, quest and score windows
int ObAutoFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ObGameSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int PtBattleGuideFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int PtMinionRosterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int PtObservedPartiesHudFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int PtSearchFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The party window: class messages 71..74; it notifies 6 (closed while observing), 7
// (spawn a window over a rectangle) and 8 (mission select).
int PtPartyFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int PvpItemCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int QuestLogFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ScoreChartTopFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ScoreBoxFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The party window's pet rows: {pet agent id}.
constexpr uint32_t UI_MSG_PET_BAR_NUMBER = 0x100001A4;
constexpr uint32_t UI_MSG_PET_BAR_CLOSED = 0x100001AB;
constexpr uint32_t UI_MSG_PET_BAR_OPENED = 0x100001AE;

// ----- Template and vendor windows
int TemplatesCodeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int TemplatesLoadFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int TemplatesManageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int TemplatesSaveFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int TemplatesStorageMenuProc(const FrameMsgHdr* hdr, const void* param, void* result);
int VnFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
constexpr uint32_t VN_KIND_PREF_NONE = 94;
uint32_t VnGetKindPref(uint32_t kind);

// ----- Agent text, attribute, tournament and book windows
int AtnMainFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int AttribFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAttribListProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- Skill list, credits, feat, guild and inventory windows
int GmCtlSelectionProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkImageProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkInfoProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkListProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkProgressProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GuildFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvAccountFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvAggregateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvAuxFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvEquipSetFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvSalvageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvUpgradeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

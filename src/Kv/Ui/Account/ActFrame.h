// The account screens the Game frame and the pregame frame open: account creation
// (child 1), the account editor (child 2), the offer of concise skill descriptions
// (child 7), and the pregame's character-select panel (the login screen is
// ActFrLogin.h). Until the screens exist each is a plain frame: account creation, the
// editor and the offer show nothing and answer nothing, so the Game frame's paths
// through them can run; the character-select panel reports the account's characters,
// so the pregame's paths run as well.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstdint>

class CCharModel;

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The character-select panel: it reports the account's characters to its parent and
// answers which one is selected.
enum : uint32_t {
    ACT_CHAR_SELECT_MSG_GET_SELECTED = FRAME_MSG_EX, // result: u32 slot, preset to -1
    ACT_CHAR_SELECT_MSG_REFRESH = FRAME_MSG_EX + 3,
};
enum : uint32_t {
    ACT_CHAR_SELECT_NOTIFY_ACCOUNT_EDIT = 6,
    ACT_CHAR_SELECT_NOTIFY_ADD = 7,           // data: const ActCharSelectAdd*
    ACT_CHAR_SELECT_NOTIFY_CREATE = 8,        // data: the slot index
    ACT_CHAR_SELECT_NOTIFY_CLEAR = 9,
    ACT_CHAR_SELECT_NOTIFY_REMOVE = 10,       // data: the name
    ACT_CHAR_SELECT_NOTIFY_LOGOUT = 11,
    ACT_CHAR_SELECT_NOTIFY_STORE = 12,        // data: the store's words
    ACT_CHAR_SELECT_NOTIFY_RENAME = 13,       // data: const ActCharSelectRename*
    ACT_CHAR_SELECT_NOTIFY_PLAY = 14,         // data: const UiPregamePlay*
    ACT_CHAR_SELECT_NOTIFY_SHOW = 15,         // data: the name
    ACT_CHAR_SELECT_NOTIFY_ACCOUNT_NAME = 16, // data: the account name
};
struct ActCharSelectAdd {
    const NetCharacterSummary* record; // null: an empty slot
    CCharModel* model;                 // the panel's; the receiver adds its own reference
};
struct ActCharSelectRename {
    char16_t oldName[NET_CHARACTER_NAME_CHARS];
    char16_t newName[NET_CHARACTER_NAME_CHARS];
};
int ActCharSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The selected character enters the game (notification 14); nothing without one.
void ActCharSelectPlay(FrameId panel);

// The NPC interaction dialog of the game view: the speaker's name, the dialog text with
// one row per link it holds, one row per answer entry the server sends and optional
// buttons along the bottom. The player's first pick is sent to the game server; later
// picks are dropped. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// An answer entry (the payload of the agent dialog's entry message, and a row's create
// parameter).
struct GmNpcEntry {
    uint32_t iconKind;
    const char16_t* codedText;
    uint32_t value; // sent as the answer
    uint32_t extra; // skill id (kind 27), web-address id (kind 28)
};

constexpr uint32_t NPC_ICON_KINDS = 29;
constexpr uint32_t GM_NPC_ICON_LINK = 11;   // a link of any other id
constexpr uint32_t GM_NPC_ICON_BUTTON = 12; // a bottom button, not a row
constexpr uint32_t GM_NPC_ICON_SKILL = 27;
constexpr uint32_t GM_NPC_ICON_WEB = 28; // answers once the web page was opened or declined
// The answer that closes the dialog without sending anything.
constexpr uint32_t GM_NPC_ANSWER_CLOSE = 128;

// Row widths on the page and the dialog's smallest width.
constexpr float GM_NPC_ROW_MAX_WIDTH = 250;
constexpr float GM_NPC_MIN_WIDTH = 272;
constexpr float GM_NPC_BUTTON_MIN_WIDTH = 100;
constexpr float GM_NPC_VIEW_MAX_HEIGHT = 350;

// The dialog: 0 the speaker's name, 1 the bottom buttons (several), 2 the scrolling view.
constexpr int32_t GM_NPC_CHILD_NAME = 0;
constexpr int32_t GM_NPC_CHILD_BUTTON = 1;
constexpr int32_t GM_NPC_CHILD_VIEW = 2;
// The page: 0 the text, 1 the entry rows, 2 the link rows.
constexpr int32_t GM_NPC_PAGE_TEXT = 0;
constexpr int32_t GM_NPC_PAGE_ENTRY = 1;
constexpr int32_t GM_NPC_PAGE_LINK = 2;
// A row: 0 the text, 1 the icon, 2 the skill image (kind 27).
constexpr int32_t GM_NPC_ROW_TEXT = 0;
constexpr int32_t GM_NPC_ROW_ICON = 1;
constexpr int32_t GM_NPC_ROW_SKILL = 2;

// The page's class message: answer with the value (parameter: the value as a word).
constexpr uint32_t GM_NPC_PAGE_MSG_ANSWER = FRAME_MSG_EX;
// A row to its page: chosen (data: const GmNpcEntry*); the page to the dialog: close.
constexpr uint32_t GM_NPC_NOTIFY_CHOSEN = FRAME_NOTIFY_EX;
// The page to the dialog: a bottom button for the entry (data: const GmNpcEntry*).
constexpr uint32_t GM_NPC_NOTIFY_BUTTON = FRAME_NOTIFY_EX + 1;

// The row's icon kind for a link of the dialog text.
uint32_t GmNpcLinkIconKind(uint32_t linkId);
// Whether an icon kind has an image of the icon lists: false for the button, the skill
// and unknown kinds. *large tells the list, *image the normal image (the next one is the
// highlighted form).
bool GmNpcIconImage(uint32_t iconKind, bool* large, uint32_t* image);

// Create parameter: the agent dialog record (CharCliDialogMsg: kind 0 gadget, 1 character,
// the agent, a non-empty coded text).
int GmNpcFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmNpcPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: a GmNpcEntry.
int GmNpcEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);

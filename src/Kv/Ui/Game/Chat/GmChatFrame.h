// The chat window: the head-up display's "Chat" child. It holds the chat log, the tab
// strip of the six channels the player writes to, the channel filter row, the state
// button, the message edit and the whisper-name edit; it turns a typed line into the text
// the comm client sends (GmChatCompose.h holds the text rules), runs a few slash commands
// itself and keeps its state, tab and unsent text across being rebuilt (the chat edit
// line keeps them). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include <cstdint>

// Child codes of the chat frame.
constexpr int32_t GM_CHAT_CHILD_STATE_BUTTON = 0;
constexpr int32_t GM_CHAT_CHILD_MESSAGE = 1;
constexpr int32_t GM_CHAT_CHILD_NAME = 2;
constexpr int32_t GM_CHAT_CHILD_FILTERS = 3;
constexpr int32_t GM_CHAT_CHILD_LOG = 4;
constexpr int32_t GM_CHAT_CHILD_TABS = 5;
// The input-hint popup of an edit.
constexpr int32_t GM_CHAT_CHILD_HINT = 0x1000000;

// Window states.
constexpr uint32_t GM_CHAT_STATE_CLOSED = 0;
constexpr uint32_t GM_CHAT_STATE_OPEN = 1;
constexpr uint32_t GM_CHAT_STATE_TYPING = 2;
constexpr uint32_t GM_CHAT_STATE_UNSET = 3;

// Class messages of the chat frame.
enum : uint32_t {
    GM_CHAT_MSG_CLOSE = 71,
    GM_CHAT_MSG_FOCUS = 72,
    GM_CHAT_MSG_IS_CLOSED = 73,   // result: uint32_t 1 when closed
    GM_CHAT_MSG_OPEN = 74,
    GM_CHAT_MSG_OPEN_TYPING = 75,
    GM_CHAT_MSG_WHISPER = 76,     // parameter: a player's display name or null
};
// Class messages the edits' class answers.
constexpr uint32_t GM_CHAT_EDIT_MSG_REDRAW = 85;
constexpr uint32_t GM_CHAT_EDIT_MSG_HINT = 86; // parameter: the text id as a word
// Notifications of the edits' class to the chat frame.
constexpr uint32_t GM_CHAT_NOTIFY_COLOR = 12;    // data: uint32_t* colour, preset to 0
constexpr uint32_t GM_CHAT_NOTIFY_KEY_DOWN = 13; // data: const FrameKeyMsg*

// Text to append to the message: {const char16_t* text}. Template links come this way.
constexpr uint32_t UI_MSG_CHAT_INSERT_TEXT = 0x10000189;
// The slash commands' broadcasts are the game view's: GM_VIEW_MSG_EXAMINE,
// GM_VIEW_MSG_EXAMINE_TOGGLE, GM_VIEW_MSG_HELP, and UI_MSG_NOTICE_6D {0, name} for a
// report (the vote dialog without the leech reason).

// The game key bound to "chat command": opens the window with "/" typed.
constexpr uint32_t GM_CHAT_KEY_COMMAND = 192;
// Shown when an inserted text would make the message too long, on comm type 7.
constexpr uint32_t GM_CHAT_TEXT_INSERT_TOO_LONG = 63457;
constexpr uint32_t GM_CHAT_INSERT_COMM_TYPE = 7;

// Preferences: the last state and tab, and the outpost hint flag.
constexpr uint32_t GM_CHAT_PREF_STATE = 1;
constexpr uint32_t GM_CHAT_PREF_TAB = 2;
constexpr uint32_t GM_CHAT_PREF_OUTPOST_HINT = 47;

int GmChatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The filter row: one check button per filtered channel.
int GmChatFiltersProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Pushed onto both edits: key downs and the text colour go to the chat frame, and the
// input-hint popup lives on the edit.
int GmChatEditClassProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmChatHintProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The chat frame's top class: closed and typing states draw no background and let the
// pointer through; the open state is plain.
int GmChatPassiveClassProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmChatActiveClassProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The tab a designator key selects; CHAT_TABS for any other key.
uint32_t GmChatKeyToTab(uint32_t key);

// Test views of a chat frame: state, tab, failure flags, the guild flag.
struct GmChatTestView {
    uint32_t state, tab, failureFlags, guild;
};
bool GmChatTestGetView(FrameId chat, GmChatTestView* view);

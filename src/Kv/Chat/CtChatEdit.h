// The state behind the chat window's edit line that outlives the window: the sent
// lines with a recall cursor, the names whispered with, the unsent text of the message
// and whisper-name fields with their focus flags, and the known player names (whisper
// partners, party members, guild members) that complete whisper targets. Game thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Event/EvtApi.h"

#include <cstdint>

// The known names changed: {the packed set} (ChatEditGetNames' form).
constexpr uint32_t UI_MSG_CHAT_NAMES = 0x1000007D;
constexpr uint32_t CHAT_EDIT_HISTORY_LINES = 50;
constexpr uint32_t CHAT_EDIT_WHISPER_NAMES = 8;
// Whisper names are told apart by their first 20 characters.
constexpr uint32_t CHAT_EDIT_NAME_CHARS = 20;

struct ChatEditNamesMsg {
    const TArray<char16_t>* names;
};

// Empties the whisper names, the history and its cursor and both fragments (lengths
// 0), rebuilds the names and unregisters ChatEditOnEvent.
void ChatEditReset();
// The chat's start (ChatInitialize): registers ChatEditOnEvent and makes both fragments
// empty texts without focus.
void ChatEditStart();
// The game view's chat: whisper names and known names are kept only while it is active.
void ChatEditActivate();
void ChatEditDeactivate();

// A sent line (not empty: asserts "length"); not added when it is the recalled line
// unchanged. 50 lines at most, the oldest going first.
void ChatEditHistoryAdd(const char16_t* text);
// Recall: an older / a newer line, or null. After A, B, C: older gives C, B, A, A, then
// newer gives B, C, null.
const char16_t* ChatEditHistoryOlder();
const char16_t* ChatEditHistoryNewer();
void ChatEditHistoryResetCursor();

void ChatEditAddWhisperName(const char16_t* name);
const char16_t* ChatEditGetLastWhisperName(); // null when none

// The fragments with their terminator and focus flags.
// False before the chat's start and after a reset: there are no fragments to get then
// (a game view can come up before any login starts the chat).
bool ChatEditHasFragments();
void ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus);
void ChatEditGetWhisperFragment(TArray<char16_t>* text, uint32_t* hadFocus);
void ChatEditSetMessageFragment(const char16_t* text, uint32_t hadFocus);
void ChatEditSetWhisperFragment(const char16_t* text, uint32_t hadFocus);

// The known names: one coded string (text 8 {name}) with its terminator per name.
void ChatEditGetNames(TArray<char16_t>* packedEncodedTextSet);
// Rebuilds the known names while the chat is active; UI_MSG_CHAT_NAMES when they changed.
void ChatEditRebuildNames();
// Application events of the auth connection: friend changes (38, 44) rebuild the names.
void ChatEditOnEvent(const EventInfo* info, const void* payload);

// The comm client: the sending end of the chat line, the ring of the last 16 texts
// sent (the game server may ask for one to be relayed through the auth server), and
// the one way every module puts a coded text into the chat. Program-wide state,
// game thread only.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

struct MsgConn;

constexpr uint32_t COMM_TYPES = 15;    // chat channels 0..14
constexpr uint32_t COMM_CLI_RING = 16; // sent texts kept
// The 0x63 text field: at most this many characters and the terminator.
constexpr uint32_t COMM_CLI_TEXT_CHARS = 138;

enum : uint32_t {
    UI_MSG_CHAT_MESSAGE = 0x1000007e, // CommCliChatMsg
};

// The chat line's payload (the character client's player line has the same layout).
struct CommCliChatMsg {
    uint32_t channel;
    const char16_t* text;
};

// Keeps a copy of the text in the ring and sends it as 0x63 on the game connection,
// cut to 137 characters; the ring keeps the whole text.
void CommCliSendText(const char16_t* text, uint32_t channel);
// Shows a coded text in the chat: its deferred player parameters become player names
// and UI_MSG_CHAT_MESSAGE carries it to the chat. Asserts the text is valid: callers
// that wrap server data check it first (CommCliShowTextChecked).
void CommCliShowText(uint32_t channel, const char16_t* codedText);
// The same for texts built around server data: an invalid one is logged as
// "op: invalid coded text" and dropped; false then.
bool CommCliShowTextChecked(const char* op, uint32_t channel, const char16_t* codedText);
// Frees the kept texts and starts the ring again at slot 0 (the game-server reset).
void CommCliReset();
// Frees the kept texts (the UI root, at a login change and at shut-down).
void CommCliDestroy();
// Text id of an auth-server comm result (1272 for an unlisted code).
uint32_t CommCliResultText(uint32_t code);
// Server message 0x105: relays the kept text at the index (0..15, filled) to the auth
// server. Always 1: an index the ring does not hold is ignored.
uint32_t CommCliOnRelay(uint32_t index);

// Who turns a deferred player parameter into a name (the character client, set at
// start-up: this module sits below it). Without one the parameters stay unresolved.
void CommCliSetPlayerNameProc(TextResolveProc proc);
TextResolveProc CommCliGetPlayerNameProc();

// Test seams (never armed by the product): the connection sends go to (null: the game
// connection), where relays go (null: the auth server).
void CommCliTestSetConn(MsgConn* conn);
using CommCliRelayProc = void (*)(const char16_t* text);
void CommCliTestSetRelayProc(CommCliRelayProc proc);
// The ring's slot (null when empty) and the next slot to fill.
const char16_t* CommCliTestGetRingText(uint32_t slot);
uint32_t CommCliTestGetRingIndex();
// Test view: once a test has reset it, every text shown is also kept here, oldest
// first (copies), until the next reset.
void CommCliTestReset();
uint32_t CommCliTestShownCount();
uint32_t CommCliTestShownChannel(uint32_t index);
const char16_t* CommCliTestShownText(uint32_t index);

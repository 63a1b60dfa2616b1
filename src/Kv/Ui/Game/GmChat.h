// What the chat window shares with the other game windows: the call key that turns a
// click on a head-up-display widget into a call-out to the party, and the colours and
// line inset of chat lines. No state.
#pragma once

#include <cstdint>

// The game key the player binds to "call out to the party".
constexpr uint32_t GM_CHAT_KEY_CALL = 148;

// True while some OS key that the key remap table binds to the call key is down, never
// while observing a match.
bool GmChatIsCallKeyDown();
// The primary or secondary ARGB colour of a comm type; returns `out`. A type past
// COMM_TYPES (a channel the server named) is logged and coloured as type 0.
uint32_t* GmChatGetCommColor(uint32_t* out, uint32_t commType);
uint32_t* GmChatGetCommAltColor(uint32_t* out, uint32_t commType);
// Bottom inset of a chat line: the languages with tall glyphs need more room.
float GmChatGetLineInset(uint32_t language);

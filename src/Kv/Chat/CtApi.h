// The chat's start and end, and the player name inside a display text.
#pragma once

#include <cstdint>

// The chat log and the edit line's state, fresh (the UI root at login).
void ChatInitialize();
void ChatShutdown();
// The player name at the start of a display text: words up to "(", "[" or the end
// ("Name Surname [Guild]" gives "Name Surname"), cut to destChars - 1 characters.
void ChatCopyPlayerName(char16_t* dest, const char16_t* source, uint32_t destChars);

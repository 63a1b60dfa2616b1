// The character client's share that the preferences use: the character preference
// blob goes to the game server as message 0x44 while a character is controlled.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_MSG_PREFS = 0x44;

struct CharPrefsMsg {
    uint32_t bytes;
    uint8_t data[256];
};
static_assert(sizeof(CharPrefsMsg) == 260);

// Sends while the character client is active; asserts the 256-byte limit.
void CharCliSendPrefs(uint32_t bytes, const void* data);
// Active: a character is controlled, or the preferences were told so (they save the
// character's location before its agent exists).
void CharCliSetActive(bool active);
bool CharCliIsActive();

// Test view: the last message sent and how many were sent.
const CharPrefsMsg& CharCliTestGetLastPrefs();
uint32_t CharCliTestGetPrefsSends();

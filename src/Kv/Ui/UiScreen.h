// Screenshots of the game window into the user's "Screens" folder: the file name's pure
// steps (the capture itself is still to come).
#pragma once

#include <cstdint>

constexpr const char16_t* UI_SCREEN_FOLDER = u"Screens";
constexpr uint32_t UI_SCREEN_TEXT_WRITTEN = 1862;
constexpr uint32_t UI_SCREEN_TEXT_FAILED = 1863;

// The number after the highest of the names "kvNNN.ext" when below 1,000, else the first
// free one from 1; 0 when all 999 are used.
uint32_t UiScreenPickNumber(const char16_t* const* names, uint32_t count);
// "kv%03u.jpg".
void UiScreenFormatName(uint32_t number, char16_t name[16]);

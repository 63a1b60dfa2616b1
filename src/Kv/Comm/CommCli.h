// The comm client's chat notice that the game client state shows. A stand-in that
// keeps the notices shown until the comm client exists.
#pragma once

#include <cstdint>

// Shows a coded text in the chat on a channel; asserts the text is valid.
void CommCliShowText(uint32_t channel, const char16_t* codedText);

// Test view: the notices shown since the last reset, oldest first (copies).
void CommCliTestReset();
uint32_t CommCliTestShownCount();
uint32_t CommCliTestShownChannel(uint32_t index);
const char16_t* CommCliTestShownText(uint32_t index);

// Run by the mission client's reset chain; empty until the comm client exists.
void CommCliReset();

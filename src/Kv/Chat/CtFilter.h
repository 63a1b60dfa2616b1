// The chat word filter over texts other players wrote. A stand-in until the player's
// and the auth server's word lists exist: the network layer's built-in filter, and one
// suppressing word that tests set.
#pragma once

#include <cstdint>

// Filters the text in place; 1 when the text was suppressed (emptied). Asserts "text".
uint32_t ChatFilterApply(char16_t* text, uint32_t level);

// Test setting: a text holding this word is suppressed (null: none).
void ChatFilterTestSetSuppressWord(const char16_t* word);

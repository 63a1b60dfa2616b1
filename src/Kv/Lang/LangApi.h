// The game's languages as far as speech goes.
#pragma once

#include <cstdint>

// 0 to 5 and 7: the languages with speech.
bool LangIsValid(uint32_t language);
// The language when valid, else the user's language when valid, else 0.
uint32_t LangResolve(uint32_t language);

// The game's languages as far as speech goes.
#pragma once

#include <cstdint>

// 0 to 5 and 7: the languages with speech.
bool LangIsValid(uint32_t language);
// The language when valid, else the user's language when valid, else 0.
uint32_t LangResolve(uint32_t language);

// The languages the player can pick from, in the order the choice shows them.
constexpr uint32_t LANG_ENUM_COUNT = 12;
// Orders the list for the user's language: it comes first (language 0 when it is not
// listed), the others follow in table order. Start-up calls it once.
void LangStartup();
void LangStartupFor(uint32_t userLanguage);
// Position 0 .. LANG_ENUM_COUNT - 1 of the ordered list: the language id, its name's
// text id.
uint32_t LangGetEnum(uint32_t index);
uint32_t LangGetEnumName(uint32_t index);
// The module's language and its name: entry 0.
uint32_t LangGetCurrent();
uint32_t LangGetCurrentName();

// How many languages the list holds (LANG_ENUM_COUNT).
uint32_t LangGetCount();
// Text ids of a language's name and second name; the empty text for ids without one.
uint32_t LangGetName(uint32_t language);
uint32_t LangGetAltName(uint32_t language);

// Tokens that texts use to list languages by name, each with its language bit.
struct LangFlagToken {
    const char* name;
    uint32_t flag;
};
constexpr uint32_t LANG_FLAG_TOKENS = 9;
const LangFlagToken* LangGetFlagTokens();

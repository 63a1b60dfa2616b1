// The game's text ids and string files: how many ids there are, the bit array over
// them that the text service interprets, and each language's string files.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TEXT_STRING_COUNT = 100298;
constexpr uint32_t CONST_TEXT_ID_BIT_WORDS = (CONST_TEXT_STRING_COUNT + 31) / 32;
// The empty text: results that have no text of their own.
constexpr uint32_t CONST_TEXT_EMPTY = 100298;

constexpr uint32_t CONST_TEXT_LANGUAGES = 18;
constexpr uint32_t CONST_TEXT_FILES_PER_LANGUAGE = 99;

// The language's main file, then its string files in text-id order, as archive-id
// paths; all null for a language without files.
struct ConstTextFiles {
    const char16_t* file[CONST_TEXT_FILES_PER_LANGUAGE];
};

// Asserts "index < arrsize(s_fileId)".
const ConstTextFiles* ConstTextGetFiles(uint32_t language);
// One bit per text id (bit id % 32 of word id / 32), CONST_TEXT_ID_BIT_WORDS words.
const uint32_t* ConstTextGetIdBits();

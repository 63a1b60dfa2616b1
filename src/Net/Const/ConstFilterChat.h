// The chat word filter: a built-in list of words, each with an action per filter
// level 1, 2 and 3, masked with '-' in place. The list lives in one constant prefix
// tree generated from tools/gen/chat_filter_words.txt by tools/gen/chat_filter_table.py.
// (The player's own word list is a separate filter of the chat module.)
#pragma once

#include <cstdint>

// Actions: when a matched span is masked.
constexpr uint8_t CONST_FILTER_NONE = 0;       // never (the match goes on)
constexpr uint8_t CONST_FILTER_NO_BLANKS = 1;  // no blank inside the span
constexpr uint8_t CONST_FILTER_ALWAYS = 2;     // also across blanks and punctuation
constexpr uint8_t CONST_FILTER_WORD_START = 3; // starts a word, no blank inside
constexpr uint8_t CONST_FILTER_WHOLE_WORD = 4; // starts and ends a word, no blank inside

constexpr int CONST_FILTER_LEVELS = 3;
// States of one match run; no listed word may be longer than one less.
constexpr uint32_t CONST_FILTER_STATES = 17;
constexpr uint32_t CONST_FILTER_MAX_WORD = CONST_FILTER_STATES - 1;

// One node of the prefix tree. The root is implicit: its children are the first
// nodes of the table. Children are consecutive and sorted by character.
struct FilterRec {
    char16_t character;  // normalised
    uint16_t firstChild; // index of the first child
    uint16_t childCount;
    uint8_t level[CONST_FILTER_LEVELS]; // action for filter levels 1..3; nonzero ends a word
};
static_assert(sizeof(FilterRec) == 10);

struct ConstFilterTable {
    const FilterRec* nodes;
    uint32_t nodeCount;
    uint16_t rootCount; // nodes 0..rootCount-1 are the root's children
};

// The built-in list (ConstFilterChatTable.cpp, generated).
extern const ConstFilterTable CONST_FILTER_CHAT_TABLE;

// Masks the listed words of the text in place for filter level 1, 2 or 3; other
// levels leave it unchanged. The text's length never changes.
void ConstFilterChat(char16_t* text, int level);
// The same over another table (the matcher is tested on fixture lists).
void ConstFilterChatWith(const ConstFilterTable& table, char16_t* text, int level);
// The character as the words are matched: full-width forms and capitals folded,
// punctuation and symbols to a blank, katakana to hiragana.
char16_t ConstFilterChatNormalize(char16_t ch);

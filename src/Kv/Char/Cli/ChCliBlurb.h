// The character client's blurbs: short game messages the head-up display lists in a
// popup. The client keeps them in order and tells the UI of each addition and of the
// clearing. Game thread only.
#pragma once

#include <cstdint>

// Free UI message ids: 0x10000047 and 0x10000048 carry the morale and the player groups.
enum : uint32_t {
    UI_MSG_BLURB_ADDED = 0x100000A9,   // const CharCliBlurb*
    UI_MSG_BLURB_CLEARED = 0x100000AA, // no data
};

// Flag bits of a blurb.
constexpr uint32_t CHAR_BLURB_FLAG_HEADING = 0x1;
// The blurb starts a new list: the UI drops the lines it shows before adding it.
constexpr uint32_t CHAR_BLURB_FLAG_NEW_LIST = 0x2;

struct CharCliBlurb {
    const char16_t* codedText;
    uint32_t flags;
};

// Keeps a copy of the coded text; an empty text is logged and dropped.
void CharCliBlurbAdd(const char16_t* codedText, uint32_t flags);
void CharCliBlurbClear();
// Index iterator from 0: the blurb at *index and the index advanced; false at the end.
// The text stays valid until the list is cleared.
bool CharCliBlurbEnum(uint32_t* index, CharCliBlurb* blurb);

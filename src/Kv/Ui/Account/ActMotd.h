// The message of the day: the login screen's "Motd" panel, a list of collapsible
// announcements. They come from the auth server's file (archive file 10, an INI-style
// profile whose sections name the languages and regions they are for), from a table of
// seasonal announcements by date, and from the two weekly rotations of the game data.
//
// The reading of the file and the choice of announcements (the ActMotd* functions
// before the frame procedures) touch no frame and build in the host preset. Game
// thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

typedef HandleRec* HProfile;

// An item's text id that means "the literal text" (shown through text id 8).
constexpr uint32_t ACT_MOTD_TEXT_LITERAL = 100298;
// The announcement file, the panel's border art and the item's click sound.
constexpr uint32_t ACT_MOTD_FILE_ID = 10;
constexpr uint32_t ACT_MOTD_ART_BORDER = 192406;
constexpr uint32_t ACT_MOTD_SOUND_TOGGLE = 175330;
constexpr uint32_t ACT_MOTD_TEXT_ANNOUNCE = 33250;
// A flag word holds bits up to 0x400000: language ids and regions past these have none.
constexpr uint32_t ACT_MOTD_LANGUAGE_BITS = 16;
constexpr int32_t ACT_MOTD_REGION_BITS = 16;
// The longest flag word looked at; a longer one is cut (and then matches no token unless
// its first characters do).
constexpr uint32_t ACT_MOTD_WORD_CHARS = 256;

// Flag bits of the "exact" and "partial" keys.
enum : uint32_t {
    ACT_MOTD_LANG_ENGLISH = 0x1,
    ACT_MOTD_LANG_KOREAN = 0x2,
    ACT_MOTD_LANG_FRENCH = 0x4,
    ACT_MOTD_LANG_GERMAN = 0x8,
    ACT_MOTD_LANG_ITALIAN = 0x10,
    ACT_MOTD_LANG_SPANISH = 0x20,
    ACT_MOTD_LANG_CHT = 0x40,
    ACT_MOTD_LANG_CHS = 0x80,
    ACT_MOTD_LANG_JPN = 0x100,
    ACT_MOTD_LANG_POLISH = 0x200,
    ACT_MOTD_LANG_RUSSIAN = 0x400,
    ACT_MOTD_LOC_AMERICA = 0x10000,
    ACT_MOTD_LOC_KOREA = 0x20000,
    ACT_MOTD_LOC_EUROPE = 0x40000,
    ACT_MOTD_LOC_CHT = 0x80000,
    ACT_MOTD_LOC_JPN = 0x100000,
    ACT_MOTD_LOC_CHS = 0x200000,
    ACT_MOTD_LOC_CHN = 0x400000,
};

// One announcement: by text ids, or literal texts (ACT_MOTD_TEXT_LITERAL) kept in the
// list's text pool.
struct ActMotdEntry {
    uint32_t headerId;
    uint32_t bodyId;
    uint32_t headerAt; // offsets into ActMotdList::texts, for literal texts
    uint32_t bodyAt;
};

struct ActMotdList {
    TArray<ActMotdEntry> entries;
    TArray<char16_t> texts;

    uint32_t Count() const { return entries.Count(); }
    // The literal texts (empty for id entries).
    const char16_t* Header(uint32_t index) const;
    const char16_t* Body(uint32_t index) const;
};

// One key's value into a flag word: words separated by blanks and tabs, each matched
// without case by the start of the word. An unknown word is logged and fails the whole
// value (false, *flags 0); an empty value gives 0.
bool ActMotdParseFlags(const char16_t* value, uint32_t* flags);
// The player's bits: (0x10000 << region) | (1 << language); a region of -1 counts as 0.
uint32_t ActMotdMask(int32_t region, uint32_t language);
// The file's sections that apply to the mask, in file order ("ChatFilter" is not an
// announcement); a section with an unreadable flag value is skipped.
void ActMotdAddSections(HProfile profile, uint32_t mask, ActMotdList* list);
// The seasonal announcements whose window holds the time (seconds since 2001, UTC).
void ActMotdAddSeasonal(uint32_t seconds, ActMotdList* list);
// The announcements of the two weekly rotations at the time (minutes since 2001).
void ActMotdAddWeekly(uint32_t minutes, ActMotdList* list);
// The whole list in the panel's order; a null profile has no sections.
void ActMotdBuild(HProfile profile, uint32_t mask, uint32_t seconds, uint32_t minutes,
                  ActMotdList* list);

// The panel ("Motd", child 4 of the login screen) and its items.
enum : int32_t {
    ACT_MOTD_CHILD_ANNOUNCE = 0,
    ACT_MOTD_CHILD_LIST = 1,
};
enum : int32_t {
    ACT_MOTD_ITEM_CHILD_BUTTON = 0,
    ACT_MOTD_ITEM_CHILD_HEADER = 1,
    ACT_MOTD_ITEM_CHILD_BODY = 2,
};
// Create parameter of an item: the texts are copied by the markup controls.
struct ActMotdItemCreate {
    const char16_t* header;
    const char16_t* body;
    uint32_t headerId;
    uint32_t bodyId;
    uint32_t expanded;
};
int ActMotdFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActMotdItemFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Whether the item is expanded (its body shown).
bool ActMotdItemIsExpanded(FrameId item);

// Tests answer the auth state themselves (null: the client API's).
using ActMotdAuthStateProc = int32_t (*)(int32_t* region);
void ActMotdTestSetAuthState(ActMotdAuthStateProc proc);

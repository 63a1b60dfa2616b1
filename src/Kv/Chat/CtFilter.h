// The chat word filter over texts other players wrote (whispers, party-search texts,
// chat lines, speech bubbles): the network layer's built-in list, then the player's
// own word list "ChatFilter.ini" in the user-data folder, then the word list in the
// auth server's configuration file (archive file 10). An entry of a list either masks
// the matched characters with '-' or suppresses (empties) the whole text.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Services/Profile.h"

#include <cstdint>

// Filters the text in place at the player's filter level (0..3); 1 when a suppressing
// entry emptied it. The user file is looked at again at most once a second and read
// again only when it has grown. Level 0 stops after the user file. Asserts "text".
uint32_t ChatFilterApply(char16_t* text, uint32_t level);

// A word list: per entry its kind, its text and the text's terminator; one more zero
// ends the list.
constexpr char16_t CHAT_FILTER_WHOLE_WORD = u'w';
constexpr char16_t CHAT_FILTER_ANYWHERE = u'a';
// Appends the keys of the profile's "ChatFilter" section to the lists by their first
// value ("Censor", the default, or "Suppress"; others are skipped) and their second
// ("Word": whole word, else anywhere), then ends both lists.
void ChatFilterLoadProfile(HProfile profile, TArray<char16_t>* censor, TArray<char16_t>* suppress);
// Each entry in turn masks its first occurrence (A to Z folded; a whole word must have
// a boundary on both sides, else the entry does nothing); a suppressing list instead
// empties the text at its first match and stops. True when an entry matched. Asserts
// "matches.Count() != 0".
bool ChatFilterMatch(char16_t* text, const TArray<char16_t>& matches, bool suppress);

// Test seams (never armed by the product): the user file's folder (null: the user-data
// folder) and whether the server's configuration file is current (null: the client
// API's configuration status).
struct ChatFilterTestSeams {
    const char16_t* folder;
    bool (*serverCurrent)();
};
void ChatFilterTestSetSeams(const ChatFilterTestSeams* seams);
// Forgets every list, as at start-up; with a profile text, the user lists are loaded
// from it as if read from the file (of size 0).
void ChatFilterTestReset(const char16_t* userText);

// The OS layer: the user file's path (the test folder when set); its size as this
// program opens it, false when it cannot be opened (always, where there are no files).
void IChatFilterUserPath(const char16_t* testFolder, char16_t* path, uint32_t chars);
bool IChatFilterFileSize(const char16_t* path, uint64_t* size);

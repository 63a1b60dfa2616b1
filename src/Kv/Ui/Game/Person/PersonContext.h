// Friend and guild-member notices: what the friend list and the guild roster report
// about one character within a short time becomes one notice. The game view adds the
// reports and ticks the context each frame; a notice falls due PERSON_NOTICE_DELAY
// seconds after it was made and is then dispatched (silently: neither kind shows
// anything) and freed.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

#include <cstdint>

constexpr uint32_t NOTIFICATION_TYPES = 2;
constexpr float PERSON_NOTICE_DELAY = 2.0f;
// Names longer than this (from the friend and guild clients) are cut.
constexpr uint32_t PERSON_NAME_CHARS = 20;

struct PersonNotice {
    TLink<PersonNotice> link;
    uint32_t type; // < NOTIFICATION_TYPES
    float secondsUntilDispatch;
    TArray<char16_t> characterName; // terminated, never empty
    TArray<char16_t> friendName;    // empty until set
    TArray<char16_t> guildMemberName;
};

void PersonContextCreate();
void PersonContextReset();
void PersonContextDestroy();

// Find or add the notice of (type, character name; letter case ignored) and set its name.
// An empty character name (nothing to merge by) is logged and dropped.
void PersonSetFriendName(uint32_t type, const char16_t* friendName, const char16_t* characterName);
void PersonSetGuildMemberName(uint32_t type, const char16_t* guildMemberName,
                              const char16_t* characterName);
// Advances every notice by the elapsed seconds; the due ones are dispatched and freed.
void PersonContextTick(float elapsedSeconds);

// The notices in creation order (tests).
const TList<PersonNotice>& PersonContextGetNotices();

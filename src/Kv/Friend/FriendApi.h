// What the game client state asks the friend list. A stand-in until the friend list
// exists: tests put names on the list with their category.
#pragma once

#include <cstdint>

constexpr uint32_t FRIEND_CATEGORY_FRIEND = 1;
constexpr uint32_t FRIEND_CATEGORY_IGNORED = 2;

// Whether the list holds the character name in the ignored category (names compared
// exactly); false for a null name.
bool FriendIsIgnored(const char16_t* name);

// Test settings: a name is on the list once, in its last category.
void FriendTestReset();
void FriendTestSet(const char16_t* name, uint32_t category);

// The entry of that name (names compared exactly) and its status (0..3 reported, 4
// unknown); false without one.
bool FriendFindByName(const char16_t* name, uint32_t* status);
void FriendTestSetStatus(const char16_t* name, uint32_t status);

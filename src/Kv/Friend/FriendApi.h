// The friend list: the player's list of other players by category (1 friends and 2 ignored,
// held by the auth server; 3 and 4 only on the client), each with names, user key and
// status, and the player's own status. One table for the whole run; its requests are
// auth-server transactions and the answers arrive as application events. Game thread only.
#pragma once

#include "Kv/Friend/FriendTable.h"

#include "Engine/Event/EvtApi.h"

#include <cstdint>

constexpr uint32_t FRIEND_CATEGORY_FRIEND = 1;
constexpr uint32_t FRIEND_CATEGORY_IGNORED = 2;
constexpr uint32_t FRIEND_CATEGORY_CLIENT_FIRST = 3; // 3 and 4 exist only on the client

// UI messages.
constexpr uint32_t UI_MSG_FRIEND_ADDED = 0x10000085;         // FriendCliEntryMsg
constexpr uint32_t UI_MSG_FRIEND_ERROR = 0x10000086;         // none
constexpr uint32_t UI_MSG_FRIEND_REMOVED = 0x10000087;       // {friend id}
constexpr uint32_t UI_MSG_FRIEND_RENAME_RESULT = 0x10000088; // FriendCliRenameMsg
constexpr uint32_t UI_MSG_FRIEND_CHANGED = 0x10000089;       // FriendCliChangedMsg

struct FriendCliEntryMsg {
    const FriendEntry* entry;
};
struct FriendCliRenameMsg {
    const char16_t* name;
    uint32_t error;
};
struct FriendCliChangedMsg {
    const FriendEntry* entry;
    uint32_t previousCategory;
    uint32_t previousStatus;
};

// Clears the table and registers the auth-event handler (game UI start).
void FriendCliInitialize();
// Sends own status 0, unregisters the handler, clears the table (game UI end).
void FriendCliShutdown();
// Every entry, without UI messages; own status unknown (4).
void FriendClear();

// Categories 3 and 4: the existing entry of that friend name, or a new one announced; other
// categories ask the auth server (null: its answer adds the entry). Names non-empty.
FriendEntry* FriendAdd(const char16_t* characterName, const char16_t* friendName,
                       uint32_t category);
void FriendRemove(uint32_t friendId);
void FriendSetCategory(uint32_t friendId, uint32_t category);
// Categories 1 and 2 only: asks the auth server to rename.
void FriendRename(uint32_t friendId, const char16_t* friendName);
// Stores it and sends it to the auth server when the auth connection exists.
void FriendSetMyStatus(uint32_t status);
uint32_t FriendGetMyStatus();

// An invalid id is a precondition failure.
FriendEntry* FriendGet(uint32_t friendId);
FriendEntry* FriendEnum(uint32_t* position);
// By character name (exact); null without one.
FriendEntry* FriendFindByName(const char16_t* characterName);
FriendEntry* FriendFindByFriendName(const char16_t* friendName);
FriendEntry* FriendFindByGuid(const uint8_t* userKey);
uint32_t FriendGetCategoryCount(uint32_t category);
// Whether the entry of that character name is on the ignore list; false for a null name.
bool FriendIsIgnored(const char16_t* characterName);
// The entry of that character name and its status; false without one (the chat log's form).
bool FriendFindByName(const char16_t* characterName, uint32_t* status);

// The handler of EVENT_APP: auth events 38, 39, 40 and 44.
void FriendCliOnEvent(const EventInfo* info, const void* payload);

// Test settings: the auth calls and the handler registration go to the given procedures
// (null: the client API and the event loop).
struct FriendCliAuthCalls {
    void (*add)(const char16_t* characterName, const char16_t* friendName, uint32_t code);
    void (*change)(const uint8_t userKey[16], const char16_t* friendName, uint32_t code);
    void (*rename)(const uint8_t userKey[16], const char16_t* friendName);
    void (*setStatus)(uint32_t status);
    void (*handlerAdd)(uint32_t id, EventHandler handler, int32_t priority);
    void (*handlerRemove)(uint32_t id, EventHandler handler);
};
void FriendCliTestSetAuthCalls(const FriendCliAuthCalls* calls);
// An entry put on the list directly (friend and character name alike), or its category
// changed; and a status set on it (added as a friend when missing).
void FriendTestReset();
void FriendTestSet(const char16_t* name, uint32_t category);
void FriendTestSetStatus(const char16_t* name, uint32_t status);

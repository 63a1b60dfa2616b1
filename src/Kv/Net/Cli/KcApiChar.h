// The client API's character requests (select, create, delete, rename), the district
// counts and the map change. Each queues a request and runs the queue; its result
// comes as the application event named with it. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstdint>

constexpr uint32_t NET_DISTRICT_COUNTS = 11;
constexpr uint32_t NET_CHARACTER_DELETION_WORD = 3600;
constexpr int32_t NET_GAME_TYPE_DEFAULT = 11;

// NET_EVENT_CHARACTER_SELECT.
struct NetCharacterSelectRecord {
    uint32_t error;
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t characterId[16];
    IoAddr gameAddr;
    uint32_t value;
};
static_assert(sizeof(NetCharacterSelectRecord) == 88);

// NET_EVENT_CHARACTER_CREATE.
struct NetCharacterCreateRecord {
    uint32_t error;
    uint32_t summaryBytes;
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t summary[NET_CHARACTER_SUMMARY_MAX];
};
static_assert(sizeof(NetCharacterCreateRecord) == 112);

// NET_EVENT_CHARACTER_DELETE.
struct NetCharacterDeleteRecord {
    uint32_t error;
    char16_t name[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetCharacterDeleteRecord) == 44);

// NET_EVENT_CHARACTER_RENAME and NET_EVENT_CHARACTER_RENAME_PAID.
struct NetCharacterRenameRecord {
    uint32_t error;
    char16_t newCharacterName[NET_CHARACTER_NAME_CHARS];
    char16_t oldCharacterName[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetCharacterRenameRecord) == 84);

// NET_EVENT_DISTRICT_COUNTS.
struct NetDistrictCountsRecord {
    uint32_t error;
    uint32_t words[3];
    uint32_t total;
    uint32_t counts[NET_DISTRICT_COUNTS];
};
static_assert(sizeof(NetDistrictCountsRecord) == 64);

// NET_EVENT_MAP_CHANGE.
struct NetMapChangeRecord {
    uint32_t error;
    int32_t gameType;
    uint32_t mapId;
    uint32_t word3;
    int32_t territory;
    uint32_t word5;
    uint8_t characterId[16];
    uint8_t key[16];
    IoAddr gameAddr;
    uint32_t value; // from server message 9
};
static_assert(sizeof(NetMapChangeRecord) == 84);

void KcApiSelectCharacter(const char16_t* name);
void KcApiCreateCharacter(const char16_t* name, const uint8_t characterId[16],
                          uint32_t summaryBytes, const uint8_t* summary);
void KcApiDeleteCharacter(const char16_t* name);
void KcApiRenameCharacter(const char16_t* oldName, const char16_t* newName);
void KcApiRenameCharacterPaid(const char16_t* oldName, const char16_t* newName);
void KcApiRequestDistrictCounts(uint32_t word1, uint32_t word2, uint32_t word3);

// territory NET_TERRITORY_CURRENT (-3): the current one. Name and id become current.
void KcApiChangeMap(int32_t gameType, uint32_t mapId, uint32_t word3, int32_t territory,
                    const char16_t* characterName, const uint8_t characterId[16],
                    const uint8_t key[16], uint32_t word5);
void KcApiChangeMapDefault();

// Server message 17 for a waiting select request: its character id.
void KcApiCharOnSelectReply(uint32_t transId, const uint8_t characterId[16]);

// The client API's account side: the login through the login-client library, the
// account state the login reply fills (ids, territory, access flags, unlocks, rename
// count, character list), logout, and the account-data blob the login delivers.
// Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t NET_CHARACTER_SUMMARY_MAX = 64;
constexpr uint32_t NET_CHARACTER_NAME_CHARS = 20;
constexpr uint32_t NET_ACCOUNT_NAME_CHARS = 64;
constexpr uint32_t NET_AUTH_DATA_MAX = 2048;
constexpr uint32_t NET_LANGUAGE_LAST = 10;
constexpr int32_t NET_TERRITORY_CURRENT = -3; // "keep the current territory"

// Login errors the client makes itself.
enum : uint32_t {
    NET_ERROR_LOGIN_PORTAL_42 = 242,
    NET_ERROR_LOGIN_NOTIFY = 243,
    NET_ERROR_NO_GAME_ACCOUNT = 244,
    NET_ERROR_MANY_GAME_ACCOUNTS = 245,
    NET_ERROR_NO_LOGIN_CLIENT = 248,
    NET_ERROR_NO_GAME_ACCOUNT_CODE = 249,
};

struct NetCharacterSummary {
    uint32_t deletion; // 3600 once a delete of this name succeeded
    uint32_t summaryBytes;
    uint8_t id[16];
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t summary[NET_CHARACTER_SUMMARY_MAX];
    uint32_t word; // sent with the summary; 0 after a rename
};
static_assert(sizeof(NetCharacterSummary) == 132);

// Payload of NET_EVENT_LOGIN.
struct alignas(8) NetLoginRecord {
    uint32_t error;
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    IoAddr gameAddr;
    int32_t territory;
    uint16_t portalCode;     // login-client failures only
    uint8_t portalDetail[6]; // likewise
    uint32_t loginStatus;
    uint32_t replyWord;
    uint32_t accountKind;
    uint8_t accountId[16];
    uint8_t characterId[16];
    uint32_t pad; // the 64-bit sets start on 8 bytes
    uint64_t accessA;
    uint64_t accessB;
    uint32_t replyByte;
    uint32_t renameCount;
    uint32_t extraWords[2]; // message 27
    uint32_t hasExtra;      // message 34 came
    uint8_t extra[12];
};
static_assert(sizeof(NetLoginRecord) == 304);
static_assert(offsetof(NetLoginRecord, gameAddr) == 172);
static_assert(offsetof(NetLoginRecord, portalCode) == 200);
static_assert(offsetof(NetLoginRecord, replyWord) == 212);
static_assert(offsetof(NetLoginRecord, accessA) == 256);
static_assert(offsetof(NetLoginRecord, replyByte) == 272);
static_assert(offsetof(NetLoginRecord, extraWords) == 280);

// Login and account.
// Null email or password: a token for the chosen game account is asked for instead of
// a portal login. Null character name: the current character.
void KcApiLogin(const char16_t* email, const char16_t* password, const char16_t* characterName);
void KcApiChooseGameAccount(const char16_t* name);
// The portal's game-account list as the login-client library answers it: the names
// stay the library's (valid until its next call) and are not checked here.
struct NetGameAccountList {
    const char16_t* const* names;
    uint32_t count;
};
// The record ends the library's 16-byte answer (pointer-sized names in a 64-bit build).
static_assert(sizeof(NetGameAccountList) <= 16);
void KcApiGetGameAccountList(NetGameAccountList* out);
uint32_t KcApiLoginSecondaryAuth(const char16_t* text, uint32_t value);
void KcApiLogout();

void KcApiGetAccountName(char16_t* buffer, uint32_t chars);
uint32_t KcApiGetAccountKind();
void KcApiGetAccountId(uint8_t id[16]);
uint32_t KcApiGetRenameCount();
void KcApiAddRenameCount();
uint64_t KcApiGetAccessFlags(uint32_t widened);
uint64_t KcApiGetAccessFlagsEx(uint32_t widened);
uint32_t KcApiGetUnlockCount(uint32_t type);
int32_t KcApiGetTerritory();
int32_t KcApiGetAccountTerritory();
void KcApiSetTerritory(int32_t territory);
void KcApiSetLanguage(uint32_t language);
uint32_t KcApiGetLanguage();
// The word of NET_EVENT_AUTH_OPENED, or -1 (and the error) without an open connection.
int32_t KcApiGetAuthState(int32_t* word);
void KcApiGetMachineId(uint8_t id[16]);
int32_t KcApiGetConfigStatus();
uint32_t KcApiGetLoginStatus();

// Character list.
uint32_t KcApiGetCharacterCount();
bool KcApiGetCharacterSummaryAt(uint32_t index, NetCharacterSummary* out);
// Zeros when the name (null: the current character) is not listed.
void KcApiGetCharacterSummary(const char16_t* name, NetCharacterSummary* out);
void KcApiGetCurrentCharacter(char16_t name[NET_CHARACTER_NAME_CHARS], uint8_t id[16]);

// Account-data blob: NET_PENDING until the login delivered it and after logout, then
// 0, afterwards the error of the last upload.
int32_t KcApiAuthDataGetStatus();
void KcApiGetAuthData(TArray<uint8_t>* data);
// Replaces the blob (at most NET_AUTH_DATA_MAX bytes) and sets the status.
void KcApiAuthDataSet(const void* data, uint32_t bytes, int32_t status);
void KcApiAuthDataSetStatus(int32_t status);

// Within the client API.
// Emptied character, unlock list and the stores of the account (login and logout).
void KcApiAccountReset();
// A successful e-mail change made the new e-mail the account name.
void KcApiAccountSetName(const char16_t* name);
// Null name: no current character.
void KcApiAccountSetCurrent(const char16_t* name, const uint8_t id[16]);
// The summary of the name, appended zero-filled with only the name when missing.
NetCharacterSummary* KcApiAccountFindOrAddSummary(const char16_t* name);
// Server message 17: the waiting login or select request takes the reply.
void KcApiAccountOnLoginReply(const void* msg);
// The login-client library's notify procedure (registered by KcApiLogin).
void KcApiAccountOnPortalNotify(uint32_t notification, void* param,
                                const struct KcPortalNotice* notice);

// Test seam: the login status word that server message 20 would give.
void KcApiAccountTestSetLoginStatus(uint32_t status);
// Test seam: the account's territory that the login reply would give.
void KcApiAccountTestSetTerritory(int32_t territory);

// The login e-mail for the network layer, in 8-bit characters: at most 127 of them (a
// character past 0xFF is kept as '?').
constexpr uint32_t NET_ACCOUNT_EMAIL_BYTES = 128;
void KcApiSetAccountEmail(const char16_t* email);
const char* KcApiGetAccountEmail();

// The client API's account requests: e-mail and password changes, password reset,
// validation mail, the account's content list, the friend requests, the login
// dialog's small requests, the account-data blob with its upload, and the message
// records the auth server pushes after login. Each request posts one application
// event whose record starts with the error word. Game thread only.
#pragma once

#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t KC_AUTH_DATA_CHUNK_BYTES = 512;
constexpr uint32_t KC_ACCOUNT_CONTENT_MAX = 8;
constexpr uint32_t KC_AUTH_CODE_CHARS = 10;
constexpr uint32_t KC_CHAT_TEXT_CHARS = 256;

// NET_EVENT_CHANGE_EMAIL.
struct KcChangeEmailRecord {
    uint32_t error;
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
    char16_t newEmail[NET_ACCOUNT_NAME_CHARS];
};
static_assert(sizeof(KcChangeEmailRecord) == 260);

// NET_EVENT_CHANGE_PASSWORD (the account name) and NET_EVENT_PASSWORD_RESET (the e-mail).
struct KcAccountNameRecord {
    uint32_t error;
    char16_t name[NET_ACCOUNT_NAME_CHARS];
};
static_assert(sizeof(KcAccountNameRecord) == 132);

// NET_EVENT_ACCOUNT_CONTENT: each entry is the two 16-bit halves of a reply word.
struct KcAccountContentRecord {
    uint32_t error;
    uint32_t word;
    uint32_t count;
    uint32_t entries[KC_ACCOUNT_CONTENT_MAX][2];
};
static_assert(sizeof(KcAccountContentRecord) == 76);

// NET_EVENT_FRIEND_UPDATE (also posted by server message 10).
struct KcFriendUpdateRecord {
    uint32_t error;
    uint32_t newState;
    uint8_t friendId[16]; // zero for the by-name form
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    char16_t friendName[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(KcFriendUpdateRecord) == 104);

// NET_EVENT_FRIEND_INFO.
struct KcFriendInfoRecord {
    uint32_t error;
    uint8_t friendId[16];
    char16_t name[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(KcFriendInfoRecord) == 60);

// NET_EVENT_FRIEND_STATUS (server message 11).
struct KcFriendStatusRecord {
    uint8_t id[16];
    char16_t first[20];
    char16_t second[20];
    uint32_t word;
};
static_assert(sizeof(KcFriendStatusRecord) == 100);

// NET_EVENT_FRIEND_NOTICE_A and _B (server messages 32 and 33).
struct KcFriendNoticeRecord {
    char16_t name[20];
    uint32_t word;
    uint32_t byteA;
    uint32_t byteB;
    uint32_t half;
};
static_assert(sizeof(KcFriendNoticeRecord) == 56);

// NET_EVENT_WHISPER: posted up to one character past the text's terminator (2 x text
// length + 48 bytes), so the array has room for that character after the longest text.
struct KcWhisperRecord {
    uint32_t word;
    char16_t name[20];
    char16_t text[256 + 1];
};
static_assert(offsetof(KcWhisperRecord, text) == 44);

// NET_EVENT_SERVER_TEXT.
struct KcServerTextRecord {
    uint32_t wordA;
    uint32_t wordB;
    char16_t textA[512];
    char16_t textB[512];
};
static_assert(sizeof(KcServerTextRecord) == 2056);

// NET_EVENT_STATUS_OVERRIDE.
struct KcStatusOverrideRecord {
    uint32_t error;
    uint32_t value;
};
static_assert(sizeof(KcStatusOverrideRecord) == 8);

// One message record; the first key word is the record's kind.
struct KcMessageRecord {
    uint32_t key[4];
    uint32_t word;
    char16_t firstName[20];
    char16_t secondName[20];
    uint64_t time; // file time (OsTimeFromDayMinute)
    char16_t text[256];
};
static_assert(sizeof(KcMessageRecord) == 624);
static_assert(offsetof(KcMessageRecord, time) == 104);

// Account management.
// A new account: the server gets the lowered e-mail and the credential hash of the pair,
// never the password. NET_EVENT_CREATE_ACCOUNT carries the error alone.
void KcApiCreateAccount(const char16_t* email, const char16_t* password);
void KcApiChangeEmail(const char16_t* newEmail, const char16_t* password);
void KcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
void KcApiRequestPasswordReset(const char16_t* email);
void KcApiRequestValidationMail();
void KcApiRequestAccountContent();

// Account data: replaces the blob and uploads it. True when the upload was queued or
// the blob is unchanged; false before the login delivered a blob.
bool KcApiSaveAuthData(uint32_t bytes, const void* data);

// Friends.
void KcApiFriendAddByName(const char16_t* characterName, const char16_t* friendName,
                          uint32_t newState);
void KcApiFriendUpdate(const uint8_t friendId[16], const char16_t* friendName, uint32_t newState);
void KcApiRequestFriendInfo(const uint8_t friendId[16], const char16_t* name);
// With an open auth connection only; no request, no event.
void KcApiSetFriendStatus(uint32_t status);
void KcApiRequestStatusOverride();

// The first record whose key is this one; false when none.
bool KcApiGetMessageRecord(const uint32_t key[4], KcMessageRecord* out);

// Login dialog. The matrix-card answer goes out cut to its first 9 characters.
void KcApiSendAuthCode(const char16_t* code);
// The agreement version the player accepted (its low byte); with an open auth
// connection only, no request.
void KcApiAcceptEula(uint8_t version);
void KcApiSendChatText(const char16_t* text);

// Part of the account-state reset (login, logout): frees the message records.
void KcApiAcctReset();

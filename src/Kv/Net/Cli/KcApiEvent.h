// The application events of the network layer: the one list of codes that the
// server connections, the client API and the file client post to the game's event
// context (the code word of EventAppHdr), with their names and payload sizes.
#pragma once

#include <cstdint>

enum : uint32_t {
    NET_EVENT_FILE_DONE = 0,
    NET_EVENT_CONNECT_FAILED = 4,
    NET_EVENT_CONNECTED = 5,
    NET_EVENT_DISCONNECTED = 6,
    NET_EVENT_CONN_CLOSED = 7,
    NET_EVENT_CONN_DATA = 8,
    NET_EVENT_AUTH_LOOKUP = 9,
    NET_EVENT_AUTH_OPENED = 10,
    NET_EVENT_CREATE_ACCOUNT = 13,
    NET_EVENT_LOGIN = 14,
    NET_EVENT_LOGIN_STATUS = 15,
    NET_EVENT_CHANGE_EMAIL = 16,
    NET_EVENT_EMAIL_VALIDATION = 17,
    NET_EVENT_PASSWORD_RESET = 18,
    NET_EVENT_CHANGE_PASSWORD = 19,
    NET_EVENT_AUTH_DATA_SAVED = 21,
    NET_EVENT_ACCOUNT_CONTENT = 25,
    NET_EVENT_ACCESS_CHANGED = 26,
    NET_EVENT_DISTRICT_COUNTS = 27,
    NET_EVENT_MAP_CHANGE = 29,
    NET_EVENT_GAME_CONNECT = 30,
    NET_EVENT_GAME_DISCONNECT = 31,
    NET_EVENT_CHARACTER_DELETE = 33,
    NET_EVENT_CHARACTER_SELECT = 35,
    NET_EVENT_CHARACTER_CREATE = 36,
    NET_EVENT_CHARACTER_RENAME = 37,
    NET_EVENT_FRIEND_UPDATE = 38,
    NET_EVENT_FRIEND_INFO = 39,
    NET_EVENT_FRIEND_NOTICE_A = 40,
    NET_EVENT_FRIEND_NOTICE_B = 41,
    NET_EVENT_AUTH_STATUS = 43,
    NET_EVENT_FRIEND_STATUS = 44,
    NET_EVENT_WHISPER = 45,
    NET_EVENT_SERVER_TEXT = 46,
    NET_EVENT_COMM_NOTICE = 47,      // {u32 value}
    NET_EVENT_MESSAGE_ADDED = 48,
    NET_EVENT_COMM_NAME_RESULT = 49, // {u32 code, name[20]}
    NET_EVENT_MESSAGES_DONE = 50,
    NET_EVENT_SERVER_CONFIG = 51,
    NET_EVENT_STORE_RESULT = 55,
    NET_EVENT_STORE_CATALOG = 56,
    NET_EVENT_STORE_PURCHASE = 59,
    NET_EVENT_STORE_PRODUCTS = 60,
    NET_EVENT_STORE_ACCOUNT = 62,
    NET_EVENT_PING = 162,
    NET_EVENT_STORE_QUOTE = 190,
    NET_EVENT_AUTH_CODE = 191,
    NET_EVENT_STATUS_OVERRIDE = 193,
    NET_EVENT_STORE_PHONE = 201,
    NET_EVENT_CHARACTER_RENAME_PAID = 203,
    NET_EVENT_PORTAL_VALUE = 205,
};

// Payload sizes that are not one fixed number.
constexpr int32_t NET_EVENT_BYTES_VARIABLE = -1; // connection data, whispers
constexpr int32_t NET_EVENT_BYTES_4_OR_8 = -2;   // store results

struct NetEventInfo {
    uint32_t code;
    const char* name;
    int32_t bytes; // payload after the header, or one of the markers above
};

// The row of a code, or null for a code the network layer never posts.
const NetEventInfo* NetEventGetInfo(uint32_t code);
// Every row, in code order.
const NetEventInfo* NetEventGetTable(uint32_t* count);
// Whether a payload of this size is one the code can carry.
bool NetEventIsSizeValid(uint32_t code, uint32_t bytes);

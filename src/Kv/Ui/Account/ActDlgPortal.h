// The two dialogs of a login through the account portal: choosing one of the portal
// account's game accounts, and typing the one-time code the portal asks for. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- Choose account ----

enum : int32_t {
    ACT_CHOOSE_CHILD_TEXT = 0,
    ACT_CHOOSE_CHILD_LIST = 1,
    ACT_CHOOSE_CHILD_CANCEL = 2,
    ACT_CHOOSE_CHILD_OK = 3,
};
// m_flags: bit 0 busy, bit 1 the one selection was sent.
constexpr uint32_t ACT_CHOOSE_FLAG_BUSY = 1;
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 2;
constexpr uint32_t ACT_CHOOSE_TEXT = 88097;
constexpr uint32_t ACT_CHOOSE_URL = 10;
// At most this many game accounts are listed; names are cut to the account-name field.
constexpr uint32_t ACT_CHOOSE_ACCOUNTS_MAX = 256;
// Notifications: 6 with the chosen name (const char16_t*), 7 cancelled.
int ActDlgChooseAcctProc(const FrameMsgHdr* hdr, const void* param, void* result);

// List item: create parameter the name; class messages 71 not selected, 72 selected, 73
// copies the name (parameter: the buffer's characters as a word; result: the buffer).
enum : int32_t {
    ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT = 0,
    ACT_CHOOSE_ITEM_CHILD_NAME = 1,
};
constexpr uint32_t ACT_CHOOSE_ITEM_MSG_GET_NAME = 73;
constexpr uint32_t ACT_CHOOSE_ITEM_COLOR = 0xFFF0F0F0;
constexpr uint32_t ACT_CHOOSE_ITEM_COLOR_SELECTED = 0xFFFFEAB8;
int ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Secondary authentication ----

enum : int32_t {
    ACT_AUTH2_CHILD_TEXT = 0,
    ACT_AUTH2_CHILD_LINK = 1,
    ACT_AUTH2_CHILD_LABEL = 2,
    ACT_AUTH2_CHILD_CODE = 3,
    ACT_AUTH2_CHILD_REMEMBER = 4,
    ACT_AUTH2_CHILD_OK = 5,
    ACT_AUTH2_CHILD_CANCEL = 6,
};
constexpr uint32_t ACT_AUTH2_TEXT = 88922;
constexpr uint32_t ACT_AUTH2_TEXT_WORD_4 = 99707;
constexpr uint32_t ACT_AUTH2_TEXT_LINK = 100278;
constexpr uint32_t ACT_AUTH2_TEXT_LABEL = 100276;
constexpr uint32_t ACT_AUTH2_TEXT_REMEMBER = 100277;
constexpr uint32_t ACT_AUTH2_CODE_CHARS = 8;
// Create parameter: the portal's word, as a word. Notification 6 when done (cancelled or
// a login result arrived).
int ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The account editor, the Game frame's child while the player edits the account: it opens
// on a panel that explains the account's type and offers to change the account name
// (e-mail), the password or the postal address, shows the account's content, or takes
// the player through a password reset. Most changes lead to the account web site.
// A chain of states with a child-frame table. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The editor's states; 24 serves only as the next link of a complete panel.
enum EEditState : uint32_t {
    EDIT_STATE_ADDRESS = 2,
    EDIT_STATE_PASSWORD = 3,
    EDIT_STATE_WEB_FIRST = 4, // 4..10: the account web site's forms
    EDIT_STATE_WEB_ACCOUNT_NAME = 5,
    EDIT_STATE_WEB_LAST = 10,
    EDIT_STATE_EMAIL = 11,
    EDIT_STATE_RESET = 13,
    EDIT_STATE_RESET_NEXT = 14,
    EDIT_STATE_TYPE_DEFAULT = 15,
    EDIT_STATE_CONTENT_BILLING = 16,
    EDIT_STATE_TYPE_DEFAULT_B = 17,
    EDIT_STATE_TYPE_KIND_9 = 18,
    EDIT_STATE_TYPE_KIND_4 = 19,
    EDIT_STATE_TYPE_OTHER = 20,
    EDIT_STATE_TYPE_KIND_8 = 21,
    EDIT_STATE_CONTENT = 23,
    EDIT_STATE_COMPLETE = 24,
    EDIT_STATES = 25,
};

// Frame styles the Game frame gives: open on the password reset, or on the content.
constexpr uint32_t ACT_EDIT_STYLE_RESET = 0x2000;
constexpr uint32_t ACT_EDIT_STYLE_CONTENT = 0x4000;
constexpr uint32_t ACT_EDIT_STYLE_CLASS = 0x80;

enum : int32_t {
    ACT_EDIT_CHILD_WEB = 1,
    ACT_EDIT_CHILD_ADDRESS = 2,
    ACT_EDIT_CHILD_BOTTOM_BAR = 3,
    ACT_EDIT_CHILD_CANCEL = 7,
    ACT_EDIT_CHILD_CHANGE = 8,
    ACT_EDIT_CHILD_NEXT = 10,
    ACT_EDIT_CHILD_PREV = 11,
    ACT_EDIT_CHILD_RESET = 12,
    ACT_EDIT_CHILD_TITLE = 13,
    ACT_EDIT_CHILD_EMAIL = 14,
    ACT_EDIT_CHILD_PASSWORD = 15,
    ACT_EDIT_CHILD_PASSWORD_RESET = 16,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 17,
    ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME = 18,
    ACT_EDIT_CHILD_TYPE_PASSWORD = 20,
    ACT_EDIT_CHILD_TYPE_ADDRESS = 21,
    ACT_EDIT_CHILD_BORDER = 22,
    ACT_EDIT_CHILD_VANTREL_EXPLAIN = 23,
    ACT_EDIT_CHILD_CONTENT = 24,
    ACT_EDIT_CHILD_ROWS = 25,
    ACT_EDIT_CHILD_ERROR = 28,
    ACT_EDIT_CHILD_SUCCESS = 29,
    ACT_EDIT_CHILD_WAIT = 30, // + the request's transaction type
};
// Notifications to the Game frame: 6 closed, 7 the content panel's store link.
constexpr uint32_t ACT_EDIT_NOTIFY_CLOSED = 6;
constexpr uint32_t ACT_EDIT_NOTIFY_STORE = 7;
constexpr uint32_t ACT_EDIT_URL_ACCOUNT = 17;
constexpr uint32_t ACT_EDIT_URL_VANTREL = 34;
// A password reset the server refuses with this error goes to the account web site.
constexpr uint32_t ACT_EDIT_ERROR_RESET_WEB = 84;

enum : uint32_t {
    ACT_EDIT_TEXT_SUCCESS_EMAIL = 314,
    ACT_EDIT_TEXT_SUCCESS_RESET = 341,
    ACT_EDIT_TEXT_SUCCESS_PASSWORD = 323,
};

// The web-form panel ("AccountEditWeb", "Email", "Password", "PasswordReset"): a titled
// form whose fields follow the editor's state, which it asks for with notification 72
// (result: the state as a word). It tells the editor whether its input is complete: 6 or
// 7 in the e-mail and password states, 7 or 8 in the password-reset states.
enum : int32_t {
    ACT_EDIT_WEB_CHILD_TITLE = 1,
    ACT_EDIT_WEB_CHILD_FIRST = 2,  // the e-mail or old-password edit
    ACT_EDIT_WEB_CHILD_SECOND = 3, // the password or new-password edit
};
enum : uint32_t {
    ACT_EDIT_WEB_MSG_READ = FRAME_MSG_EX,      // 71, parameter: ActEditWebRecord* to fill
    ACT_EDIT_WEB_MSG_CLEAR = FRAME_MSG_EX + 1, // the passwords typed are wiped
};
constexpr uint32_t ACT_EDIT_WEB_NOTIFY_STATE = 72;
constexpr uint32_t ACT_EDIT_WEB_PASSWORD_CHARS = 101;
constexpr uint32_t ACT_EDIT_WEB_ADDRESS_CHARS = 64;
// What the panel's fields hold, by state: the password change puts the old password at
// character 0 and the new one at 101; the e-mail change and the reset put the address
// at character 36 and (e-mail change) the password at 100.
struct ActEditWebRecord {
    char16_t text[2 * ACT_EDIT_WEB_PASSWORD_CHARS];
};
constexpr uint32_t ACT_EDIT_WEB_OLD_PASSWORD = 0;
constexpr uint32_t ACT_EDIT_WEB_NEW_PASSWORD = 101;
constexpr uint32_t ACT_EDIT_WEB_ADDRESS = 36;
constexpr uint32_t ACT_EDIT_WEB_PASSWORD = 100;
static_assert(ACT_EDIT_WEB_ADDRESS + ACT_EDIT_WEB_ADDRESS_CHARS == ACT_EDIT_WEB_PASSWORD);
static_assert(ACT_EDIT_WEB_PASSWORD + ACT_EDIT_WEB_PASSWORD_CHARS <=
              2 * ACT_EDIT_WEB_PASSWORD_CHARS);

int ActEditWebProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The client API as the editor calls it. Tests record the requests through their own
// table (null: the client API's functions); the product never sets one.
struct ActEditApi {
    uint32_t (*getAccountKind)();
    void (*changeEmail)(const char16_t* address, const char16_t* password);
    void (*changePassword)(const char16_t* oldPassword, const char16_t* newPassword);
    void (*requestPasswordReset)(const char16_t* address);
    void (*cancel)(uint32_t type);
};
void ActEditTestSetApi(const ActEditApi* api);
// The live editor's state and next link; a jump to a state as the chain makes one (the
// panels of states 2, 3 and 11 open only this way: the type panel's choices lead to the
// web site).
uint32_t ActEditTestGetState(uint32_t* next);
void ActEditTestJumpToState(uint32_t state);

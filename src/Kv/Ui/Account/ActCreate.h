// Account creation (the Game frame's child 1): a wizard that creates a new game account
// from an e-mail address and a password, or logs in to an existing one. A chain of states
// and one child table say which children each state shows; the start panel ("Login")
// offers the two ways and holds the account login panel. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Ui/UiChildFrame.h"

#include <cstdint>

// States of the chain.
enum : uint32_t {
    CREATE_STATE_START = 1,
    CREATE_STATE_ACCOUNT = 2,
    CREATE_STATE_LOGIN = 6,
    CREATE_STATES = 7,
};

// Children: the table's rows by code, then the wizard's own.
enum : int32_t {
    ACT_CREATE_CHILD_BOTTOM_BAR = 0,
    ACT_CREATE_CHILD_EMAIL = 4,
    ACT_CREATE_CHILD_CANCEL = 6,
    ACT_CREATE_CHILD_CREATE = 7,
    ACT_CREATE_CHILD_LOGIN = 8,
    ACT_CREATE_CHILD_BTN_LOGIN = 9,
    ACT_CREATE_CHILD_NEXT = 10,
    ACT_CREATE_CHILD_PREV = 12,
    ACT_CREATE_CHILD_TITLE = 13,
    ACT_CREATE_CHILD_ROWS = 14,
    ACT_CREATE_CHILD_WAIT = 15,
    ACT_CREATE_CHILD_ERROR = 17,
    ACT_CREATE_CHILD_DONE = 18,
};
// The table (ACT_CREATE_CHILD_ROWS rows; codes without a child have an empty row).
const UiChildFrameDef* ActCreateGetChildTable();
// The title text of a state, 0 for a state without one.
uint32_t ActCreateStateTitle(uint32_t state);

// Start panel children.
enum : int32_t {
    ACT_CREATE_START_CHILD_BORDER_ADD = 0,
    ACT_CREATE_START_CHILD_BORDER_CREATE = 1,
    ACT_CREATE_START_CHILD_ADD = 2,
    ACT_CREATE_START_CHILD_CREATE = 3,
    ACT_CREATE_START_CHILD_BANNER = 4,
    ACT_CREATE_START_CHILD_AUTH = 5,
    ACT_CREATE_START_CHILD_HEADER = 6,
    ACT_CREATE_START_CHILD_CHOOSE = 7,
    ACT_CREATE_START_CHILD_SECONDARY = 8,
    ACT_CREATE_START_CHILD_WAIT = 9,
    ACT_CREATE_START_CHILD_ERROR_11 = 10,
    ACT_CREATE_START_CHILD_ERROR = 11,
};
// Start panel notifications to the wizard.
enum : uint32_t {
    ACT_CREATE_START_NOTIFY_LOGIN = 6,  // data: 1 logged in, 0 not (as a word)
    ACT_CREATE_START_NOTIFY_VALID = 7,  // data: the login panel's validity (as a word)
    ACT_CREATE_START_NOTIFY_CHOICE = 8, // data: 0 log in, 1 create (as a word)
    ACT_CREATE_START_NOTIFY_STATE = 9,  // result: uint32_t*, the wizard's state
};
// Choices.
constexpr uint32_t ACT_CREATE_CHOICE_LOGIN = 0;
constexpr uint32_t ACT_CREATE_CHOICE_CREATE = 1;

// Texts, art and styles.
enum : uint32_t {
    ACT_CREATE_TEXT_TITLE_START = 78,
    ACT_CREATE_TEXT_TITLE_ACCOUNT = 76,
    ACT_CREATE_TEXT_CREATE = 447,
    ACT_CREATE_TEXT_CREATED = 298,
    ACT_CREATE_TEXT_ADD = 161,
    ACT_CREATE_TEXT_NEW = 162,
    ACT_CREATE_TEXT_HEADER = 160,
};
constexpr uint32_t ACT_CREATE_ART_BANNER = 192400;
constexpr uint32_t ACT_CREATE_DONE_STYLE = 0x10A0;
constexpr uint32_t ACT_CREATE_CLASS_STYLE = 0x80;
constexpr uint32_t ACT_CREATE_AUTH_STYLE = 0x4000 | 0x8000;
constexpr uint32_t ACT_CREATE_SECONDARY_STYLE = 0x330;
constexpr uint32_t ACT_CREATE_CHOOSE_STYLE = 0x30;
constexpr float ACT_CREATE_FADE_SECONDS = 0.25f;
// The portal's ask for a choice among its game accounts, during a login.
constexpr uint32_t ACT_CREATE_EVENT_PORTAL_ACCOUNTS = 204;

// The wizard (create parameter: ignored) and its start panel (create parameter: the
// wizard's object, asserted).
int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActCreateStartProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The client API as the wizard calls it; the product's functions unless a test installs
// its recorder (null: the product's). Login, logout and cancel go through ActLoginGetApi,
// the portal's account choice through ActStepGetApi.
struct ActCreateApi {
    void (*createAccount)(const char16_t* email, const char16_t* password);
};
void ActCreateTestSetApi(const ActCreateApi* api);

// The login form: the login dialog (slot DLG_LOGIN of the login screen), the account
// login panel ("Login") that the login dialog, account creation and the password
// confirmation embed, and the account login control inside it (account-name edit with
// the account domain suffix, password edit, remember check box). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The credentials record: zero-filled before use and zeroed again after the request.
constexpr uint32_t ACT_LOGIN_ACCOUNT_CHARS = 64; // the terminator included
constexpr uint32_t ACT_LOGIN_PASSWORD_AREA = 202;
constexpr uint32_t ACT_LOGIN_PASSWORD_CHARS = 101; // the terminator included
struct ActLoginCredentials {
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS];
    char16_t password[ACT_LOGIN_PASSWORD_AREA];
};
static_assert(sizeof(ActLoginCredentials) == 532);

// Account login control: class messages (the panel relays them to its current page).
enum : uint32_t {
    ACT_CTL_LOGIN_MSG_READ = 1071, // parameter: ActLoginCredentials*
    ACT_CTL_LOGIN_MSG_CLEAR = 1072,
    ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1073,
    ACT_CTL_LOGIN_MSG_IS_VALID = 1074, // result: uint32_t
    ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1075,
    ACT_CTL_LOGIN_MSG_FOCUS = 1076,
    ACT_CTL_LOGIN_MSG_SET_TERRITORY = 1077, // parameter: the territory 0..2 as a word
};
// Control children and styles.
enum : int32_t {
    ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT = 0,
    ACT_CTL_LOGIN_CHILD_ACCOUNT = 1,
    ACT_CTL_LOGIN_CHILD_REMEMBER = 2,
    ACT_CTL_LOGIN_CHILD_TXT_PASSWORD = 3,
    ACT_CTL_LOGIN_CHILD_PASSWORD = 4,
};
constexpr uint32_t ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT = 0x1000;
constexpr uint32_t ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000;
// Account-name edit class messages.
enum : uint32_t {
    ACT_CTL_LOGIN_EDIT_MSG_GET_ACCOUNT = 83,   // parameter: characters; result: char16_t*
    ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY = 84, // parameter: the territory as a word
};
constexpr uint32_t LOGIN_TERRITORIES = 3;
// Suffix kinds (the suffix text child's user data); 7 shows none.
constexpr uint32_t ACT_LOGIN_SUFFIX_NONE = 7;
// The suffix text of a kind, null for kinds without one.
const char16_t* ActLoginSuffixText(uint32_t kind);

// Login dialog children.
enum : int32_t {
    ACT_DLG_LOGIN_CHILD_PANEL = 1,
    ACT_DLG_LOGIN_CHILD_LOGIN = 2,
    ACT_DLG_LOGIN_CHILD_CREATE = 3,
    ACT_DLG_LOGIN_CHILD_TERRITORY = 4,
    ACT_DLG_LOGIN_CHILD_TXT_TERRITORY = 5,
    ACT_DLG_LOGIN_CHILD_FORGOT = 6,
    ACT_DLG_LOGIN_CHILD_SUPPORT = 8,
    ACT_DLG_LOGIN_CHILD_NET_DIAG = 9,
    ACT_DLG_LOGIN_CHILD_MESSAGE = 10,
    ACT_DLG_LOGIN_CHILD_WAIT = 11,
    ACT_DLG_LOGIN_CHILD_ERROR = 12,
};
// Login dialog class messages.
enum : uint32_t {
    ACT_DLG_LOGIN_MSG_SUBMIT = 71, // parameter: const ActDlgLoginSubmit*
    ACT_DLG_LOGIN_MSG_CLEAR = 72,
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 73,
    ACT_DLG_LOGIN_MSG_READ = 74, // parameter: ActLoginCredentials*
};
// Message 71: a password for the panel's account name, or all three texts. Null account:
// the panel's; null character: the `character` option.
struct ActDlgLoginSubmit {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};
// Login dialog notifications to the login screen.
enum : uint32_t {
    ACT_DLG_LOGIN_NOTIFY_DONE = 6, // data: const ActDlgLoginDone*
    ACT_DLG_LOGIN_NOTIFY_CREATE = 7,
    ACT_DLG_LOGIN_NOTIFY_PORTAL = 10, // data: the event's word
};
struct NetLoginRecord;
struct ActDlgLoginDone {
    const NetLoginRecord* login;
    uint32_t emailStatus;
};

// Texts, art-free ids and preferences of the form.
constexpr uint32_t ACT_DLG_LOGIN_TEXT_BAD_EMAIL = 1276;
constexpr uint32_t ACT_DLG_LOGIN_PREF_ACCOUNT = 0;   // string
constexpr uint32_t ACT_DLG_LOGIN_PREF_CHARACTER = 2; // string
constexpr uint32_t ACT_DLG_LOGIN_PREF_REMEMBER = 45; // flag
// GmNameValidateEmail's mode for account names: "*@*", '\' read as '@'.
constexpr uint32_t ACT_DLG_LOGIN_EMAIL_MODE = 6;
// Shown in place of error 3039, which leaves the dialog usable at once.
constexpr uint32_t ACT_DLG_LOGIN_ERROR_SHOWN_AS = 247;
constexpr uint32_t ACT_DLG_LOGIN_ERROR_RETRY = 3039;
constexpr uint32_t ACT_DLG_LOGIN_ERROR_LOGOUT = 8;

int ActDlgLoginProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: const ActDlgLoginPanelCreate* (asserted).
struct ActDlgLoginPanelCreate {
    const char16_t* account;   // null or empty: none
    const char16_t* character; // likewise
};
int ActDlgLoginPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActCtlLoginLegacyProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActCtlLoginAccountEditProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tests: the network diagnostics run this with the report path in place of the modal
// utility (null: the utility).
void ActDlgLoginTestSetNetDiag(void (*run)(const char16_t* reportPath));

// Per system: the report path in the user-data folder (created), and the utility's run.
void IActDlgLoginNetDiagPath(char16_t* path, uint32_t chars);
void IActDlgLoginNetDiagRun(const char16_t* path);

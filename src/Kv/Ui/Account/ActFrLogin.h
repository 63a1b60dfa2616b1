// The login screen: the pregame frame's child 0 while nobody is logged in. It holds the
// screen's furniture (logo, bottom bar, hide-UI toggle, options button, the age-rating
// notice of region 1) and one dialog slot at a time for the steps of a login, drives
// their order and hands the finished login to the pregame frame. The login dialog and
// the account login panel it embeds are in ActDlgLogin.h. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstddef>
#include <cstdint>

struct UiPregameAccount;

// Children by child code; dialog slot n lives at ACT_FR_CHILD_DIALOG + n.
enum : int32_t {
    ACT_FR_CHILD_BOTTOM_BAR = 0,
    ACT_FR_CHILD_HIDE_UI = 1,
    ACT_FR_CHILD_RATING = 2,
    ACT_FR_CHILD_RATING_REASON = 3,
    ACT_FR_CHILD_MOTD = 4,
    ACT_FR_CHILD_OPTIONS = 5,
    ACT_FR_CHILD_MAIL_SENT = 6,
    ACT_FR_CHILD_MATRIX_ERROR = 7,
    ACT_FR_CHILD_RATING_TEXT = 9,
    ACT_FR_CHILD_DIALOG = 10,
};

// Dialog slots.
enum : uint32_t {
    DLG_EULA,
    DLG_LOGIN,
    DLG_MATRIX_CARD,
    DLG_CHANGE_EMAIL,
    DLG_VALIDATION_ERROR,
    DLG_CHOOSE_ACCOUNT,
    DLG_SECONDARY_AUTH,
    DIALOGS
};

// Notifications to the pregame frame.
enum : uint32_t {
    ACT_LOGIN_NOTIFY_DONE = 6,           // data: const NetLoginRecord* (the screen's copy)
    ACT_LOGIN_NOTIFY_CREATE_ACCOUNT = 7, // data: const int32_t* (the effective region)
    ACT_LOGIN_NOTIFY_EDIT_ACCOUNT = 8,
};

// Login screen art, forms, texts and preferences.
constexpr uint32_t ACT_FR_ART_LOGO = 134737;
constexpr uint32_t ACT_FR_ART_LOGO_LANGUAGE_6 = 164309;
constexpr uint32_t ACT_FR_ART_LOGO_LANGUAGE_7 = 199311;
constexpr uint32_t ACT_FR_ART_RATING = 106033;
constexpr uint32_t ACT_FR_ART_RATING_BORDER = 296233;
constexpr uint32_t ACT_FR_ART_BORDER_PANEL[2] = {191398, 191400};
constexpr uint32_t ACT_FR_TEXT_OPTIONS = 1345;
constexpr uint32_t ACT_FR_TEXT_RATING = 73187;
constexpr uint32_t ACT_FR_TEXT_CHANGED_EMAIL = 315;
constexpr uint32_t ACT_FR_TEXT_MAIL_SENT = 338;
constexpr uint32_t ACT_FR_PREF_HIDE_UI = 20;
// Titles at or past this id name no text.
constexpr uint32_t ACT_FR_TEXT_NONE = 100298;
// The locale's region with the rating notice.
constexpr int32_t ACT_FR_REGION_RATED = 1;

// The screen's instance record.
struct ActFrLoginData {
    int32_t region;       // announced by the auth server, -1 while none is
    int32_t localeRegion; // OsGetLocaleRegion
    NetLoginRecord login; // the last login result
    uint32_t emailStatus;
};

// Create parameter: handed unchanged to the login dialog (the account name to preset,
// or null).
int ActFrLoginFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Opens dialog slot `slot` (asserts "dialog < DIALOGS" and a free slot) with the
// game dialog class and the slot's title; returns the new frame.
FrameId ActFrCreateDialog(FrameId frame, uint32_t slot, uint32_t style, const void* createParam);
// The frame in the slot, 0 when the slot is empty.
FrameId ActFrGetDialog(FrameId frame, uint32_t slot);
// The effective region: the announced one, else the locale's.
int32_t ActFrLoginGetRegion(FrameId frame);

// The bottom bar, the rating art's bordered frame, and the border panel class of the
// account panels (class parameter: bit 0 picks the art, 4 or 8 the colour column).
int ActFrBottomBarProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActFrRatingBorderProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActFrBorderProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Logs in with the login dialog's account name and this password (class message 71).
void ActFrLoginSubmitPassword(FrameId frame, const char16_t* password);
// The pregame's view of a completed login; the name points into the record.
void ActFrLoginGetAccount(const NetLoginRecord* login, UiPregameAccount* account);

// The client API as the login screens call it: the program's start-up installs the
// client API's functions (a test installs its recorder). Until a table is installed the
// requests go nowhere, with a log line.
struct ActLoginApi {
    void (*login)(const char16_t* email, const char16_t* password, const char16_t* character);
    void (*logout)();
    void (*cancel)(uint32_t type);
    void (*acceptEula)(uint8_t version);
    void (*sendMatrixCardAnswer)(const char16_t* answer);
};
void ActLoginInstallCalls(const ActLoginApi* api);
// The installed table, null when none is.
const ActLoginApi* ActLoginGetCalls();
// The installed table, or one that logs each request and drops it.
const ActLoginApi& ActLoginGetApi();

// The dialogs after a password login that concern the account itself: the end-user
// agreement of the account's territory (accept or decline), the e-mail validation
// error (change the address, send the mail again, go on, or cancel) and the form that
// changes the address, which is also the account name. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- Agreement ----

enum : int32_t {
    ACT_EULA_CHILD_TITLE = 0,
    ACT_EULA_CHILD_TEXT = 1,
    ACT_EULA_CHILD_ACCEPT = 2,
    ACT_EULA_CHILD_DECLINE = 3,
};
constexpr uint32_t TERRITORIES = 7;
constexpr uint32_t ACT_EULA_TEXT_TITLE = 82;
constexpr uint32_t ACT_EULA_TEXT_ACCEPT = 83;
constexpr uint32_t ACT_EULA_TEXT_DECLINE = 84;
// The text is laid out this much narrower than the dialog.
constexpr float ACT_EULA_TEXT_INSET = 20;
constexpr float ACT_EULA_TEXT_HEIGHT = 100000;
// Notifications: 6 accepted (data: the version as a word), 7 declined.
constexpr uint32_t ACT_EULA_NOTIFY_ACCEPT = 6;
constexpr uint32_t ACT_EULA_NOTIFY_DECLINE = 7;
// Create parameter: the territory as a word (asserted below TERRITORIES).
int ActDlgEulaProc(const FrameMsgHdr* hdr, const void* param, void* result);
// One laid-out line of the text; create parameter a const FrameTextLine*.
int ActDlgEulaLineProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- E-mail validation error ----

enum : int32_t {
    ACT_VALIDATION_CHILD_TITLE = 0,
    ACT_VALIDATION_CHILD_CHANGE = 1,
    ACT_VALIDATION_CHILD_RESEND = 2,
    ACT_VALIDATION_CHILD_GO_ON = 3,
    ACT_VALIDATION_CHILD_CANCEL = 4,
    ACT_VALIDATION_CHILD_MESSAGE = 5,
    ACT_VALIDATION_CHILD_WAIT = 6,
};
constexpr uint32_t NET_MAIL_VALIDATION_REJECTED = 2;
constexpr uint32_t NET_MAIL_VALIDATION_RETURNED = 3;
// Notifications: 6 change the address, 7 cancel, 8 go on, 9 a new mail was sent.
enum : uint32_t {
    ACT_VALIDATION_NOTIFY_CHANGE = 6,
    ACT_VALIDATION_NOTIFY_CANCEL = 7,
    ACT_VALIDATION_NOTIFY_GO_ON = 8,
    ACT_VALIDATION_NOTIFY_SENT = 9,
};
// Create parameter: const ActDlgLoginDone* (the login record and the e-mail status).
int ActDlgValidationErrorProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Change e-mail ----

enum : int32_t {
    ACT_EMAIL_CHILD_TITLE = 0,
    ACT_EMAIL_CHILD_EMAIL_1 = 1,
    ACT_EMAIL_CHILD_EMAIL_2 = 2,
    ACT_EMAIL_CHILD_PASSWORD = 3,
    ACT_EMAIL_CHILD_TXT_EMAIL_1 = 4,
    ACT_EMAIL_CHILD_TXT_EMAIL_2 = 5,
    ACT_EMAIL_CHILD_TXT_PASSWORD = 6,
    ACT_EMAIL_CHILD_SUBMIT = 7,
    ACT_EMAIL_CHILD_CANCEL = 8,
    ACT_EMAIL_CHILD_WAIT = 9,
    ACT_EMAIL_CHILD_MESSAGE = 10,
};
constexpr uint32_t ACT_EMAIL_TEXT_BAD = 1276;
constexpr uint32_t ACT_EMAIL_TEXT_MISMATCH = 316;
constexpr uint32_t ACT_EMAIL_TEXT_SAME = 317;
constexpr uint32_t ACT_EMAIL_ADDRESS_CHARS = 64;   // the terminator included
constexpr uint32_t ACT_EMAIL_PASSWORD_CHARS = 101; // likewise
// Notifications: 6 changed (data: the event's 260-byte record), 7 cancelled.
int ActCtlChangeEmailProc(const FrameMsgHdr* hdr, const void* param, void* result);

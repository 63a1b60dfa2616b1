// The e-mail and password panel of account creation (the wizard's "Email" child): the
// new account's address and password, each typed twice, checked on every change against
// four rules, each rule marked with a status icon; the wizard hears whether all pass.
// Game thread only; the rule checks are plain functions.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

#include <cstdint>

// Children by child code.
enum : int32_t {
    ACT_CR_EMAIL_CHILD_EXPLAIN = 0,
    ACT_CR_EMAIL_CHILD_POLICY = 1,
    ACT_CR_EMAIL_CHILD_AGE = 2,
    ACT_CR_EMAIL_CHILD_EMAIL_TEXT = 3,
    ACT_CR_EMAIL_CHILD_EMAIL = 4,
    ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT = 5,
    ACT_CR_EMAIL_CHILD_EMAIL_VERIFY = 6,
    ACT_CR_EMAIL_CHILD_PASSWORD_TEXT = 7,
    ACT_CR_EMAIL_CHILD_PASSWORD = 8,
    ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT = 9,
    ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY = 10,
    ACT_CR_EMAIL_CHILD_BORDER = 11,
    ACT_CR_EMAIL_CHILD_ICON = 12, // 12..15, one per rule
    ACT_CR_EMAIL_CHILD_RULE = 17, // 17..20: the rule texts, child code = rule number
};
constexpr uint32_t ACT_CR_EMAIL_RULES = 4;
constexpr uint32_t ACT_CR_EMAIL_RULE_FIRST = 17;

// Rule bits of ActCrEmailCheckRules: rule 17 + n is bit n.
enum : uint32_t {
    ACT_CR_EMAIL_RULE_ADDRESS = 0x1,         // 17: the address reads as "*@*.*"
    ACT_CR_EMAIL_RULE_ADDRESS_VERIFY = 0x2,  // 18: 17 passes and the second copy is the same
    ACT_CR_EMAIL_RULE_PASSWORD = 0x4,        // 19: the password is long enough
    ACT_CR_EMAIL_RULE_PASSWORD_VERIFY = 0x8, // 20: 19 passes and the second copy is the same
    ACT_CR_EMAIL_RULES_ALL = 0xF,
};

// Field sizes, the terminator included: what passes the rules fits the record whole.
constexpr uint32_t ACT_CR_EMAIL_ADDRESS_CHARS = 64;
constexpr uint32_t ACT_CR_EMAIL_PASSWORD_CHARS = 101;
constexpr uint32_t ACT_CR_EMAIL_PASSWORD_MIN = 7; // shown in rule 19's text

// Class message 71: the panel's address and password into the record; the reader zeroes
// it when done. Class message 72 empties both password fields.
enum : uint32_t {
    ACT_CR_EMAIL_MSG_READ = 71, // parameter: ActCrEmailRecord*
    ACT_CR_EMAIL_MSG_CLEAR_PASSWORDS = 72,
};
struct ActCrEmailRecord {
    char16_t address[ACT_CR_EMAIL_ADDRESS_CHARS];
    char16_t password[ACT_CR_EMAIL_PASSWORD_CHARS];
};
static_assert(sizeof(ActCrEmailRecord) == 330);

// Notifications to the wizard after every change of an edit.
enum : uint32_t {
    ACT_CR_EMAIL_NOTIFY_VALID = 6,
    ACT_CR_EMAIL_NOTIFY_INVALID = 7,
};

// Texts, art and icons.
enum : uint32_t {
    ACT_CR_EMAIL_TEXT_EXPLAIN = 31429,
    ACT_CR_EMAIL_TEXT_POLICY = 54,
    ACT_CR_EMAIL_TEXT_AGE = 79267,
    ACT_CR_EMAIL_TEXT_EMAIL = 55,
    ACT_CR_EMAIL_TEXT_EMAIL_VERIFY = 56,
    ACT_CR_EMAIL_TEXT_PASSWORD = 172,
    ACT_CR_EMAIL_TEXT_PASSWORD_VERIFY = 57,
    ACT_CR_EMAIL_TEXT_RULE_ADDRESS = 52,
    ACT_CR_EMAIL_TEXT_RULE_ADDRESS_VERIFY = 129,
    ACT_CR_EMAIL_TEXT_RULE_PASSWORD = 297, // the minimum length as its number
    ACT_CR_EMAIL_TEXT_RULE_PASSWORD_VERIFY = 53,
};
constexpr uint32_t ACT_CR_EMAIL_ART_ICONS = 157942;
constexpr uint32_t ACT_CR_EMAIL_ICON_VALID = 1;
constexpr uint32_t ACT_CR_EMAIL_ICON_INVALID = 3;
// The account panels' status icons (ACT_CR_EMAIL_ICON_*): the address panel's list is
// made exactly like the e-mail panel's.
HFrameImageList ActCrStatusIconsCreate();

// The rules that the four texts pass (ACT_CR_EMAIL_RULE_*). Null texts count as empty.
uint32_t ActCrEmailCheckRules(const char16_t* address, const char16_t* addressVerify,
                              const char16_t* password, const char16_t* passwordVerify);

int ActCrEmailFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The status icons' image list while the class is in use, else null.
HFrameImageList ActCrEmailTestGetImageList();

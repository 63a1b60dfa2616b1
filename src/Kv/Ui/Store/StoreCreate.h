// The login page of a new store account: login name, password twice and two more fields,
// checked as the player types; a marker beside every unmet condition, and the store told
// whether the page is complete (6).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_CREATE_LOGIN_CHILD_CHECK = 1,
    STORE_CREATE_LOGIN_CHILD_NAME = 2,
    STORE_CREATE_LOGIN_CHILD_PASSWORD = 3,
    STORE_CREATE_LOGIN_CHILD_AGAIN = 4,
    STORE_CREATE_LOGIN_CHILD_FIELD5 = 5,
    STORE_CREATE_LOGIN_CHILD_FIELD6 = 6,
    STORE_CREATE_LOGIN_CHILD_MARKER = 11, // 11..13 for the conditions 1, 2, 4
};
// The page's conditions; complete when all hold.
constexpr uint32_t STORE_CREATE_LOGIN_NAME_OK = 1;
constexpr uint32_t STORE_CREATE_LOGIN_PASSWORD_OK = 2;
constexpr uint32_t STORE_CREATE_LOGIN_FIELDS_OK = 4;
constexpr uint32_t STORE_CREATE_LOGIN_COMPLETE = 7;
constexpr uint32_t STORE_CREATE_MSG_FILL = FRAME_MSG_EX; // parameter: StoreNewAccountRecord*
constexpr uint32_t STORE_CREATE_NOTIFY_COMPLETE = 6;    // data: u32 1 complete, 0 not

// At least 5 characters, the first a letter A to Z or a to z.
bool StoreCreateLoginNameOk(const char16_t* name);
// At least 8 characters, a letter first, something other than a letter among the first
// 16, and the repetition equal without regard to case (at most 16 characters compared).
bool StoreCreatePasswordOk(const char16_t* password, const char16_t* again);
// Field 5 of at least 3 characters and field 6 not empty.
bool StoreCreateFieldsOk(const char16_t* field5, const char16_t* field6);

// The personal details page's rules. Birth and today are year, month 1..12, day 1..31;
// true when the player is at least 13 years old today (a birthday today counts).
bool StoreCreateAgeOk(uint32_t birthYear, uint32_t birthMonth, uint32_t birthDay, uint32_t year, uint32_t month,
                      uint32_t day);
// In place: keeps digits and the characters a telephone number is written with (space
// ( ) + - / X \ x), drops the rest. Returns the digits left; *changed when any was dropped.
uint32_t StoreCreatePhoneClean(char16_t* phone, bool* changed);
constexpr uint32_t STORE_CREATE_PHONE_DIGITS = 9;
// Street, postal code and city given, the region given when it is asked, and a country
// chosen ("__" is the list's "none").
bool StoreCreateAddressOk(const char16_t* street, const char16_t* postalCode, const char16_t* city, bool regionShown,
                          const char16_t* region, const char16_t* countryCode);

int StoreCreateLoginProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The personal details page: name, birth date, address, telephone and e-mail, each
// condition with its marker; the store hears (6) whether all five hold.
enum : int32_t {
    STORE_CREATE_NEW_CHILD_COUNTRIES = 1,
    STORE_CREATE_NEW_CHILD_MONTH = 2,
    STORE_CREATE_NEW_CHILD_DAY = 3,
    STORE_CREATE_NEW_CHILD_YEAR = 4,
    STORE_CREATE_NEW_CHILD_STATES = 5,
    STORE_CREATE_NEW_CHILD_CHECK = 6,
    STORE_CREATE_NEW_CHILD_CHECK2 = 7,
    STORE_CREATE_NEW_CHILD_FIRST_NAME = 8,
    STORE_CREATE_NEW_CHILD_LAST_NAME = 9,
    STORE_CREATE_NEW_CHILD_STREET = 10,
    STORE_CREATE_NEW_CHILD_STREET2 = 11,
    STORE_CREATE_NEW_CHILD_CITY = 12,
    STORE_CREATE_NEW_CHILD_POSTAL = 13,
    STORE_CREATE_NEW_CHILD_REGION = 14,
    STORE_CREATE_NEW_CHILD_PHONE = 15,
    STORE_CREATE_NEW_CHILD_EMAIL = 16,
    STORE_CREATE_NEW_CHILD_LABEL = 17,        // 17..22
    STORE_CREATE_NEW_CHILD_LABEL_STATE = 22,
    STORE_CREATE_NEW_CHILD_MARKER = 23,       // 23..27 for the conditions 1, 2, 4, 8, 16
};
constexpr uint32_t STORE_CREATE_NEW_NAME_OK = 1;
constexpr uint32_t STORE_CREATE_NEW_AGE_OK = 2;
constexpr uint32_t STORE_CREATE_NEW_ADDRESS_OK = 4;
constexpr uint32_t STORE_CREATE_NEW_PHONE_OK = 8;
constexpr uint32_t STORE_CREATE_NEW_EMAIL_OK = 16;
constexpr uint32_t STORE_CREATE_NEW_COMPLETE = 31;
constexpr uint32_t STORE_CREATE_NEW_FIRST_YEAR = 1900;
constexpr uint32_t STORE_CREATE_NEW_AGE = 13;
constexpr uint32_t STORE_CREATE_EMAIL_CHARS = 64;

// An address the e-mail syntax accepts, of at most 64 characters.
bool StoreCreateEmailOk(const char16_t* email);

int StoreCreateNewProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The postal-address panel: first and last name, two address lines, city, postal code
// and country. Its parent reads and writes the address through two class messages; the
// panel marks whether the address may be submitted and tells its parent on every change.
// Game thread only; the record's rules and the country order are plain functions.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>

// Field sizes in characters, the terminator included.
constexpr uint32_t ACT_ADDRESS_NAME_CHARS = 28;
constexpr uint32_t ACT_ADDRESS_LINE_CHARS = 32;
constexpr uint32_t ACT_ADDRESS_POSTAL_CHARS = 12;
constexpr uint32_t ACT_ADDRESS_CITY_CHARS = 28;
constexpr uint32_t ACT_ADDRESS_COUNTRY_CHARS = 28;

// The address as the account servers keep it: UTF-16 texts, terminated when they are
// shorter than their field. A record from outside may fill a field to its end.
struct ActAddressRecord {
    uint32_t word; // not the panel's: left as it is
    char16_t firstName[ACT_ADDRESS_NAME_CHARS];
    char16_t lastName[ACT_ADDRESS_NAME_CHARS];
    char16_t address1[ACT_ADDRESS_LINE_CHARS];
    char16_t address2[ACT_ADDRESS_LINE_CHARS];
    char16_t postal[ACT_ADDRESS_POSTAL_CHARS];
    char16_t city[ACT_ADDRESS_CITY_CHARS];
    char16_t country[ACT_ADDRESS_COUNTRY_CHARS]; // ISO 3166-1 alpha-2, "__" for none
};
static_assert(sizeof(ActAddressRecord) == 380);
static_assert(offsetof(ActAddressRecord, firstName) == 4);
static_assert(offsetof(ActAddressRecord, lastName) == 60);
static_assert(offsetof(ActAddressRecord, address1) == 116);
static_assert(offsetof(ActAddressRecord, address2) == 180);
static_assert(offsetof(ActAddressRecord, postal) == 244);
static_assert(offsetof(ActAddressRecord, city) == 268);
static_assert(offsetof(ActAddressRecord, country) == 324);

// The country code of the none entry.
constexpr const char* ACT_ADDRESS_COUNTRY_NONE = "__";

// Names, city and postal code given, and at least one address line.
bool ActAddressIsComplete(const ActAddressRecord& record);
// A code whose first two characters are not "__".
bool ActAddressCountryChosen(const char* code);
// Complete with a country chosen.
bool ActAddressIsValid(const ActAddressRecord& record);
// The text of a field cut at its end: at most `fieldChars` characters, then a terminator
// (`out` holds fieldChars + 1).
void ActAddressCopyField(char16_t* out, const char16_t* field, uint32_t fieldChars);
// The field holds the code, letters compared without regard to case.
bool ActAddressCodeEquals(const char16_t* field, uint32_t fieldChars, const char* code);
// The drop list's order: the none entry, then CA, FR, DE, IT, ES, GB and US in that
// order, then every other entry by name without regard to case. Below 0 when A comes
// first, above 0 when B does, 0 when they are alike.
int ActAddressCountryCompare(const char* codeA, const char16_t* nameA, const char* codeB,
                             const char16_t* nameB);

// The drop list's entry values: 0 the none entry, else the country table's index + 1.
// The code of a value ("__" for 0 and for a value past the table).
const char* ActAddressCountryCode(uint32_t value);

enum : int32_t {
    ACT_ADDRESS_CHILD_NAME_FIRST_TEXT = 0,
    ACT_ADDRESS_CHILD_NAME_FIRST = 1,
    ACT_ADDRESS_CHILD_NAME_LAST_TEXT = 2,
    ACT_ADDRESS_CHILD_NAME_LAST = 3,
    ACT_ADDRESS_CHILD_EXPLAIN = 4,
    ACT_ADDRESS_CHILD_ADDRESS1_TEXT = 5,
    ACT_ADDRESS_CHILD_ADDRESS1 = 6,
    ACT_ADDRESS_CHILD_ADDRESS2_TEXT = 7,
    ACT_ADDRESS_CHILD_ADDRESS2 = 8,
    ACT_ADDRESS_CHILD_CITY_TEXT = 9,
    ACT_ADDRESS_CHILD_CITY = 10,
    ACT_ADDRESS_CHILD_POSTAL_TEXT = 11,
    ACT_ADDRESS_CHILD_POSTAL = 12,
    ACT_ADDRESS_CHILD_COUNTRY_TEXT = 13,
    ACT_ADDRESS_CHILD_COUNTRY = 14,
    ACT_ADDRESS_CHILD_BORDER = 15,
    ACT_ADDRESS_CHILD_ICON = 16,
    ACT_ADDRESS_CHILD_RULE = 18,
};
enum : uint32_t {
    ACT_ADDRESS_MSG_READ = FRAME_MSG_EX,     // 71, parameter: ActAddressRecord* to fill
    ACT_ADDRESS_MSG_LOAD = FRAME_MSG_EX + 1, // 72, parameter: const ActAddressRecord*
};
// Notifications: 6 submittable after a change by the player, 7 otherwise.
constexpr uint32_t ACT_ADDRESS_NOTIFY_VALID = 6;
constexpr uint32_t ACT_ADDRESS_NOTIFY_INVALID = 7;
// The status icon: image 1 valid, 3 not.
constexpr uint32_t ACT_ADDRESS_ICON_VALID = 1;
constexpr uint32_t ACT_ADDRESS_ICON_INVALID = 3;
constexpr uint32_t ACT_ADDRESS_TEXT_NONE = 79;

int ActCrAddressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

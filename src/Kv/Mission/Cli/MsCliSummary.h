// The character summary record the servers keep with each character: appearance words, a
// packed word of small fields and up to five equipment entries. Stored records of versions
// 3 to 5 are upgraded to the current version 6 before decoding.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t MISSION_SUMMARY_VERSION = 6;
constexpr uint32_t MISSION_SUMMARY_ENTRIES_MAX = 5;

// The decoded summary's words.
enum : uint32_t {
    MISSION_SUMMARY_APPEARANCE0 = 0,
    MISSION_SUMMARY_FIELD0 = 1,        // 4 bits
    MISSION_SUMMARY_APPEARANCE1 = 2,   // ..5: appearance words 1..4
    MISSION_SUMMARY_COUNT = 6,         // 0..5
    MISSION_SUMMARY_ENTRY_ID = 7,      // ..11, 16-bit
    MISSION_SUMMARY_ENTRY_COLOR = 12,  // ..16, 16-bit
    MISSION_SUMMARY_ENTRY_THIRD = 17,  // ..21, 8-bit
    MISSION_SUMMARY_FIELD1 = 22,       // 5 bits
    MISSION_SUMMARY_HEADER_VALUE = 23, // 16-bit
    MISSION_SUMMARY_HEADER_WORD = 24,
    MISSION_SUMMARY_FIELD2 = 25, // 1 bit
    MISSION_SUMMARY_FIELD3 = 26, // 4 bits
    MISSION_SUMMARY_FIELD4 = 27, // 1 bit
    MISSION_SUMMARY_WORDS = 28,
};

// False when the record cannot be decoded (version below 3 or above 6, an entry count
// above 5, too few bytes); `words` then holds what was decoded (zeros at least).
// `upgraded` is set when the record came from version 3.
bool MissionCliSummaryDecode(uint32_t bytes, const void* record,
                             uint32_t words[MISSION_SUMMARY_WORDS], bool* upgraded);
// Appends a version-6 record of 37 + 5 * count bytes; asserts a count of at most 5.
void MissionCliSummaryEncode(const uint32_t words[MISSION_SUMMARY_WORDS], TArray<uint8_t>* out);

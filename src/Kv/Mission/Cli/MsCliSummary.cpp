/*
 * Converts the character summary between its packed byte record and a flat array of 28 words.
 * Decoding reads the version, lets DataUpgrade run the MsSummaryUp steps one version at a time up
 * to version 6, checks the result and spreads it over the words. Encoding goes the other way and
 * writes version 6 only. Both directions use the same field table for the packed word, so a change
 * there alters reading and writing together.
 */
#include "Kv/Mission/Cli/MsCliSummary.h"

#include "Base/Rtl/Err.h"
#include "Base/Services/DataUpgrade.h"

#include <cstddef>
#include <cstring>

namespace {

// Versions 4 to 6 share this head; version 3 has its own.
#pragma pack(push, 1)
struct MsSummaryHead {
    uint16_t version;
    uint16_t headerValue;
    uint32_t headerWord;
    uint32_t appearance0;
    uint32_t appearance[4];
    uint32_t packed;
    uint8_t count;
    uint8_t reserved[4];
};
// The extra word before the appearance array moves that array to offset 16, and there is no packed
// word or reserved tail. This is why the upgrade from version 3 rebuilds the head instead of
// patching it.
struct MsSummaryHeadV3 {
    uint16_t version;
    uint16_t headerValue;
    uint32_t headerWord;
    uint32_t appearance0;
    uint32_t dropped;
    uint32_t appearance[4];
    uint8_t count;
};
struct MsSummaryEntry {
    uint16_t compositeId;
    uint16_t color;
    uint8_t third;
};
struct MsSummaryEntryV5 {
    uint16_t compositeId;
    uint16_t color;
};
#pragma pack(pop)
static_assert(sizeof(MsSummaryHead) == 37 && offsetof(MsSummaryHead, appearance0) == 8 &&
              offsetof(MsSummaryHead, appearance) == 12 && offsetof(MsSummaryHead, packed) == 28 &&
              offsetof(MsSummaryHead, count) == 32);
static_assert(sizeof(MsSummaryHeadV3) == 33 && offsetof(MsSummaryHeadV3, appearance) == 16);
static_assert(sizeof(MsSummaryEntry) == 5 && sizeof(MsSummaryEntryV5) == 4);
// The largest record: a head of 37 bytes and five entries of 5 bytes each.
static_assert(sizeof(MsSummaryHead) + MISSION_SUMMARY_ENTRIES_MAX * sizeof(MsSummaryEntry) == 62);

// The packed word's fields: {word, shift, bits}.
struct MsSummaryField {
    uint32_t word;
    uint32_t shift;
    // Applied after the shift down, so 0x1F keeps five bits.
    uint32_t mask;
};
// The fields lie side by side in bits 0 to 14. Bits 15 to 31 are ignored when decoding and written
// as zero when encoding.
constexpr MsSummaryField s_msSummaryFields[] = {
    {MISSION_SUMMARY_FIELD0, 0, 0xF},  {MISSION_SUMMARY_FIELD1, 4, 0x1F},
    {MISSION_SUMMARY_FIELD2, 9, 0x1},  {MISSION_SUMMARY_FIELD3, 10, 0xF},
    {MISSION_SUMMARY_FIELD4, 14, 0x1},
};
constexpr uint32_t MS_SUMMARY_FIELD4_BIT = 1u << 14;
constexpr uint32_t MS_SUMMARY_CAMPAIGN_SHIFT = 20;

// The head of a record of `version` whose entries are `entryBytes` long, or null when the
// record is not one.
const MsSummaryHead* MsSummaryCheck(uint32_t bytes, const uint8_t* data, uint32_t version,
                                    uint32_t entryBytes, MsSummaryHead* head) {
    // The head is copied out only once its full size is known to be there. The count is then
    // bounded before it is used to work out the entry bytes. A version 5 record with 3 entries
    // needs 37 + 3 * 4 = 49 bytes; extra bytes at the end are accepted.
    if (bytes < sizeof(*head))
        return nullptr;
    std::memcpy(head, data, sizeof(*head));
    if (head->version != version || head->count > MISSION_SUMMARY_ENTRIES_MAX ||
        bytes < sizeof(*head) + head->count * entryBytes)
        return nullptr;
    return head;
}

bool MsSummaryUp3(uint32_t bytes, const uint8_t* data, void* context, TArray<uint8_t>* out) {
    MsSummaryHeadV3 old;
    if (bytes < sizeof(MsSummaryHead))
        return false;
    std::memcpy(&old, data, sizeof(old));
    if (old.version != 3 || old.count > MISSION_SUMMARY_ENTRIES_MAX ||
        bytes < sizeof(old) + old.count * sizeof(MsSummaryEntryV5))
        return false;
    // Version 3 has no packed word, so field 0 is derived from bits 20 to 23 of the first
    // appearance word. With 0x00700000 the campaign is 7 and field 0 becomes 2; with 0x00100000 it
    // is 1 and field 0 becomes 1. The other packed fields start at zero.
    const uint32_t campaign = (old.appearance0 >> MS_SUMMARY_CAMPAIGN_SHIFT) & 0xF;
    MsSummaryHead head = {4,
                          old.headerValue,
                          old.headerWord,
                          old.appearance0,
                          {},
                          campaign == 7 || campaign == 8 ? 2u : 1u,
                          old.count,
                          {}};
    std::memcpy(head.appearance, old.appearance, sizeof(head.appearance));
    out->Add(reinterpret_cast<const uint8_t*>(&head), sizeof(head));
    // Versions 3, 4 and 5 share the 4-byte entry, so the entries are carried over as one block.
    out->Add(data + sizeof(old), old.count * sizeof(MsSummaryEntryV5));
    *static_cast<bool*>(context) = true;
    return true;
}

bool MsSummaryUp4(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    MsSummaryHead head;
    if (!MsSummaryCheck(bytes, data, 4, sizeof(MsSummaryEntryV5), &head))
        return false;
    head.version = 5;
    // Records older than version 5 get field 4 set to 1. A version 3 record with packed value 2
    // leaves this step as 0x4002.
    head.packed |= MS_SUMMARY_FIELD4_BIT;
    out->Add(reinterpret_cast<const uint8_t*>(&head), sizeof(head));
    out->Add(data + sizeof(head), head.count * sizeof(MsSummaryEntryV5));
    return true;
}

bool MsSummaryUp5(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    MsSummaryHead head;
    if (!MsSummaryCheck(bytes, data, 5, sizeof(MsSummaryEntryV5), &head))
        return false;
    head.version = 6;
    out->Add(reinterpret_cast<const uint8_t*>(&head), sizeof(head));
    // Entries grow from 4 to 5 bytes here, so each is rewritten on its own with a third value of
    // 0.
    for (uint32_t i = 0; i < head.count; ++i) {
        MsSummaryEntryV5 old;
        std::memcpy(&old, data + sizeof(head) + i * sizeof(old), sizeof(old));
        const MsSummaryEntry entry = {old.compositeId, old.color, 0};
        out->Add(reinterpret_cast<const uint8_t*>(&entry), sizeof(entry));
    }
    return true;
}

// Indexed by the version a step starts from; versions 0 to 2 have no step.
constexpr DataUpgradeStep s_msSummaryUp[MISSION_SUMMARY_VERSION] = {
    nullptr, nullptr, nullptr, MsSummaryUp3, MsSummaryUp4, MsSummaryUp5,
};

} // namespace

bool MissionCliSummaryDecode(uint32_t bytes, const void* record,
                             uint32_t words[MISSION_SUMMARY_WORDS], bool* upgraded) {
    ASSERT_MSG(words && upgraded, "words && upgraded");
    ASSERT_MSG(!bytes || record, "!bytes || record");
    // Cleared before the first early return, so a failed decode leaves zeros and entries beyond
    // the count read as zero.
    std::memset(words, 0, MISSION_SUMMARY_WORDS * sizeof(words[0]));
    *upgraded = false;
    if (bytes < sizeof(uint16_t))
        return false;
    uint16_t version;
    std::memcpy(&version, record, sizeof(version));
    if (version > MISSION_SUMMARY_VERSION)
        return false;
    TArray<uint8_t> data;
    if (DataUpgrade(bytes, record, version, MISSION_SUMMARY_VERSION, s_msSummaryUp,
                    MISSION_SUMMARY_VERSION, upgraded, &data) != MISSION_SUMMARY_VERSION)
        return false;
    MsSummaryHead head;
    // The upgraded bytes are checked again, now with 5-byte entries, because the loop below trusts
    // head.count for both its reads and its word indexes.
    if (!MsSummaryCheck(data.Count(), data.Ptr(), MISSION_SUMMARY_VERSION, sizeof(MsSummaryEntry),
                        &head))
        return false;
    words[MISSION_SUMMARY_APPEARANCE0] = head.appearance0;
    std::memcpy(&words[MISSION_SUMMARY_APPEARANCE1], head.appearance, sizeof(head.appearance));
    words[MISSION_SUMMARY_HEADER_VALUE] = head.headerValue;
    words[MISSION_SUMMARY_HEADER_WORD] = head.headerWord;
    for (const MsSummaryField& field : s_msSummaryFields)
        words[field.word] = (head.packed >> field.shift) & field.mask;
    words[MISSION_SUMMARY_COUNT] = head.count;
    // Each entry is split over three runs of words: entry 2 fills words 9, 14 and 19.
    for (uint32_t i = 0; i < head.count; ++i) {
        MsSummaryEntry entry;
        std::memcpy(&entry, data.Ptr() + sizeof(head) + i * sizeof(entry), sizeof(entry));
        words[MISSION_SUMMARY_ENTRY_ID + i] = entry.compositeId;
        words[MISSION_SUMMARY_ENTRY_COLOR + i] = entry.color;
        words[MISSION_SUMMARY_ENTRY_THIRD + i] = entry.third;
    }
    return true;
}

void MissionCliSummaryEncode(const uint32_t words[MISSION_SUMMARY_WORDS], TArray<uint8_t>* out) {
    ASSERT_MSG(words && out, "words && out");
    const uint32_t count = words[MISSION_SUMMARY_COUNT];
    // A larger count would make the loop below read past each run of five words, into the next
    // run.
    ASSERT_MSG(count <= MISSION_SUMMARY_ENTRIES_MAX, "count <= MISSION_SUMMARY_ENTRIES_MAX");
    MsSummaryHead head = {static_cast<uint16_t>(MISSION_SUMMARY_VERSION),
                          static_cast<uint16_t>(words[MISSION_SUMMARY_HEADER_VALUE]),
                          words[MISSION_SUMMARY_HEADER_WORD],
                          words[MISSION_SUMMARY_APPEARANCE0],
                          {},
                          0,
                          static_cast<uint8_t>(count),
                          {}};
    std::memcpy(head.appearance, &words[MISSION_SUMMARY_APPEARANCE1], sizeof(head.appearance));
    // Masking before the shift keeps an oversized value out of its neighbours: 0x12 in field 0 is
    // stored as 2 and does not touch field 1.
    for (const MsSummaryField& field : s_msSummaryFields)
        head.packed |= (words[field.word] & field.mask) << field.shift;
    out->Add(reinterpret_cast<const uint8_t*>(&head), sizeof(head));
    for (uint32_t i = 0; i < count; ++i) {
        // Ids and colours keep their low 16 bits and the third value its low 8, the widths that
        // decoding gives back.
        const MsSummaryEntry entry = {static_cast<uint16_t>(words[MISSION_SUMMARY_ENTRY_ID + i]),
                                      static_cast<uint16_t>(words[MISSION_SUMMARY_ENTRY_COLOR + i]),
                                      static_cast<uint8_t>(words[MISSION_SUMMARY_ENTRY_THIRD + i])};
        out->Add(reinterpret_cast<const uint8_t*>(&entry), sizeof(entry));
    }
}

/*
 * Checks that stored mission summary records decode into an array of words, encode back to the
 * same bytes, and are refused when version, entry count or length is wrong. MsSumRecord builds the
 * bytes by hand with MsSumPut, independently of the encoder, and MsSumDecode runs the decoder on
 * them. A record takes 37 bytes plus 5 per entry in version 6, 37 plus 4 in versions 4 and 5, and
 * 33 plus 4 in version 3.
 */
#include "Kv/Mission/Cli/MsCliSummary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MsSumBytes = std::vector<uint8_t>;

// Appends the low `size` bytes, lowest first, whatever the host's byte order: 0xBEEF with size 2
// gives EF BE. size must not exceed 4, the width of value.
void MsSumPut(MsSumBytes* b, uint32_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A stored record of `version` (3..6) with `count` entries {0x100 + i, 0x200 + i, 0x30 + i}
// (no third byte below 6); appearance word 0 is `appearance0`, the others 0x11..0x44.
MsSumBytes MsSumRecord(uint32_t version, uint32_t count, uint32_t appearance0, uint32_t packed) {
    MsSumBytes b;
    MsSumPut(&b, version, 2);
    MsSumPut(&b, 0xBEEF, 2);
    MsSumPut(&b, 0xCAFEF00D, 4);
    MsSumPut(&b, appearance0, 4);
    if (version == 3)
        MsSumPut(&b, 0xDEADDEAD, 4);
    for (uint32_t word = 1; word <= 4; ++word)
        MsSumPut(&b, word * 0x11, 4);
    // Version 3 ignores `packed`: it has an extra word after appearance word 0 instead, and no
    // zero word after the count. In the other layouts packed sits at offset 28 and the count at
    // 32.
    if (version != 3)
        MsSumPut(&b, packed, 4);
    MsSumPut(&b, count, 1);
    if (version != 3)
        MsSumPut(&b, 0, 4);
    for (uint32_t i = 0; i < count; ++i) {
        MsSumPut(&b, 0x100 + i, 2);
        MsSumPut(&b, 0x200 + i, 2);
        if (version == 6)
            MsSumPut(&b, 0x30 + i, 1);
    }
    return b;
}

struct MsSumDecoded {
    bool ok;
    bool upgraded;
    uint32_t w[MISSION_SUMMARY_WORDS];
};

MsSumDecoded MsSumDecode(const MsSumBytes& b) {
    MsSumDecoded d;
    // Preset to true so that a false must have been written by the decoder. w has no preset, so
    // tests check ok before reading it.
    d.upgraded = true;
    d.ok = MissionCliSummaryDecode(static_cast<uint32_t>(b.size()), b.data(), d.w, &d.upgraded);
    return d;
}

} // namespace

TEST(MsCliSummaryTest, AFullVersion6RecordIs62BytesAndComesBackUnchanged) {
    // packed: field 0 = 9, field 1 = 0x15, field 2 = 1, field 3 = 0xA, field 4 = 1.
    const uint32_t packed = 9 | 0x15 << 4 | 1 << 9 | 0xA << 10 | 1 << 14;
    // The fields take 4, 5, 1, 4 and 1 bits from bit 0 up, so packed is 0x6B59. Five 5-byte
    // entries after the 37-byte head make 62.
    const MsSumBytes record = MsSumRecord(6, 5, 0x00812345, packed);
    ASSERT_EQ(record.size(), 62u);
    const MsSumDecoded d = MsSumDecode(record);
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(d.upgraded);
    // Comparing by plain index pins the order of the array: field 0 stands between appearance
    // words 0 and 1, apart from the other fields.
    const uint32_t head[] = {0x00812345, 9, 0x11, 0x22, 0x33, 0x44, 5};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(d.w[i], head[i]) << i;
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_ID + i], 0x100 + i);
        EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_COLOR + i], 0x200 + i);
        EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_THIRD + i], 0x30 + i);
    }
    const uint32_t tail[] = {0x15, 0xBEEF, 0xCAFEF00D, 1, 0xA, 1};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(d.w[MISSION_SUMMARY_FIELD1 + i], tail[i]) << i;

    TArray<uint8_t> out;
    out.Add(0x77); // encode appends
    MissionCliSummaryEncode(d.w, &out);
    ASSERT_EQ(out.Count(), 63u);
    EXPECT_EQ(0, std::memcmp(out.Ptr() + 1, record.data(), record.size()));

    // Words wider than their field keep only the field's bits; nothing above bit 14.
    uint32_t wide[MISSION_SUMMARY_WORDS] = {};
    wide[MISSION_SUMMARY_FIELD0] = 0x1F;
    wide[MISSION_SUMMARY_FIELD1] = 0x3F;
    wide[MISSION_SUMMARY_FIELD4] = 3;
    wide[MISSION_SUMMARY_HEADER_VALUE] = 0x12345;
    out.SetCount(0);
    MissionCliSummaryEncode(wide, &out);
    ASSERT_EQ(out.Count(), 37u);
    const MsSumDecoded back = MsSumDecode(MsSumBytes(out.Ptr(), out.Ptr() + out.Count()));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.w[MISSION_SUMMARY_FIELD0], 0xFu);
    EXPECT_EQ(back.w[MISSION_SUMMARY_FIELD1], 0x1Fu);
    EXPECT_EQ(back.w[MISSION_SUMMARY_FIELD2], 0u);
    EXPECT_EQ(back.w[MISSION_SUMMARY_FIELD4], 1u);
    EXPECT_EQ(back.w[MISSION_SUMMARY_HEADER_VALUE], 0x2345u);
    uint32_t packedOut;
    std::memcpy(&packedOut, out.Ptr() + 28, 4);
    // 0xF | 0x1F0 | 0x4000 = 0x41FF: bit 9 is clear, so the excess bit of field 1 has not spilled
    // into field 2.
    EXPECT_EQ(packedOut, 0xFu | 0x1F << 4 | 1 << 14);
}

TEST(MsCliSummaryTest, OlderVersionsAreUpgradedToTheCurrentOne) {
    struct Case {
        uint32_t version;
        uint32_t appearance0;
        uint32_t packed;
        bool upgraded;
        uint32_t fields[5]; // fields 0..4 after the upgrade
    };
    const uint32_t packed = 3 | 0x12 << 4 | 1 << 9 | 5 << 10; // no field 4
    // Version 5 keeps the packed fields; version 4 does too, except that field 4 becomes 1.
    // Version 3 takes field 0 from bits 20 to 23 of appearance word 0: 7 and 8 give 2, the 6 and 9
    // tried here give 1. The 0xFFFFF and 0xF000000 cases show that the bits below and above those
    // four do not count. Version 4 reports no upgrade although a field changes.
    const Case cases[] = {
        {5, 0, packed, false, {3, 0x12, 1, 5, 0}},
        {4, 0, packed, false, {3, 0x12, 1, 5, 1}},
        {3, 7u << 20, 0, true, {2, 0, 0, 0, 1}},
        {3, 8u << 20 | 0xFFFFF, 0, true, {2, 0, 0, 0, 1}},
        {3, 6u << 20, 0, true, {1, 0, 0, 0, 1}},
        {3, 9u << 20 | 0xF000000, 0, true, {1, 0, 0, 0, 1}},
    };
    const uint32_t fieldWords[] = {MISSION_SUMMARY_FIELD0, MISSION_SUMMARY_FIELD1,
                                   MISSION_SUMMARY_FIELD2, MISSION_SUMMARY_FIELD3,
                                   MISSION_SUMMARY_FIELD4};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.version << " appearance " << std::hex << c.appearance0);
        const MsSumDecoded d = MsSumDecode(MsSumRecord(c.version, 2, c.appearance0, c.packed));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.upgraded, c.upgraded);
        EXPECT_EQ(d.w[MISSION_SUMMARY_APPEARANCE0], c.appearance0);
        for (uint32_t word = 0; word < 4; ++word)
            EXPECT_EQ(d.w[MISSION_SUMMARY_APPEARANCE1 + word], (word + 1) * 0x11);
        EXPECT_EQ(d.w[MISSION_SUMMARY_HEADER_VALUE], 0xBEEFu);
        EXPECT_EQ(d.w[MISSION_SUMMARY_HEADER_WORD], 0xCAFEF00Du);
        for (uint32_t f = 0; f < 5; ++f)
            EXPECT_EQ(d.w[fieldWords[f]], c.fields[f]) << "field " << f;
        ASSERT_EQ(d.w[MISSION_SUMMARY_COUNT], 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_ID + i], 0x100 + i);
            EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_COLOR + i], 0x200 + i);
            EXPECT_EQ(d.w[MISSION_SUMMARY_ENTRY_THIRD + i], 0u);
        }
    }
}

TEST(MsCliSummaryTest, RecordsOfOtherVersionsCountsOrLengthsDoNotDecode) {
    struct Case {
        const char* name;
        MsSumBytes record;
        bool ok;
    };
    auto cut = [](MsSumBytes b, size_t less) {
        b.resize(b.size() - less);
        return b;
    };
    auto withCount = [](MsSumBytes b, uint32_t countAt, uint8_t count) {
        b[countAt] = count;
        return b;
    };
    // `{6}` is a single byte, too short for the version. 0x106 has a low byte of 6, so it would
    // pass if one version byte were read. Six entries are refused although their bytes are
    // present. The trailing-bytes record has 62 bytes but a count of 4, which needs 57; the 5 left
    // over are accepted.
    const Case cases[] = {
        {"empty", {}, false},
        {"one byte", {6}, false},
        {"version only", {6, 0}, false},
        {"version 0", MsSumRecord(0, 0, 0, 0), false},
        {"version 2", MsSumRecord(2, 1, 0, 0), false},
        {"version 7", MsSumRecord(7, 1, 0, 0), false},
        {"version 0x106", withCount(MsSumRecord(6, 0, 0, 0), 1, 1), false},
        {"v6 count 5", MsSumRecord(6, 5, 0, 0), true},
        {"v6 count 6", MsSumRecord(6, 6, 0, 0), false},
        {"v6 count 0, 37 bytes", MsSumRecord(6, 0, 0, 0), true},
        {"v6 one byte short", cut(MsSumRecord(6, 5, 0, 0), 1), false},
        {"v6 head one byte short", cut(MsSumRecord(6, 0, 0, 0), 1), false},
        {"v6 trailing bytes", withCount(MsSumRecord(6, 5, 0, 0), 32, 4), true},
        {"v5 count 5", MsSumRecord(5, 5, 0, 0), true},
        {"v5 count 6", MsSumRecord(5, 6, 0, 0), false},
        {"v5 one byte short", cut(MsSumRecord(5, 5, 0, 0), 1), false},
        {"v4 count 6", MsSumRecord(4, 6, 0, 0), false},
        {"v4 one byte short", cut(MsSumRecord(4, 1, 0, 0), 1), false},
        {"v3 count 5", MsSumRecord(3, 5, 0, 0), true},
        {"v3 count 6", MsSumRecord(3, 6, 0, 0), false},
        {"v3 count 1, 37 bytes", MsSumRecord(3, 1, 0, 0), true},
        {"v3 count 1, 36 bytes", cut(MsSumRecord(3, 1, 0, 0), 1), false},
        {"v3 count 2 one byte short", cut(MsSumRecord(3, 2, 0, 0), 1), false},
    };
    for (const Case& c : cases) {
        bool upgraded = true;
        uint32_t words[MISSION_SUMMARY_WORDS];
        // A non-zero fill, so that the zeros expected after a refusal must come from the decoder
        // clearing the whole array.
        std::memset(words, 0xAB, sizeof(words));
        const bool ok = MissionCliSummaryDecode(static_cast<uint32_t>(c.record.size()),
                                                c.record.data(), words, &upgraded);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            for (uint32_t w : words)
                EXPECT_EQ(w, 0u) << c.name;
        }
        // upgraded began as true, so the decoder must have set it to false, for refused records
        // too.
        if (c.record.size() >= 2 && c.record[0] != 3) {
            EXPECT_FALSE(upgraded) << c.name;
        }
    }
}

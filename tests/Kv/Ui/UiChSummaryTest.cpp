// Character summaries: the version-6 blob as bytes laid out by hand (each packed field in
// its own bits), the short and empty forms, the refusals and their defaults, and what
// Update stores and when it reports a change.
#include "Kv/Ui/Char/UiChSummary.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliSummary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* b, size_t at, uint32_t v) {
    (*b)[at] = uint8_t(v);
    (*b)[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A version-6 blob: {16 version, 16 mission, 32 location, 32 appearance, 16-byte key,
// 32 packed, 8 count, 4 reserved, count x {16 id, 16 colour, 8 third}}.
Bytes Blob(uint32_t version, uint32_t mission, uint32_t location, uint32_t appearance,
           uint32_t packed, uint32_t count, uint32_t entries = uint32_t(-1)) {
    if (entries == uint32_t(-1))
        entries = count;
    Bytes b(37 + 5 * entries, 0);
    Put16(&b, 0, version);
    Put16(&b, 2, mission);
    Put32(&b, 4, location);
    Put32(&b, 8, appearance);
    for (uint32_t k = 0; k < 16; ++k)
        b[12 + k] = uint8_t(0xA0 + k);
    Put32(&b, 28, packed);
    b[32] = uint8_t(count);
    for (uint32_t i = 0; i < entries; ++i) {
        Put16(&b, 37 + 5 * i, 0x1000 + i);
        Put16(&b, 39 + 5 * i, 0x2000 + i);
        b[41 + 5 * i] = uint8_t(0x30 + i);
    }
    return b;
}

CCharSummary Updated(uint32_t pvp, uint32_t chapter, uint32_t level, uint32_t secondary,
                     uint32_t visibility) {
    CCharSummary s;
    const uint32_t key[4] = {};
    s.Update(pvp, 0, 0, 0, key, 0, chapter, 0, nullptr, nullptr, nullptr, secondary, level,
             visibility);
    return s;
}

// Each packed field alone at its widest value lands in its own bits and nowhere else, and
// decodes back into the same field.
TEST(CCharSummaryTest, EachPackedFieldHasItsOwnBits) {
    const struct {
        const char* field;
        uint32_t pvp, chapter, level, secondary, visibility;
        uint32_t packed;
    } cases[] = {
        {"chapter", 0, 15, 0, 0, 0, 0xF},         // bits 0-3
        {"level", 0, 0, 31, 0, 0, 0x1F0},         // bits 4-8
        {"pvp", 1, 0, 0, 0, 0, 0x200},            // bit 9
        {"secondary", 0, 0, 0, 15, 0, 0x3C00},    // bits 10-13
        {"visibility", 0, 0, 0, 0, 1, 0x4000},    // bit 14
    };
    for (const auto& c : cases) {
        const CCharSummary s = Updated(c.pvp, c.chapter, c.level, c.secondary, c.visibility);
        TArray<uint8_t> out;
        s.Encode(&out);
        const Bytes b(out.Ptr(), out.Ptr() + out.Count());
        ASSERT_EQ(b.size(), 37u) << c.field;
        EXPECT_EQ(Get32(b, 28), c.packed) << c.field;

        CCharSummary back;
        uint32_t converted = 7;
        ASSERT_EQ(back.Decode(uint32_t(b.size()), b.data(), &converted), 1u) << c.field;
        EXPECT_EQ(converted, 0u);
        EXPECT_EQ(back.GetChapter(), c.chapter) << c.field;
        EXPECT_EQ(back.GetLevel(), c.level) << c.field;
        EXPECT_EQ(back.IsPvp(), c.pvp) << c.field;
        EXPECT_EQ(back.GetSecondaryProfession(), c.secondary) << c.field;
        EXPECT_EQ(back.GetVisibility(), c.visibility) << c.field;
    }
}

// The head's words and the items in order, against the layout; decoded back field by field.
TEST(CCharSummaryTest, TheBlobHoldsTheHeadAndTheItemsInOrder) {
    CCharSummary s;
    const uint32_t key[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    const uint32_t ids[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0xFFFF};
    const uint32_t colors[5] = {0x5555, 0x6666, 0x7777, 0x8888, 0xFFFF};
    const uint32_t thirds[5] = {1, 2, 3, 4, 0xFF};
    ASSERT_EQ(s.Update(0, 1, CONST_MISSIONS + 100, 0xCAFEF00D, key, 0x00712345, 3, 5, ids, colors,
                       thirds, 7, 20, 1),
              1u);
    TArray<uint8_t> out;
    out.Add(0xEE); // appended after what the array holds
    s.Encode(&out);
    ASSERT_EQ(out.Count(), 1u + 37 + 25);
    const Bytes b(out.Ptr() + 1, out.Ptr() + out.Count());
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(b[0] | b[1] << 8, 6);
    EXPECT_EQ(b[2] | b[3] << 8, int(CONST_MISSIONS + 100)) << "a mission past the table is kept";
    EXPECT_EQ(Get32(b, 4), 0xCAFEF00Du);
    EXPECT_EQ(Get32(b, 8), 0x00712345u);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(b[12 + k], k);
    EXPECT_EQ(Get32(b, 28), 3u | 20u << 4 | 7u << 10 | 1u << 14);
    EXPECT_EQ(b[32], 5);
    EXPECT_EQ(Get32(b, 33), 0u) << "reserved";
    const uint8_t item4[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(&b[37 + 20], item4, 5));
    const uint8_t item0[5] = {0x11, 0x11, 0x55, 0x55, 1};
    EXPECT_EQ(0, std::memcmp(&b[37], item0, 5));

    CCharSummary back;
    uint32_t converted;
    ASSERT_EQ(back.Decode(uint32_t(b.size()), b.data(), &converted), 1u);
    EXPECT_EQ(back.GetAppearance(), 0x00712345u);
    EXPECT_EQ(back.GetMission(), CONST_MISSIONS + 100);
    EXPECT_EQ(back.GetLocationCode(), 0xCAFEF00Du);
    EXPECT_EQ(0, std::memcmp(back.GetGuildHallKey(), key, sizeof(key)));
    EXPECT_TRUE(back.HasGuildHallKey());
    ASSERT_EQ(back.GetItemCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t id, color, third;
        ASSERT_TRUE(back.GetItem(i, &id, &color, &third));
        EXPECT_EQ(id, ids[i]);
        EXPECT_EQ(color, colors[i]);
        EXPECT_EQ(third, thirds[i]);
    }
    uint32_t id = 1, color = 1, third = 1;
    EXPECT_FALSE(back.GetItem(5, &id, &color, &third));
    EXPECT_EQ(id + color + third, 0u) << "zeroes past the end";
    EXPECT_EQ(back.GetProfession(), 7u) << "appearance bits 20-23";
    // Any one key word makes a guild-hall key.
    for (uint32_t w = 0; w < 4; ++w) {
        uint32_t one[4] = {};
        one[w] = 1u << (8 * w + 7);
        CCharSummary k;
        k.Update(0, 1, 1, 0, one, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0);
        EXPECT_TRUE(k.HasGuildHallKey()) << w;
    }
    EXPECT_FALSE(CCharSummary().HasGuildHallKey());
}

TEST(CCharSummaryTest, DefaultsAndTheShortForms) {
    const CCharSummary d;
    EXPECT_EQ(d.GetChapter(), 1u);
    EXPECT_EQ(d.GetLocationCode(), 0x6E657762u);
    EXPECT_EQ(d.GetMission(), 0u);
    EXPECT_EQ(d.GetItemCount(), 0u);

    // The short form takes the appearance; the place resets, the rest stays.
    CCharSummary s = Updated(0, 3, 12, 4, 1);
    const uint32_t key[4] = {1, 2, 3, 4};
    s.Update(0, 1, 5, 77, key, 9, 3, 0, nullptr, nullptr, nullptr, 4, 12, 1);
    const uint8_t shortForm[8] = {0x45, 0x23, 0x71, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t converted = 9;
    EXPECT_EQ(s.Decode(8, shortForm, &converted), 1u);
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ(s.GetAppearance(), 0x00712345u);
    EXPECT_EQ(s.GetMission(), 0u);
    EXPECT_EQ(s.GetLocationCode(), 0x6E657762u);
    EXPECT_FALSE(s.HasGuildHallKey());
    EXPECT_EQ(s.GetChapter(), 3u);
    EXPECT_EQ(s.GetLevel(), 12u);
    // The empty form: one zero byte.
    const uint8_t zero = 0;
    EXPECT_EQ(s.Decode(1, &zero, &converted), 1u);
    EXPECT_EQ(s.GetAppearance(), 0u);
    EXPECT_EQ(s.GetLevel(), 12u);
}

// Every refusal gives 0 and the defaults, the PvP and visibility flags kept; each bound at
// its limit is accepted and one past it refused.
TEST(CCharSummaryTest, BlobsAtAndPastEachBound) {
    const Bytes none;
    const Bytes one = {1};
    const Bytes v6 = Blob(6, 12, 0x1234, 0x10, 0x4203, 2);
    Bytes v7 = v6;
    v7[0] = 7;
    const Bytes five = Blob(6, 12, 0x1234, 0x10, 0x4203, 5);
    const Bytes six = Blob(6, 12, 0x1234, 0x10, 0x4203, 6, 5);
    Bytes shortItems = Blob(6, 12, 0x1234, 0x10, 0x4203, 2);
    shortItems.pop_back();
    Bytes at64 = Blob(6, 12, 0x1234, 0x10, 0x4203, 5);
    at64.resize(64, 0);
    Bytes at65 = at64;
    at65.push_back(0);
    Bytes sevenBytes(7, 0);
    Put16(&sevenBytes, 0, 6);
    Bytes nineBytes = sevenBytes;
    nineBytes.resize(9, 0);
    const struct {
        const char* what;
        const Bytes& blob;
        uint32_t result;
    } cases[] = {
        {"empty", none, 0},        {"one non-zero byte", one, 0}, {"version 6", v6, 1},
        {"version 7", v7, 0},         {"five items", five, 1},       {"six items", six, 0},
        {"an item short", shortItems, 0}, {"64 bytes", at64, 1},    {"65 bytes", at65, 0},
        {"7 bytes", sevenBytes, 0},   {"9 bytes", nineBytes, 0},
    };
    for (const auto& c : cases) {
        CCharSummary s = Updated(1, 4, 9, 3, 1);
        uint32_t converted = 5;
        CLogCapture log;
        EXPECT_EQ(s.Decode(uint32_t(c.blob.size()), c.blob.data(), &converted), c.result) << c.what;
        EXPECT_EQ(converted, 0u) << c.what;
        if (c.result) {
            EXPECT_EQ(s.GetMission(), 12u) << c.what;
            EXPECT_EQ(s.GetChapter(), 3u) << c.what;
            continue;
        }
        EXPECT_EQ(s.GetChapter(), 1u) << c.what;
        EXPECT_EQ(s.GetLevel(), 0u) << c.what;
        EXPECT_EQ(s.GetSecondaryProfession(), 0u) << c.what;
        EXPECT_EQ(s.GetLocationCode(), 0x6E657762u) << c.what;
        EXPECT_EQ(s.GetItemCount(), 0u) << c.what;
        EXPECT_EQ(s.IsPvp(), 1u) << c.what << ": kept";
        EXPECT_EQ(s.GetVisibility(), 1u) << c.what << ": kept";
    }
    // Past the record's room nothing is read: a null pointer with 65 bytes is safe.
    CCharSummary s;
    uint32_t converted;
    CLogCapture log;
    EXPECT_EQ(s.Decode(65, nullptr, &converted), 0u);
    EXPECT_NE(log.Take().find("65"), std::string::npos);
}

// A version-5 record is upgraded by the codec: usable, but reported as converted.
TEST(CCharSummaryTest, AnOlderRecordIsConverted) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_FIELD0] = 2;
    TArray<uint8_t> v6;
    MissionCliSummaryEncode(words, &v6);
    Bytes b(v6.Ptr(), v6.Ptr() + v6.Count());
    b[0] = 3; // version 3 has its own head: 33 bytes, here padded to the newer length
    CCharSummary s;
    uint32_t converted = 0;
    EXPECT_EQ(s.Decode(uint32_t(b.size()), b.data(), &converted), 1u);
    EXPECT_EQ(converted, 1u);
}

uint32_t MissionWithFlag(bool set) {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m)
        if (bool(ConstMissionGetClientData(m)->word[MISSION_WORD_FLAGS] &
                 CHAR_SUMMARY_MISSION_NO_PLACE) == set)
            return m;
    return CONST_MISSIONS;
}

TEST(CCharSummaryTest, UpdateStoresOnceAndThePlaceOnlyWhereItCounts) {
    const uint32_t plain = MissionWithFlag(false), kept = MissionWithFlag(true);
    ASSERT_LT(plain, CONST_MISSIONS);
    const uint32_t key[4] = {0, 0, 0, 9};
    const uint32_t noKey[4] = {};
    const uint32_t ids[2] = {5, 6}, colors[2] = {1, 2}, thirds[2] = {3, 4};
    CCharSummary s;
    auto update = [&](uint32_t pvp, uint32_t updateLocation, uint32_t mission, uint32_t location,
                      const uint32_t* k, uint32_t chapter, uint32_t count, uint32_t level,
                      uint32_t visibility) {
        return s.Update(pvp, updateLocation, mission, location, k, 0x00712345, chapter, count, ids,
                        colors, thirds, 2, level, visibility);
    };
    EXPECT_EQ(update(0, 1, plain, 3, key, 2, 2, 10, 0), 1u);
    EXPECT_EQ(update(0, 1, plain, 3, key, 2, 2, 10, 0), 0u) << "the same again";
    EXPECT_EQ(s.GetMission(), plain);
    EXPECT_EQ(s.GetGuildHallKey()[3], 9u);
    // Without updateLocation another place changes nothing, and is not stored with a change.
    EXPECT_EQ(update(0, 0, plain + 1, 4, noKey, 2, 2, 10, 0), 0u);
    EXPECT_EQ(update(0, 0, plain + 1, 4, noKey, 2, 2, 11, 0), 1u);
    EXPECT_EQ(s.GetMission(), plain);
    EXPECT_EQ(s.GetLocationCode(), 3u);
    EXPECT_EQ(s.GetLevel(), 11u);
    // Each of the place's three parts counts.
    EXPECT_EQ(update(0, 1, plain, 4, key, 2, 2, 11, 0), 1u) << "location";
    EXPECT_EQ(update(0, 1, plain, 4, noKey, 2, 2, 11, 0), 1u) << "key";
    EXPECT_FALSE(s.HasGuildHallKey());
    // A mission with flag 0x400 never becomes the place.
    if (kept < CONST_MISSIONS) {
        EXPECT_EQ(update(0, 1, kept, 8, key, 2, 2, 11, 0), 0u) << "no place to take";
        EXPECT_EQ(update(0, 1, kept, 8, key, 2, 2, 12, 0), 1u);
        EXPECT_EQ(s.GetMission(), plain);
        EXPECT_EQ(s.GetLocationCode(), 4u);
    }
    // One past the table is stored as it is.
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 2, 2, 12, 0), 1u);
    EXPECT_EQ(s.GetMission(), CONST_MISSIONS);
    // Items entry by entry, and the count.
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 2, 1, 12, 0), 1u);
    EXPECT_EQ(s.GetItemCount(), 1u);
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 2, 1, 12, 0), 0u);
    const uint32_t otherThird[1] = {9};
    EXPECT_EQ(s.Update(0, 1, CONST_MISSIONS, 8, noKey, 0x00712345, 2, 1, ids, colors, otherThird,
                       2, 12, 0),
              1u);
    // Visibility alone is a change.
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 2, 1, 12, 0), 1u) << "the items again";
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 2, 1, 12, 1), 1u);
    EXPECT_EQ(s.GetVisibility(), 1u);
    // A PvP character of chapter 1 is stored in chapter 0, and is then unchanged.
    EXPECT_EQ(update(1, 1, CONST_MISSIONS, 8, noKey, 1, 1, 12, 1), 1u);
    EXPECT_EQ(s.GetChapter(), 0u);
    EXPECT_EQ(update(1, 1, CONST_MISSIONS, 8, noKey, 1, 1, 12, 1), 0u);
    EXPECT_EQ(update(1, 1, CONST_MISSIONS, 8, noKey, 2, 1, 12, 1), 1u);
    EXPECT_EQ(s.GetChapter(), 2u) << "other chapters stay";
    EXPECT_EQ(update(0, 1, CONST_MISSIONS, 8, noKey, 1, 1, 12, 1), 1u);
    EXPECT_EQ(s.GetChapter(), 1u);
}

} // namespace

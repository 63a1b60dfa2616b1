#include "PrefTestFixture.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstKey.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace pref_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Bytes = std::vector<uint8_t>;

Bytes Build(uint32_t location) {
    TArray<uint8_t> blob;
    PrDataBuild(location, &blob);
    return Bytes(blob.begin(), blob.end());
}

void Decode(uint32_t location, const Bytes& blob) {
    PrDataDecode(location, uint32_t(blob.size()), blob.data());
}

// Sections of a current blob as tag → payload.
struct Section {
    char tag;
    Bytes payload;
};
std::vector<Section> Sections(const Bytes& blob) {
    std::vector<Section> sections;
    size_t pos = 2;
    while (pos + 3 <= blob.size()) {
        size_t length = blob[pos + 1] | blob[pos + 2] << 8;
        sections.push_back({char(blob[pos]), Bytes(blob.begin() + long(pos + 3),
                                                   blob.begin() + long(pos + 3 + length))});
        pos += 3 + length;
    }
    EXPECT_EQ(pos, blob.size());
    return sections;
}
const Bytes& Payload(const std::vector<Section>& sections, char tag) {
    for (const Section& section : sections) {
        if (section.tag == tag)
            return section.payload;
    }
    static const Bytes none;
    ADD_FAILURE() << "no section " << tag;
    return none;
}

// Least significant bit first, independent of the reader under test.
struct TestBits {
    const Bytes& bytes;
    size_t bit;
    uint32_t Read(uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i, ++bit)
            value |= uint32_t((bytes.at(bit / 8) >> (bit % 8)) & 1) << i;
        return value;
    }
};

void PutU16(Bytes* out, uint32_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

class PrDataTest : public PrefTest {
protected:
    void SetUp() override {
        PrefTest::SetUp();
        Init();
    }
};

TEST_F(PrDataTest, BlobsCarryTheirVersionAndSectionsInOrder) {
    Bytes acct = Build(PREF_LOCATION_ACCT);
    EXPECT_EQ(acct[0] | acct[1] << 8, 8);
    std::vector<char> tags;
    for (const Section& section : Sections(acct))
        tags.push_back(section.tag);
    EXPECT_THAT(tags, ElementsAre('f', 'K', 's', 'v', 'w'));
    Bytes chr = Build(PREF_LOCATION_CHAR);
    EXPECT_EQ(chr[0] | chr[1] << 8, 5);
    tags.clear();
    for (const Section& section : Sections(chr))
        tags.push_back(section.tag);
    EXPECT_THAT(tags, ElementsAre('f', 's', 'v', 'w'));

    // Character flags: keys 6, 7, 10 to 13, 36 and 58 in two mask words.
    const Bytes flags = Payload(Sections(chr), 'f');
    ASSERT_EQ(flags.size(), 17u);
    EXPECT_EQ(flags[0], 8);
    uint32_t present0 = flags[1] | flags[2] << 8 | flags[3] << 16 | uint32_t(flags[4]) << 24;
    uint32_t set0 = flags[9] | flags[10] << 8 | flags[11] << 16 | uint32_t(flags[12]) << 24;
    EXPECT_EQ(present0, 0x3CC0u);
    EXPECT_EQ(set0, 0x3C40u); // flag 49 (key 7) is 0 by default
    // Default key bindings send no pairs; the one string is empty.
    EXPECT_THAT(Payload(Sections(acct), 'K'), ElementsAre(0, 0));
    EXPECT_THAT(Payload(Sections(acct), 's'), ElementsAre(1, 0, 0));
}

TEST_F(PrDataTest, NumbersTakeTheNarrowestWidthLowBitsFirst) {
    PrefSetValue(PREF_VALUE_VOTE, 70000);                 // key 33
    PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1);    // key 27, stored 0
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);   // key 25, stored 7
    PrefSetValue(PREF_VALUE_SKILL_LIST_FILTER_RARITY, 2); // key 24, stored 2
    PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, 1);     // key 26
    IPrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE, 9, false);   // key 29: 4 bits needed
    IPrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE_2, 255, false); // key 30
    IPrefSetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE, 256, false); // key 31
    IPrefSetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE_2, 65535, false); // key 32
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2); // key 40
    const Bytes v = Payload(Sections(Build(PREF_LOCATION_ACCT)), 'v');
    ASSERT_EQ(v[0], 8);
    uint32_t mask0 = v[1] | v[2] << 8 | v[3] << 16 | uint32_t(v[4]) << 24;
    EXPECT_EQ(mask0, 0xEF000000u); // keys 24 to 27 and 29 to 31 (28 is local)
    EXPECT_EQ(v[5] | v[6] << 8, 0x103); // keys 32, 33, 40
    TestBits bits{v, 9 * 8};
    struct {
        uint32_t code, number;
    } const want[] = {{0, 2}, {0, 7}, {0, 1}, {0, 0}, {1, 9},
                      {2, 255}, {2, 256}, {3, 65535}, {3, 70000}, {0, 2}};
    for (const auto& w : want) {
        uint32_t code = bits.Read(2);
        EXPECT_EQ(code, w.code) << w.number;
        EXPECT_EQ(bits.Read(4u << code), w.number);
    }
    // The last byte is padded with zero bits and nothing follows.
    EXPECT_EQ((bits.bit + 7) / 8, v.size());
    if (bits.bit % 8) {
        EXPECT_EQ(v.back() >> (bits.bit % 8), 0);
    }
}

TEST_F(PrDataTest, WindowsArePackedShortWhenTheyFit) {
    PrefWindow leftAnchored = {PREF_WINDOW_POSITION | PREF_WINDOW_LEFT, 10, 0, 200, 0};
    PrefSetWindow(7, &leftAnchored); // key 0; visible bit cleared
    PrefWindow wide = {PREF_WINDOW_VISIBLE | PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, -300, 20, 5,
                       -10};
    PrefSetWindow(34, &wide); // key 1: not positioned, so written
    PrefWindow none = {PREF_WINDOW_VISIBLE, 10, 7, 30, 9}; // no anchors: key 3
    PrefSetWindow(4, &none);
    const Bytes w = Payload(Sections(Build(PREF_LOCATION_ACCT)), 'w');
    ASSERT_EQ(w[0], 16); // key 103 needs four words
    // Every hidden window at its default is written too; visible ones at their
    // default (flags 3) are not.
    EXPECT_EQ(w[1] & 0xF, 0xB);
    size_t at = 17;
    // Key 0: left anchor, X 10/190 short, Y 0/0 short.
    EXPECT_THAT(Bytes(w.begin() + long(at), w.begin() + long(at + 5)),
                ElementsAre(0x02 | 0x20 | 0x40, 10, 190, 0, 0));
    at += 5;
    // Key 1: right anchor: start R 5, extent L − R (negative: 0); top: start T, extent B − T.
    EXPECT_THAT(Bytes(w.begin() + long(at), w.begin() + long(at + 5)),
                ElementsAre(0x01 | 0x08 | 0x10 | 0x20 | 0x40, 5, 0, uint8_t(-10), 30));
    at += 5;
    // Key 3: neither anchor: start L, extent L + R.
    EXPECT_THAT(Bytes(w.begin() + long(at), w.begin() + long(at + 5)),
                ElementsAre(0x01 | 0x20 | 0x40, 10, 40, 7, 16));

    // A start of ±126 is the short form's limit.
    for (float left : {-126.0f, -127.0f, 126.0f, 127.0f}) {
        PrefWindow edge = {PREF_WINDOW_LEFT, left, 0, left + 254, 0};
        PrefSetWindow(7, &edge);
        const Bytes edges = Payload(Sections(Build(PREF_LOCATION_ACCT)), 'w');
        EXPECT_EQ((edges[17] & 0x20) != 0, left == -126.0f || left == 126.0f) << left;
    }

    // Read back: hidden defaults come back with flag word 0.
    PrefResetAccount();
    Bytes blob = Build(PREF_LOCATION_ACCT);
    Decode(PREF_LOCATION_ACCT, blob);
    PrefWindow got;
    PrefGetWindow(60, &got);
    EXPECT_EQ(got.flags, 0u);
    PrefGetWindow(0, &got);
    EXPECT_EQ(got.flags, 3u);
}

TEST_F(PrDataTest, LongPairsAndOffsetsRoundTrip) {
    const PrefWindow cases[] = {
        {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 20, 200, 220},
        {PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, 300, 1000, -50, 400},
        {PREF_WINDOW_LEFT | PREF_WINDOW_TOP, -127, 126, 127, -200},
        {0, 500, -2000, 700, 3000},
        {PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_RIGHT | PREF_WINDOW_BOTTOM, 1.4f,
         2.6f, 3000, 40},
    };
    for (const PrefWindow& window : cases) {
        PrefSetWindow(60, &window);
        Bytes blob = Build(PREF_LOCATION_ACCT);
        PrefResetWindow(60);
        Decode(PREF_LOCATION_ACCT, blob);
        PrefWindow got;
        PrefGetWindow(60, &got);
        EXPECT_TRUE(PrefWindowEqual(&got, &window))
            << window.flags << " " << got.left << " " << got.bottom << " " << got.right << " "
            << got.top;
    }
}

TEST_F(PrDataTest, AccountAndCharacterDataRoundTrip) {
    PrefSetFlag(0, 1);
    PrefSetFlag(23, 0);
    PrefSetFlag(92, 1);
    PrefSetFlag(13, 0);
    PrefSetFlag(49, 1);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"3,1,2");
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    PrefSetValue(PREF_VALUE_VOTE, 123456789);
    uint32_t keys[PREF_KEYS];
    MemCopy(keys, PrefGetKeys(), sizeof(keys));
    keys[0] = 5;
    keys[116] = 0xFFFF;
    PrefSetKeys(PREF_KEYS, keys);
    PrefWindow window = {PREF_WINDOW_POSITION | PREF_WINDOW_LEFT, 12, 0, 40, 0};
    PrefSetWindow(93, &window);
    Bytes acct = Build(PREF_LOCATION_ACCT);
    Bytes chr = Build(PREF_LOCATION_CHAR);
    // A local flag does not travel.
    PrefSetFlag(PREF_FLAG_NO_LOD, 1);

    PrefResetAccount();
    S().keyMapChanges = 0;
    PrefLoadAccountData(uint32_t(acct.size()), acct.data());
    EXPECT_GE(S().keyMapChanges, 1u);
    PrefLoadCharacterData(uint32_t(chr.size()), chr.data());
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_EQ(PrefGetFlag(23), 0u);
    EXPECT_EQ(PrefGetFlag(92), 1u);
    EXPECT_EQ(PrefGetFlag(13), 0u);
    EXPECT_EQ(PrefGetFlag(49), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 1u);
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_SLOT_ORDER), u"3,1,2"), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 123456789u);
    EXPECT_EQ(0, MemCmp(PrefGetKeys(), keys, sizeof(keys)));
    PrefWindow got;
    PrefGetWindow(93, &got);
    window.flags &= ~PREF_WINDOW_POSITION; // not stored
    EXPECT_TRUE(PrefWindowEqual(&got, &window));
    // Decoding marks nothing dirty.
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT) + Armed(PREF_LOCATION_CHAR), 0u);
    // The character blob is not read as account data and the other way round.
    PrefResetAccount();
    Decode(PREF_LOCATION_ACCT, chr);
    EXPECT_EQ(PrefGetFlag(13), 1u);
}

TEST_F(PrDataTest, TheLargestBlobsStayWithinTheirLimits) {
    std::u16string longText(255, u'q');
    PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str());
    uint32_t keys[PREF_KEYS];
    for (uint32_t k = 0; k < PREF_KEYS; ++k)
        keys[k] = 0xFFFF - k;
    PrefSetKeys(PREF_KEYS, keys);
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        PrefWindow window = {PREF_WINDOW_VISIBLE, -3000, -3000, 3000, 3000};
        PrefSetWindow(pref, &window);
    }
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        if (!g_prefValueInfo[pref].getMappingProc)
            IPrefSetValue(pref, 0xFFFFFFFF, false);
    }
    PrDataEncode(PREF_LOCATION_ACCT);
    PrDataEncode(PREF_LOCATION_CHAR);
    Bytes acct = Build(PREF_LOCATION_ACCT);
    EXPECT_LE(acct.size(), 2048u);
    EXPECT_LE(Build(PREF_LOCATION_CHAR).size(), 256u);
    // 255 characters do not fit a length byte with the terminator: 254 go out.
    EXPECT_EQ(Payload(Sections(acct), 's')[0], 255);
    PrefResetAccount();
    Decode(PREF_LOCATION_ACCT, acct);
    EXPECT_EQ(StrLen(PrefGetString(PREF_STRING_SLOT_ORDER)), 254u);
}

TEST_F(PrDataTest, DecodingStopsAtTheFirstFault) {
    // Version 7 with a whole "K" section: the pairs apply and window 55 is reset.
    auto keyBlob = [](uint32_t version, uint32_t announced, uint32_t pairs) {
        Bytes blob;
        PutU16(&blob, version);
        blob.push_back('K');
        PutU16(&blob, 2 + 4 * announced);
        PutU16(&blob, announced);
        for (uint32_t i = 0; i < pairs; ++i) {
            PutU16(&blob, i);
            PutU16(&blob, 500 + i);
        }
        return blob;
    };
    PrefWindow moved = {PREF_WINDOW_POSITION, 40, 40, 40, 40};
    PrefSetWindow(55, &moved);
    Decode(PREF_LOCATION_ACCT, keyBlob(7, 3, 3));
    EXPECT_EQ(PrefGetKeys()[2], 502u);
    EXPECT_TRUE(PrefIsWindowDefault(55));

    // Three announced, two there: both apply, the resets do not run.
    PrefResetAccount();
    PrefSetWindow(55, &moved);
    Decode(PREF_LOCATION_ACCT, keyBlob(7, 3, 2));
    EXPECT_EQ(PrefGetKeys()[1], 501u);
    EXPECT_EQ(PrefGetKeys()[2], ConstKeyGetDefaultBindings()[2]);
    EXPECT_FALSE(PrefIsWindowDefault(55));

    struct {
        const char* name;
        Bytes blob;
    } const cases[] = {
        {"too new", {9, 0, 'f', 1, 0, 1, 0x01, 0x01}},
        {"one byte", {8}},
        {"unknown version 0", {0, 0, 'f', 1, 0, 1, 0x01, 0x01}},
        {"slot 117", {8, 0, 'K', 6, 0, 1, 0, 117, 0, 1, 0}},
        {"old slot 117", {8, 0, 'k', 3, 0, 1, 117, 1}},
        {"length past the end", {8, 0, 'z', 9, 0, 1}},
        {"length cut", {8, 0, 'f', 1}},
        {"mask cut", {8, 0, 'f', 5, 0, 4, 0xFF, 0xFF}},
        {"stream cut", {8, 0, 'v', 2, 0, 1, 0xFF}},
        {"window cut", {8, 0, 'w', 5, 0, 1, 0x01, 0x00, 10}},
    };
    for (const auto& c : cases) {
        PrefResetAccount();
        PrefSetWindow(55, &moved);
        S().msgs.clear();
        Decode(PREF_LOCATION_ACCT, c.blob);
        EXPECT_FALSE(PrefIsWindowDefault(55)) << c.name;
        EXPECT_EQ(0, MemCmp(PrefGetKeys(), ConstKeyGetDefaultBindings(), PREF_KEYS * 4))
            << c.name;
        EXPECT_EQ(PrefGetFlag(0), 0u) << c.name;
        EXPECT_EQ(PrefGetFlag(23), 1u) << c.name;
        EXPECT_TRUE(S().msgs.empty()) << c.name;
    }

    // An unknown section is skipped by its length; "f" with n = 0 is empty.
    PrefResetAccount();
    Decode(PREF_LOCATION_ACCT, {8, 0, 'z', 2, 0, 0xAA, 0xBB, 'f', 1, 0, 0, 'f', 3, 0, 1, 0x08, 0x00});
    EXPECT_EQ(PrefGetFlag(23), 0u); // key 3 present, not set
    EXPECT_EQ(PrefGetFlag(47), 1u); // key 4 not present

    // Strings are terminated whatever the sender wrote.
    PrefResetAccount();
    Decode(PREF_LOCATION_ACCT, {8, 0, 's', 7, 0, 3, 'a', 0, 'b', 0, 'c', 0});
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_SLOT_ORDER), u"abc"), 0);
}

TEST_F(PrDataTest, VersionsResetTheWindowsTheyChanged) {
    struct {
        uint32_t version;
        std::vector<uint32_t> reset;
    } const cases[] = {{4, {18, 56}}, {5, {7}}, {6, {73}}, {7, {55}}, {8, {}}};
    const uint32_t watched[] = {7, 18, 55, 56, 73};
    PrefWindow moved = {PREF_WINDOW_POSITION, 40, 40, 40, 40};
    for (const auto& c : cases) {
        for (uint32_t pref : watched)
            PrefSetWindow(pref, &moved);
        Decode(PREF_LOCATION_ACCT, {uint8_t(c.version), 0});
        for (uint32_t pref : watched) {
            bool reset = std::find(c.reset.begin(), c.reset.end(), pref) != c.reset.end();
            EXPECT_EQ(PrefIsWindowDefault(pref), reset) << c.version << " " << pref;
        }
    }
    // The character location has no resets.
    for (uint32_t pref : watched)
        PrefSetWindow(pref, &moved);
    Decode(PREF_LOCATION_CHAR, {5, 0});
    EXPECT_FALSE(PrefIsWindowDefault(55));
}

// One fixture per step: the blob of that version and what the whole chain makes of it.
struct PrUpgradeCase {
    const char* name;
    uint32_t location;
    Bytes in;
    Bytes out; // empty: the chain fails
};

class PrDataUpgradeTest : public PrDataTest, public ::testing::WithParamInterface<PrUpgradeCase> {};

TEST_P(PrDataUpgradeTest, BringsOldBlobsToTheCurrentVersion) {
    const PrUpgradeCase& c = GetParam();
    TArray<uint8_t> out;
    uint32_t reached = PrDataUpgrade(c.location, uint32_t(c.in.size()), c.in.data(), &out);
    uint32_t current = c.location == PREF_LOCATION_ACCT ? 8 : 5;
    if (c.out.empty()) {
        EXPECT_NE(reached, current);
        return;
    }
    EXPECT_EQ(reached, current);
    EXPECT_THAT(Bytes(out.begin(), out.end()), ElementsAreArray(c.out));
}

// Account 1: "f" {A = 0x0018} → present 0x78, set (~A & 0x40) | (A & 0x38) = 0x58.
const PrUpgradeCase s_prUpgradeCases[] = {
    {"acct1", PREF_LOCATION_ACCT,
     {1, 0, 'f', 0x18, 0x00, 'k', 1, 4, 9},
     {8, 0, 'f', 5, 0, 2, 0x78, 0, 0x58, 0, 'k', 3, 0, 1, 4, 9}},
    {"acct2", PREF_LOCATION_ACCT,
     {2, 0, 'f', 0x78, 0, 0x08, 0, 'k', 0},
     {8, 0, 'f', 5, 0, 2, 0x78, 0, 0x08, 0, 'k', 1, 0, 0}},
    // Version 3: one string, and window keys 3 (window 4) and 23 (window 44, hidden).
    {"acct3", PREF_LOCATION_ACCT,
     {3, 0, 's', 2, 'x', 0, 0, 0, 'w', 3, 0x08, 0x00, 0x80, 0x61, 1, 2, 3, 4, 0x01, 1, 0, 2, 0, 3, 0,
      4, 0},
     {8, 0, 's', 5, 0, 2, 'x', 0, 0, 0, 'w', 18, 0, 3, 0x08, 0x00, 0x80, 0x61, 1, 2, 3, 4, 0x00, 1,
      0, 2, 0, 3, 0, 4, 0}},
    {"acct4", PREF_LOCATION_ACCT, {4, 0, 'z', 1, 0, 7}, {8, 0, 'z', 1, 0, 7}},
    {"acct7", PREF_LOCATION_ACCT, {7, 0}, {8, 0}},
    {"acct0", PREF_LOCATION_ACCT, {0, 0}, {}},
    {"acct3 unknown tag", PREF_LOCATION_ACCT, {3, 0, 'v', 0}, {}},
    {"acct3 window cut", PREF_LOCATION_ACCT, {3, 0, 'w', 1, 0x01, 0x00}, {}},
    {"acct1 word cut", PREF_LOCATION_ACCT, {1, 0, 'f', 0x18}, {}},
    {"acct2 keys cut", PREF_LOCATION_ACCT, {2, 0, 'k', 2, 1, 1}, {}},
    // Character 2: F = 0b101, pairs (3, 4) → "f" {8 | 32}, "k" {1, 3, 4}.
    {"char2", PREF_LOCATION_CHAR,
     {2, 0, 0x05, 3, 4},
     {5, 0, 'f', 5, 0, 2, 40, 0, 40, 0}},
    {"char2 odd pairs", PREF_LOCATION_CHAR, {2, 0, 0x05, 3}, {}},
    {"char3", PREF_LOCATION_CHAR,
     {3, 0, 'f', 0x40, 0x00, 'k', 0},
     {5, 0, 'f', 5, 0, 2, 0x40, 0, 0x40, 0}},
    {"char4", PREF_LOCATION_CHAR,
     {4, 0, 'k', 1, 2, 3, 'w', 1, 0x01, 0x60, 5, 6, 7, 8, 'f', 0x40, 0x00, 0x00, 0x00},
     {5, 0, 'f', 5, 0, 2, 0x40, 0, 0, 0}},
    {"char4 unknown tag", PREF_LOCATION_CHAR, {4, 0, 's', 0}, {}},
    {"char1", PREF_LOCATION_CHAR, {1, 0}, {}},
};
INSTANTIATE_TEST_SUITE_P(Steps, PrDataUpgradeTest, ::testing::ValuesIn(s_prUpgradeCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(uint8_t(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(PrDataTest, AnOldBlobIsAppliedOnceUpgraded) {
    // Account 1 with A = 0: set = 0x40 → key 6 (a character flag, ignored), keys 3 to 5
    // present and clear.
    Decode(PREF_LOCATION_ACCT, {1, 0, 'f', 0, 0, 'k', 1, 4, 9});
    EXPECT_EQ(PrefGetFlag(23), 0u); // key 3
    EXPECT_EQ(PrefGetFlag(47), 0u); // key 4
    EXPECT_EQ(PrefGetKeys()[4], 9u);
    // Character 4: key 6 (flag 48) present and clear.
    Decode(PREF_LOCATION_CHAR, {4, 0, 'f', 0x40, 0x00, 0x00, 0x00});
    EXPECT_EQ(PrefGetFlag(48), 0u); // key 6 present, clear
    EXPECT_EQ(PrefGetFlag(49), 0u);
    // A failed chain applies nothing.
    Decode(PREF_LOCATION_CHAR, {4, 0, 'f', 0x40, 0x00, 0x40, 0x00, 's'});
    EXPECT_EQ(PrefGetFlag(48), 0u);
}

} // namespace

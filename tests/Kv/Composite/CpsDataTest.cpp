// The composite data file's parser and look-ups on generated files: the layout, the
// bounds of every count and of the id pool, the records' file slots and the chapter
// fallback of empty lists.
#include "Kv/Composite/Data/CpsData.h"

#include "Base/Rtl/File.h"
#include "cpsdata/CpsDataGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class CpsDataTest : public ::testing::Test {
protected:
    void TearDown() override { CompositeDataClear(); }
    static bool Parse(const std::vector<uint8_t>& bytes) {
        return CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
    }
    static uint32_t ItemCount() {
        uint32_t count = 0;
        CompositeDataGetItems(&count);
        return count;
    }
    static std::vector<uint16_t> Ids(uint32_t type, uint32_t row, uint32_t profession) {
        uint32_t count = 99;
        const uint16_t* ids = CompositeDataGetIds(type, row, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>();
    }
};

TEST_F(CpsDataTest, TheDefaultSetParsesIntoItsListsAndRecords) {
    const cpsgen::Data data = cpsgen::Default();
    ASSERT_TRUE(Parse(cpsgen::Write(data)));
    EXPECT_EQ(CompositeDataGetRowCount(), 3u);
    ASSERT_EQ(ItemCount(), data.records.size());
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t p = 1; p < cpsgen::kProfessions; ++p)
            for (uint32_t type : {1u, 9u, 10u, 13u}) {
                cpsgen::Data copy = data;
                EXPECT_EQ(Ids(type, row, p), copy.List(row, p, type))
                    << row << " " << p << " " << type;
            }
    // Every record: the header as written, each file in the slot of its bit, 0 elsewhere.
    for (uint32_t id = 1; id < data.records.size(); ++id) {
        const cpsgen::Record& r = data.records[id];
        const CompositeDataItem& item = CompositeDataGetItem(id);
        ASSERT_EQ(item.header, r.header);
        size_t next = 0;
        for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
            EXPECT_EQ(item.file[slot], (r.header >> slot) & 1 ? r.files[next++] : 0u)
                << id << " " << slot;
    }
}

struct CpsLayoutCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parses;
    uint32_t rows;
    uint32_t items;
};

// `n` records without files (headers 0).
std::vector<uint8_t> CpsBareRecords(uint32_t n) {
    return std::vector<uint8_t>(size_t(n) * 4, 0);
}

// One row of 220 lists, all empty but the last, which holds `n` ids and then `tail`.
std::vector<uint8_t> CpsOneRow(uint32_t n, std::vector<uint8_t> tail) {
    std::vector<uint8_t> out = {1};
    for (uint32_t i = 0; i + 1 < COMPOSITE_PROFESSIONS * COMPOSITE_TYPES; ++i)
        out.insert(out.end(), {0, 0});
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Header 0 (no files), then a header with bits 0 and 10 and its two file ids.
const std::vector<uint8_t> kTwoRecords = {0, 0, 0, 0, 0x01, 0x04, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};

class CpsDataLayoutTest : public CpsDataTest,
                          public ::testing::WithParamInterface<CpsLayoutCase> {};

TEST_P(CpsDataLayoutTest, ParsesOrFailsAtTheBounds) {
    const CpsLayoutCase& c = GetParam();
    EXPECT_EQ(Parse(c.bytes), c.parses);
    // A failed parse leaves nothing behind.
    EXPECT_EQ(CompositeDataGetRowCount(), c.parses ? c.rows : 0u);
    EXPECT_EQ(ItemCount(), c.parses ? c.items : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CpsDataLayoutTest,
    ::testing::Values(
        CpsLayoutCase{"Empty", {}, false, 0, 0}, CpsLayoutCase{"LoneZero", {0}, true, 0, 0},
        // Records straight after R = 0; a header without bits is followed by the next.
        CpsLayoutCase{"NoRowsTwoRecords", Cat({0}, kTwoRecords), true, 0, 2},
        CpsLayoutCase{"OneTrailingByte", Cat(Cat({0}, kTwoRecords), {0xAA}), true, 0, 2},
        CpsLayoutCase{"ThreeTrailingBytes", Cat(Cat({0}, kTwoRecords), {1, 2, 3}), true, 0, 2},
        // Four bytes more are another record (a header without files).
        CpsLayoutCase{"FourTrailingBytes", Cat(Cat({0}, kTwoRecords), {0, 0, 0, 0}), true, 0, 3},
        // A header whose file id is cut short.
        CpsLayoutCase{"FileIdCut", Cat({0}, {1, 0, 0, 0, 7, 0, 0}), false, 0, 0},
        // Every header bit: eleven file ids follow.
        CpsLayoutCase{"AllBitsHeader",
                      Cat({0}, Cat({0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>(44, 1))), true, 0,
                      1},
        CpsLayoutCase{"AllBitsHeaderShort",
                      Cat({0}, Cat({0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>(43, 1))), false,
                      0, 0},
        // A row's lists: a missing count, and a count of exactly / one past the bytes left.
        CpsLayoutCase{"RowWithoutLists", {1}, false, 0, 0},
        CpsLayoutCase{"CountCut", {1, 0}, false, 0, 0},
        CpsLayoutCase{"ListFits", CpsOneRow(2, Cat({5, 0, 6, 0}, CpsBareRecords(7))), true, 1, 7},
        CpsLayoutCase{"ListOnePast", CpsOneRow(2, {5, 0, 6}), false, 0, 0},
        CpsLayoutCase{"ListFarPast", CpsOneRow(0xFFFF, {5, 0}), false, 0, 0},
        // Every listed id must have a record: the last record, one past it, and id 0.
        CpsLayoutCase{"ListNamesLastRecord", CpsOneRow(1, Cat({6, 0}, CpsBareRecords(7))), true, 1,
                      7},
        CpsLayoutCase{"ListNamesOnePastRecords", CpsOneRow(1, Cat({7, 0}, CpsBareRecords(7))),
                      false, 0, 0},
        CpsLayoutCase{"ListNamesIdZero", CpsOneRow(2, Cat({0, 0, 1, 0}, CpsBareRecords(7))), false,
                      0, 0},
        CpsLayoutCase{"ListWithoutRecords", CpsOneRow(1, {1, 0}), false, 0, 0},
        CpsLayoutCase{"TwoRowsOneGiven", Cat({2}, std::vector<uint8_t>(2 * 220, 0)), false, 0, 0},
        CpsLayoutCase{"AllRowsEmpty", Cat({255}, std::vector<uint8_t>(255 * 2 * 220, 0)), true, 255,
                      0}),
    [](const ::testing::TestParamInfo<CpsLayoutCase>& info) { return info.param.name; });

// R rows whose lists each hold `per` ids (the last list `last`), for the pool bound; the
// records that the ids (0x1111) name follow.
std::vector<uint8_t> CpsPool(uint32_t rows, uint32_t per, uint32_t last) {
    std::vector<uint8_t> out = {uint8_t(rows)};
    const uint32_t lists = rows * COMPOSITE_PROFESSIONS * COMPOSITE_TYPES;
    for (uint32_t i = 0; i < lists; ++i) {
        const uint32_t n = i + 1 == lists ? last : per;
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.insert(out.end(), size_t(n) * 2, 0x11);
    }
    return Cat(out, CpsBareRecords(0x1112));
}

TEST_F(CpsDataTest, TheIdPoolHoldsAtMostWhatAU16StartAddresses) {
    // 219 lists of 297 ids are 65,043; the last list takes the pool to 65,536 or 65,537.
    const uint32_t before = 219 * 297;
    EXPECT_TRUE(Parse(CpsPool(1, 297, COMPOSITE_DATA_POOL_MAX - before)));
    // The last list starts at 65,043 and is read whole.
    std::vector<uint16_t> last = Ids(19, 0, 10);
    EXPECT_EQ(last.size(), COMPOSITE_DATA_POOL_MAX - before);
    EXPECT_EQ(last.back(), 0x1111);
    EXPECT_FALSE(Parse(CpsPool(1, 297, COMPOSITE_DATA_POOL_MAX - before + 1)));
    // Far past it over several rows (each start would have wrapped).
    EXPECT_FALSE(Parse(CpsPool(3, 200, 200)));
    EXPECT_EQ(CompositeDataGetRowCount(), 0u);
}

TEST_F(CpsDataTest, EmptyListsFallBackToTheRowOfTheProfessionsChapter) {
    cpsgen::Data data = cpsgen::Empty(3);
    data.List(0, 7, 9) = {100};
    data.List(1, 7, 9) = {101, 102};
    data.List(0, 9, 9) = {103};
    data.List(0, 3, 9) = {104};
    data.List(2, 3, 9) = {105};
    data.records.resize(107);
    ASSERT_TRUE(Parse(cpsgen::Write(data)));
    // Profession 7 is of chapter 2: an empty own row answers from row 1.
    EXPECT_EQ(Ids(9, 2, 7), (std::vector<uint16_t>{101, 102}));
    EXPECT_EQ(Ids(9, 0, 7), (std::vector<uint16_t>{100}));
    // Profession 9 is of chapter 3: row 2 is empty too, so nothing (no second fallback).
    EXPECT_EQ(Ids(9, 1, 9), (std::vector<uint16_t>{}));
    // Chapter 0 falls back to row 0; rows at or past R are none.
    EXPECT_EQ(Ids(9, 1, 3), (std::vector<uint16_t>{104}));
    EXPECT_EQ(Ids(9, 2, 3), (std::vector<uint16_t>{105}));
    EXPECT_EQ(Ids(9, 3, 3), (std::vector<uint16_t>{}));
    EXPECT_EQ(Ids(8, 0, 3), (std::vector<uint16_t>{}));

    // With fewer rows than the chapter's, the fallback is row 0.
    cpsgen::Data two = cpsgen::Empty(2);
    two.List(0, 9, 9) = {106};
    two.List(1, 9, 9) = {};
    two.records.resize(107);
    ASSERT_TRUE(Parse(cpsgen::Write(two)));
    EXPECT_EQ(Ids(9, 1, 9), (std::vector<uint16_t>{106}));
    // No rows at all: every look-up is none.
    ASSERT_TRUE(Parse({0}));
    EXPECT_EQ(Ids(9, 0, 7), (std::vector<uint16_t>{}));
}

TEST_F(CpsDataTest, TextureSlotsAndPaths) {
    const bool textures[COMPOSITE_FILE_SLOTS] = {false, true, true, true, true, false,
                                                 true,  true, true, true, false};
    for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
        EXPECT_EQ(CompositeDataIsTextureFile(slot), textures[slot]) << slot;
    char16_t path[FILE_ID_MAX_PATH];
    CompositeDataMakePath(COMPOSITE_FILE_ID, path, FILE_ID_MAX_PATH);
    EXPECT_EQ(ExtractArchiveFileId(path, nullptr), COMPOSITE_FILE_ID);
}

} // namespace

#include "Engine/Map/Locations/LocData.h"

#include "mapgen/MapGen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void LocPut32(Bytes* out, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k)
        out->push_back(uint8_t(v >> (8 * k)));
}
void LocPutFloat(Bytes* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    LocPut32(out, v);
}
Bytes LocHeader() {
    Bytes b;
    LocPut32(&b, 0x090923f8);
    LocPut32(&b, 0);
    return b;
}
// A Stripped list sub-chunk of records {x, y, angle code, value code}.
struct StrippedRecord {
    float x, y;
    uint8_t angle;
    uint16_t value;
};
void LocPutStripped(Bytes* out, uint8_t tag, const std::vector<StrippedRecord>& records) {
    out->push_back(tag);
    out->push_back(uint8_t(records.size()));
    out->push_back(uint8_t(records.size() >> 8));
    for (const StrippedRecord& r : records) {
        LocPutFloat(out, r.x);
        LocPutFloat(out, r.y);
        out->push_back(r.angle);
        out->push_back(uint8_t(r.value));
        out->push_back(uint8_t(r.value >> 8));
    }
}
// Exactly sized copies, so that a read one byte past the data is an ASan fault.
std::unique_ptr<uint8_t[]> Exact(const Bytes& in) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() ? in.size() : 1]);
    std::memcpy(copy.get(), in.data(), in.size());
    return copy;
}
LocData* Import(const Bytes& in) {
    return LocImport(uint32_t(in.size()), Exact(in).get());
}
bool Bloat(const Bytes& in, Bytes* out) {
    TArray<uint8_t> array;
    bool ok = LocBloat(uint32_t(in.size()), Exact(in).get(), &array);
    out->assign(array.Ptr(), array.Ptr() + array.Count());
    return ok;
}

TEST(LocDataTest, EndTagAloneBloatsToEmptyLists) {
    Bytes in = LocHeader();
    in.push_back(255);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    Bytes expected = LocHeader();
    expected.push_back(255);
    LocPut32(&expected, 0);
    EXPECT_EQ(out, expected);
    LocData* loc = Import(out);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->lists[0].Count(), 0u);
    EXPECT_EQ(loc->lists[1].Count(), 0u);
    LocDestroy(loc);
}

TEST(LocDataTest, RecordsWidenAndRepeatedTagsAppend) {
    Bytes in = LocHeader();
    LocPutStripped(&in, 0, {{1.5f, -2.0f, 64, 65535}, {3, 4, 0, 0}});
    LocPutStripped(&in, 1, {{7, 8, 255, 1}});
    LocPutStripped(&in, 0, {{5, 6, 128, 2}, {9, 10, 1, 3}, {11, 12, 2, 4}});
    in.push_back(255);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    // Header, then per sub-chunk 5 + 2 + 16 n bytes, then the end tag.
    EXPECT_EQ(out.size(), 8u + (7 + 32) + (7 + 16) + (7 + 48) + 5);
    EXPECT_EQ(out[8 + 1], 2 + 32); // the patched length of the first sub-chunk
    LocData* loc = Import(out);
    ASSERT_TRUE(loc);
    ASSERT_EQ(loc->lists[0].Count(), 5u);
    ASSERT_EQ(loc->lists[1].Count(), 1u);
    const LocRecord& first = loc->lists[0][0];
    EXPECT_EQ(first.x, 1.5f);
    EXPECT_EQ(first.y, -2.0f);
    EXPECT_EQ(first.value, 65534.0f);
    EXPECT_EQ(first.angle, 1.5707964f);
    EXPECT_EQ(loc->lists[0][1].value, 0.0f);
    const float xs[] = {1.5f, 3, 5, 9, 11};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(loc->lists[0][i].x, xs[i]) << i;
    EXPECT_EQ(loc->lists[0][2].angle, float(128) * 0.024543693f);
    EXPECT_EQ(loc->lists[1][0].angle, float(255) * 0.024543693f);
    EXPECT_EQ(loc->lists[1][0].value, 0.99998474f);
    LocDestroy(loc);
}

// Every payload here fails both to bloat (Stripped form) and to import (Bloated form).
TEST(LocDataTest, MalformedPayloadsFail) {
    struct Case {
        const char* name;
        Bytes stripped;
    };
    std::vector<Case> cases;
    Bytes noEnd = LocHeader();
    LocPutStripped(&noEnd, 0, {{1, 2, 3, 4}});
    cases.push_back({"no end tag", noEnd});
    Bytes tag2 = LocHeader();
    LocPutStripped(&tag2, 2, {});
    tag2.push_back(255);
    cases.push_back({"tag 2", tag2});
    Bytes badSig = LocHeader();
    badSig[0] ^= 1;
    badSig.push_back(255);
    cases.push_back({"signature", badSig});
    Bytes badVersion = LocHeader();
    badVersion[4] = 1;
    badVersion.push_back(255);
    cases.push_back({"version", badVersion});
    cases.push_back({"header only", LocHeader()});
    Bytes shortHeader = LocHeader();
    shortHeader.pop_back();
    cases.push_back({"short header", shortHeader});
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_FALSE(Bloat(c.stripped, &out)) << c.name;
    }
    // Bloated forms: tag 2, no end tag, header only.
    Bytes good = LocHeader();
    LocPutStripped(&good, 0, {{1, 2, 3, 4}});
    good.push_back(255);
    Bytes bloated;
    ASSERT_TRUE(Bloat(good, &bloated));
    Bytes withoutEnd(bloated.begin(), bloated.end() - 5);
    Bytes withTag2 = bloated;
    withTag2[8] = 2;
    for (const Bytes& b : {withoutEnd, withTag2, LocHeader()})
        EXPECT_EQ(Import(b), nullptr);
}

// A record must fit whole: exactly at the end of the data, and one byte short.
TEST(LocDataTest, RecordBounds) {
    Bytes in = LocHeader();
    LocPutStripped(&in, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    in.push_back(255);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    Bytes cut(in.begin(), in.end() - 1); // the records fit, the end tag is gone
    EXPECT_FALSE(Bloat(cut, &out));
    cut.pop_back(); // the last record one byte short
    EXPECT_FALSE(Bloat(cut, &out));

    // Bloated: records ending exactly before the end tag import; one byte short fails.
    Bytes bloated;
    ASSERT_TRUE(Bloat(in, &bloated));
    LocData* loc = Import(bloated);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->lists[1].Count(), 2u);
    LocDestroy(loc);
    Bytes exact(bloated.begin(), bloated.end() - 5);
    exact.push_back(255); // end tag header cut short: fails (no whole header)
    EXPECT_EQ(Import(exact), nullptr);
    Bytes shortRecord(bloated.begin(), bloated.end() - 6);
    EXPECT_EQ(Import(shortRecord), nullptr);
    // A count larger than the records present.
    Bytes bigCount = bloated;
    bigCount[8 + 5] = 3;
    EXPECT_EQ(Import(bigCount), nullptr);
}

TEST(LocDataTest, GeneratedChunkBloatsAndImports) {
    TArray<uint8_t> stripped, bloated;
    MapGenLocations(7, 1, &stripped);
    MapGenLocations(7, 2, &bloated);
    TArray<uint8_t> again;
    ASSERT_TRUE(LocBloat(stripped.Count(), stripped.Ptr(), &again));
    ASSERT_EQ(again.Count(), bloated.Count());
    EXPECT_EQ(std::memcmp(again.Ptr(), bloated.Ptr(), again.Count()), 0);
    LocData* loc = LocImport(bloated.Count(), bloated.Ptr());
    ASSERT_TRUE(loc);
    EXPECT_GE(loc->lists[0].Count(), 2u);
    EXPECT_GE(loc->lists[1].Count(), 1u);
    LocDestroy(loc);
}

TEST(LocDataDeathTest, DestroyNeedsARecord) {
    EXPECT_EXIT(LocDestroy(nullptr), testing::ExitedWithCode(1),
                testing::HasSubstr("locations"));
}

} // namespace

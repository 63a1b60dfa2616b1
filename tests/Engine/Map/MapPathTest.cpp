/*
 * Checks the reader and writer of the packed name list: a 5-byte header, then UTF-16 names that
 * each end in a zero unit. One test feeds hand-built byte lists to MapPathRead and compares its
 * result, the appended names and the log text. The other sends names through MapPathWrite and back
 * through MapPathRead, so the two must agree on the layout.
 */
#include "Engine/Map/MapPath.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Builds the bytes by hand, low byte first, so the reader is tested without relying on
// MapPathWrite. Units are copied as given, with no terminator added, which lets a case cut a name
// short.
std::vector<uint8_t> MapPathTestList(uint32_t signature, uint8_t version, const std::u16string& units) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(signature >> (8 * i)));
    out.push_back(version);
    for (char16_t c : units) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

TEST(MapPath, ReadsNamesAndRejectsBadOnes) {
    // The length limit from both sides: 259 units before the terminator are accepted, 260 are
    // refused.
    const std::u16string longest(259, u'n'), tooLong(260, u'n');
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
        std::u16string names; // as appended
        const char* log;
    } cases[] = {
        {"header only", MapPathTestList(MAP_PATH_SIGNATURE, 1, u""), true, u"", ""},
        {"old signature", MapPathTestList(MAP_PATH_SIGNATURE_OLD, 1, std::u16string(u"a\0", 2)),
         true, std::u16string(u"a\0", 2), ""},
        {"two names", MapPathTestList(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0c\0", 5)), true,
         std::u16string(u"ab\0c\0", 5), ""},
        {"last name cut", MapPathTestList(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0cd", 5)),
         true, std::u16string(u"ab\0", 3), ""},
        {"longest name", MapPathTestList(MAP_PATH_SIGNATURE, 1, longest + u'\0'), true,
         longest + u'\0', ""},
        {"name too long", MapPathTestList(MAP_PATH_SIGNATURE, 1, u"x" + std::u16string(1, 0) + tooLong + u'\0'),
         false, u"", "MapPath: Invalid filename 'nnnn"},
        {"empty name", MapPathTestList(MAP_PATH_SIGNATURE, 1, std::u16string(u"a\0\0", 3)), false,
         u"", "MapPath: Invalid filename ''"},
        {"4 bytes", {0x30, 0x98, 0x93, 0x29}, false, u"", "MapPath: Invalid size"},
        {"signature", MapPathTestList(0x29939831, 1, u""), false, u"",
         "MapPath: Invalid signature (expected 29939830, found 29939831)"},
        {"version", MapPathTestList(MAP_PATH_SIGNATURE, 2, u""), false, u"",
         "MapPath: Invalid version (found 2, expected 1)"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        TArray<char16_t> names;
        // In the too-long and empty-name cases a good name precedes the bad one, yet only this 'q'
        // may remain: a failed read takes back what it appended.
        names.Add(u'q'); // text already there stays, also on failure
        bool ok = MapPathRead(uint32_t(c.data.size()), c.data.data(), &names);
        EXPECT_EQ(ok, c.ok) << c.what;
        // Stops before Count() - 1 below could wrap around on an empty array.
        ASSERT_GE(names.Count(), 1u) << c.what;
        EXPECT_EQ(std::u16string(names.Ptr() + 1, names.Count() - 1), c.names) << c.what;
        EXPECT_THAT(log.Take(), HasSubstr(c.log)) << c.what;
    }
}

TEST(MapPath, WriteThenReadGivesTheNames) {
    TArray<uint8_t> out;
    MapPathWrite(u"one\0two.mdl\0", &out);
    // 5 header bytes plus 12 units: "one" and "two.mdl" with their zeros, 4 + 8. The literal's own
    // closing zero ends the list and is not written.
    EXPECT_EQ(out.Count(), 5u + 2 * 12);
    TArray<char16_t> names;
    ASSERT_TRUE(MapPathRead(out.Count(), out.Ptr(), &names));
    EXPECT_EQ(std::u16string(names.Ptr(), names.Count()), std::u16string(u"one\0two.mdl\0", 12));
}

} // namespace

// The data blocks of the input-method layers and the bounded readers of what the
// input method manager hands over: edit record, candidate lists and pages, reading
// strings, version resources. Portable: the sanitizers watch every read.
#include "Base/Os/OsImeBlock.h"
#include "Base/Os/OsImeTestUtil.h"
#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

namespace {

TEST(OsImeBlockTest, EditRecordKeepsTextBounded) {
    ImeEditRecord edit;
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    // The count covers the terminator's place, so three units without one keep just "ab".
    edit.SetText(unterminated, 3);
    EXPECT_EQ(edit.Length(), 2u); // the last unit becomes the terminator
    EXPECT_EQ(edit.text[2], 0);
    // Both positions lie past the two-unit text and are in reverse order. The replacement has to
    // pull the start back to 2, the text's end, before it inserts anything.
    edit.compStart = 50;
    edit.compEnd = 10;
    std::u16string big(1000, u'q');
    // The return value is the number of units actually inserted, which is cut from 1000 to the
    // limit.
    EXPECT_EQ(edit.ReplaceComposition(big.c_str(), 1000), IME_MAX_STRING);
    EXPECT_EQ(edit.compStart, 2u);
    EXPECT_EQ(edit.compEnd, 2u + IME_MAX_STRING);
    EXPECT_EQ(edit.Length(), 2u + IME_MAX_STRING);
    // A null text with a nonzero count empties the record down to a single unit instead of reading
    // five.
    edit.SetText(nullptr, 5);
    EXPECT_EQ(edit.text.Count(), 1u);
}

TEST(OsImeBlockTest, CandidateListBadInput) {
    std::vector<uint8_t> good = ImeTestList({u"one", u"two"}, 0, 0, 9);
    struct Case {
        const char* what;
        uint32_t offset; // word offset to overwrite
        uint32_t value;
        uint32_t bytes; // bytes handed in; 0: all
        bool valid;
        uint32_t wantCount;
        uint32_t wantStrings;
    };
    // Offsets count bytes: 0 is the size word, 8 the count, 16 the page start and 24 the first
    // string offset. The intact list is 48 bytes long, so after the 24 header bytes there is room
    // for (48 - 24) / 4 = 6 offsets, which is where the huge count is capped.
    const Case cases[] = {
        {"intact", 0, 0, 0, true, 2, 2},
        {"huge count", 8, 0xFFFFFFFFu, 0, true, 6, 6}, // as many as the bytes hold
        {"offset past the end", 24, 0x7FFFFFF0u, 0, true, 2, 2},
        {"offset inside the header", 24, 4, 0, true, 2, 2},
        {"size word too big", 0, 0xFFFFFFFFu, 0, true, 2, 2},
        {"page start past the count", 16, 0xFFFFFFFFu, 0, true, 2, 0},
        {"too short for a header", 0, 0, 20, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> list = good;
        // Rows with offset and value both zero leave the list untouched; writing them would zero
        // the size word.
        if (c.offset || c.value)
            MemCopy(list.data() + c.offset, &c.value, 4);
        uint32_t bytes = c.bytes ? c.bytes : uint32_t(list.size());
        ImeCandidateList parsed(list.data(), bytes);
        EXPECT_EQ(parsed.Valid(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(parsed.Count(), c.wantCount);
        ImeCandidateRules rules = {1, 1, true, false, false};
        void* block = ImeBuildCandidateBlock(parsed, rules);
        ASSERT_TRUE(block);
        ImeCandidateHeader header;
        MemCopy(&header, block, sizeof(header));
        // The block holds the strings of the page, not of the whole list, so a page start past the
        // count gives none although the list still counts two.
        EXPECT_EQ(header.strings, c.wantStrings);
        EXPECT_LE(header.bytes, IME_CANDIDATE_BLOCK_BYTES - sizeof(header));
        MemFree(block);
    }
    // A string running to the end of the list without a terminator stops there.
    std::vector<uint8_t> cut = ImeTestList({u"abcdef"}, 0, 0, 9);
    // The list is 28 bytes of header and offset plus 14 of text. Dropping 4 removes the terminator
    // and the "f", leaving 10 bytes, or 5 units, while the size word still claims 42.
    cut.resize(cut.size() - 4);
    ImeCandidateList parsed(cut.data(), uint32_t(cut.size()));
    uint32_t units;
    parsed.String(0, &units);
    EXPECT_EQ(units, 5u);
}

TEST(OsImeBlockTest, CandidateBlockDropsSpacesAndCapsStrings) {
    ImeCandidateHeader header = {1, 12, 1, 0, 0, 10, 0, 0};
    void* block = ImeCandidateBlockCreate(header);
    std::u16string huge(600, u'x');
    // The literal is split because "\x20c" would be read as one hexadecimal escape.
    ImeCandidateBlockAdd(block, u" a\tb\x20" u"c", 6);
    for (int i = 0; i < 12; ++i)
        ImeCandidateBlockAdd(block, huge.c_str(), 600);
    std::vector<std::u16string> strings = ImeTestBlockStrings(block);
    ASSERT_EQ(strings.size(), IME_MAX_PAGE);
    EXPECT_EQ(strings[0], u"abc");
    EXPECT_EQ(strings[1].size(), IME_MAX_STRING);
    // Adding strings updates the header inside the block, so the local copy from before is stale
    // and has to be read again.
    MemCopy(&header, block, sizeof(header));
    // "abc" with its terminator takes 8 bytes, followed by nine capped strings with theirs. The
    // strings refused once the page is full add nothing.
    EXPECT_EQ(header.bytes, 8u + 9 * (IME_MAX_STRING + 1) * 2);
    MemFree(block);
}

} // namespace

namespace {

TEST(OsImeBlockTest, VersionResourceBadInput) {
    std::vector<uint8_t> good = ImeTestVersionBlock(0x00040002, 0x0804);
    // The low bytes of the two version halves, 4 and 2, form the upper word 0x0402; the language
    // 0x0804 is the lower word.
    EXPECT_EQ(ImeVersionIdFromBlock(good.data(), uint32_t(good.size())), 0x04020804u);
    // Cut anywhere: the version or nothing, never a read past the cut.
    for (uint32_t cut = 0; cut < good.size(); ++cut) {
        // A separate copy of each prefix gives the sanitizers an allocation that ends at the cut.
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        EXPECT_EQ(ImeVersionIdFromBlock(part.data(), cut), 0u) << cut; // the root claims 200
    }
    struct Case {
        const char* what;
        uint32_t at;
        uint16_t value;
        uint32_t want;
    };
    // Nodes start at bytes 0, 92 and 124, each with its length, then its value length at +2 and
    // its key at +6; so 98 is the first letter of the second node's key. Damage to the root or its
    // fixed info gives 0, while damage on the way to the language keeps the version and leaves the
    // lower word zero.
    const Case cases[] = {
        {"root longer than the block", 0, 0xFFFF, 0},
        {"root shorter than its header", 0, 4, 0},
        {"bad signature", 40, 0x1234, 0},
        {"fixed info cut short", 2, 20, 0},
        {"translation node too long: no language", 124, 0x4000, 0x04020000},
        {"variable node too long", 92, 0x4000, 0x04020000},
        {"translation value cut", 126, 1, 0x04020000},
        {"other key", 98, 'X', 0x04020000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = good;
        MemCopy(block.data() + c.at, &c.value, 2);
        EXPECT_EQ(ImeVersionIdFromBlock(block.data(), uint32_t(block.size())), c.want);
    }
    // A key running to the end of its node without a terminator.
    std::vector<uint8_t> block = good;
    // Setting the low byte of each unit is enough to leave no zero unit from the root's key to the
    // end of the block.
    for (uint32_t at = 6; at < 200; at += 2)
        block[at] = 'A';
    EXPECT_EQ(ImeVersionIdFromBlock(block.data(), uint32_t(block.size())), 0u);
    EXPECT_EQ(ImeVersionIdFromBlock(nullptr, 100), 0u);
}

TEST(OsImeBlockTest, ReadingAndCompositionBlocks) {
    std::u16string reading(300, u'r');
    void* block = ImeBuildReadingBlock(reading.c_str(), 300, true, 7);
    ImeReadingHeader header;
    MemCopy(&header, block, sizeof(header));
    EXPECT_EQ(header.count, IME_MAX_STRING);
    // Four bytes are counted for each reading unit, twice the size of its UTF-16 text.
    EXPECT_EQ(header.bytes, IME_MAX_STRING * 4);
    EXPECT_EQ(header.errorPos, 7u);
    MemFree(block);

    ImeClause clauses[300] = {};
    uint32_t words[5] = {1, 2, 3, 1, 0};
    block = ImeBuildCompositionBlock(words, u"abc", 4, clauses, 300);
    ImeCompositionHeader composition;
    MemCopy(&composition, block, sizeof(composition));
    EXPECT_EQ(composition.words[2], 3u);
    // The clause count follows the five words passed in and holds the capped number, not the 300
    // offered.
    EXPECT_EQ(composition.words[5], IME_MAX_CLAUSES);
    EXPECT_EQ(composition.textBytes, 8u);
    EXPECT_EQ(composition.clauseBytes, IME_MAX_CLAUSES * sizeof(ImeClause));
    MemFree(block);
}

} // namespace

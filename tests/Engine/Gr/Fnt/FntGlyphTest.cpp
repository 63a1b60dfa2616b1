/*
 * Builds small glyph records nibble by nibble and checks what the run-length reader, glyph info,
 * histogram, hash, pen profile and blitter make of them. The helper functions produce a header and
 * append run nibbles, so a test states the pixels it expects next to the runs that encode them.
 * The same record bytes go on to the decoder, the measuring code or the blitter, which take them
 * with their size, so a record that ends too early must show up as a failed return. The hash and
 * pen tests need no records and work on hand-made entries and profiles. No state is shared between
 * tests.
 */
#include "Engine/Gr/Fnt/FntGeo.h"
#include "Engine/Gr/Fnt/FntHash.h"
#include "Engine/Gr/Fnt/FntHist.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs nibbles low half first, as records are stored.
std::vector<uint8_t> FntGlyphTestPack(const std::vector<uint8_t>& nibbles) {
    // An odd nibble count leaves the high half of the last byte 0, which is the padding before the
    // next record.
    std::vector<uint8_t> bytes((nibbles.size() + 1) / 2, 0);
    for (size_t i = 0; i < nibbles.size(); ++i)
        bytes[i / 2] |= uint8_t((nibbles[i] & 15) << ((i & 1) ? 4 : 0));
    return bytes;
}

// Header nibbles for a record of the given size; widths and heights above 8 take two nibbles.
std::vector<uint8_t> FntGlyphTestHeader(uint32_t top, uint32_t width, uint32_t height, uint8_t encoding) {
    std::vector<uint8_t> out;
    // Width and height are stored less one, so neither can be 0. A value from 8 up sets bit 3 of
    // its first nibble to announce a second: width 40 stores 39, giving 15 (7 with the flag) and
    // 4. Values must stay below 128, because packing keeps just four bits of the second nibble.
    for (uint32_t v : {top, width - 1, height - 1}) {
        if (v < 8) {
            out.push_back(uint8_t(v));
        } else {
            out.push_back(uint8_t((v & 7) | 8));
            out.push_back(uint8_t(v >> 3));
        }
    }
    out.push_back(encoding);
    return out;
}

std::vector<uint8_t> FntGlyphTestRecord(uint32_t top, uint32_t width, uint32_t height, uint8_t encoding,
                                        const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> nibbles = FntGlyphTestHeader(top, width, height, encoding);
    nibbles.insert(nibbles.end(), runs.begin(), runs.end());
    return FntGlyphTestPack(nibbles);
}

// Reads until ReadPixel returns false, which happens at the regular end as well as on bad data.
// The Failed check afterwards tells the two apart.
std::vector<uint8_t> FntGlyphTestPixels(const std::vector<uint8_t>& record) {
    CFntRle rle;
    std::vector<uint8_t> out;
    EXPECT_TRUE(rle.Init(record.data(), record.data() + record.size()));
    uint8_t level;
    while (rle.ReadPixel(&level))
        out.push_back(level);
    EXPECT_FALSE(rle.Failed());
    return out;
}

} // namespace

TEST(FntRle, CountCodesExtendWhileTheNibbleIsFifteen) {
    struct Case {
        std::vector<uint8_t> count;
        uint32_t run;
    };
    // A run is the sum of its count nibbles plus one, and a nibble below 15 ends it: 15, 15, 3
    // gives 15 + 15 + 3 + 1 = 34.
    const Case cases[] = {{{0}, 1}, {{14}, 15}, {{15, 0}, 16}, {{15, 15, 0}, 31}, {{15, 15, 3}, 34}};
    for (const Case& c : cases) {
        // The glyph is one row exactly as wide as the run, so a single run must use up the record.
        std::vector<uint8_t> record = FntGlyphTestRecord(0, c.run, 1, 0, c.count);
        CFntRle rle;
        ASSERT_TRUE(rle.Init(record.data(), record.data() + record.size())) << c.run;
        EXPECT_EQ(rle.Width(), c.run);
        // Starts at 1 so that the later check for 0 proves the call wrote the level.
        uint8_t level = 1;
        uint32_t count = 0;
        ASSERT_TRUE(rle.ReadRun(&level, &count));
        EXPECT_EQ(count, c.run);
        EXPECT_EQ(level, 0);
        EXPECT_FALSE(rle.ReadRun(&level, &count));
        // End is rounded up to a whole byte. For the count {0} the record has 5 nibbles, and End
        // still lies 3 bytes in.
        EXPECT_EQ(rle.End(), record.data() + record.size()) << c.run;
    }
}

TEST(FntRle, OnePixelRecordIsThreeBytesAndTheNextStartsAfterThePadding) {
    // Four header nibbles and one count nibble make 5, which take 3 bytes.
    std::vector<uint8_t> data = FntGlyphTestRecord(0, 1, 1, 0, {0});
    ASSERT_EQ(data.size(), 3u);
    data[2] |= 0xA0; // padding nibble, never read
    std::vector<uint8_t> second = FntGlyphTestRecord(2, 2, 1, 15, {1});
    data.insert(data.end(), second.begin(), second.end());

    CFntGlyphInfo info;
    // GlyphInfoInit returns the bytes the record occupies, so adding the result to the offset
    // leads to the next record, here from 0 to 3.
    EXPECT_EQ(GlyphInfoInit(&info, data.data(), uint32_t(data.size()), 0, 7), 3u);
    EXPECT_EQ(info.rangeIndex, 7u);
    EXPECT_EQ(GlyphInfoInit(&info, data.data(), uint32_t(data.size()), 3, 7), second.size());
    FntSize size = GlyphInfoGetSize(info, data.data(), uint32_t(data.size()));
    EXPECT_EQ(size.x, 2u);
    EXPECT_EQ(size.y, 1u);

    uint32_t hist[FNT_HIST_LEVELS];
    // The histogram runs over both records: one pixel of level 0 from the first and two of 255
    // from the second. Starting the second record in the padding nibble would spoil these counts.
    ASSERT_TRUE(FntHistBuild(hist, data.data(), data.data() + data.size()));
    EXPECT_EQ(hist[0], 1u);
    EXPECT_EQ(hist[255], 2u);
}

TEST(FntRle, EncodingsGiveTheirLevels) {
    EXPECT_EQ(FONT_RLE_LEVELS[5], 165);
    // Two-level encodings alternate from 0 (encoding 0) or from full coverage (encoding 15).
    EXPECT_EQ(FntGlyphTestPixels(FntGlyphTestRecord(0, 4, 1, 0, {0, 1, 0})),
              (std::vector<uint8_t>{0, 255, 255, 0}));
    EXPECT_EQ(FntGlyphTestPixels(FntGlyphTestRecord(0, 2, 2, 15, {1, 1})),
              (std::vector<uint8_t>{255, 255, 0, 0}));
    // Graded: other level nibbles are single pixels, 0 and 15 carry a count.
    EXPECT_EQ(FntGlyphTestPixels(FntGlyphTestRecord(0, 6, 1, 1, {5, 15, 1, 2, 0, 0, 14})),
              (std::vector<uint8_t>{165, 255, 255, 121, 0, 247}));
}

TEST(FntRle, SkipStopsAtTheEndOfTheRecord) {
    // Counts 1, 2 and 0 stand for runs of 2, 3 and 1, together the 6 pixels of a 3 by 2 glyph.
    std::vector<uint8_t> record = FntGlyphTestRecord(0, 3, 2, 0, {1, 2, 0}); // 0 0 | 255 255 255 | 0
    CFntRle rle;
    ASSERT_TRUE(rle.Init(record.data(), record.data() + record.size()));
    // Three skipped pixels end inside the second run, so the reader must keep the rest of a run
    // between calls.
    ASSERT_TRUE(rle.Skip(3));
    uint8_t level = 0;
    ASSERT_TRUE(rle.ReadPixel(&level));
    EXPECT_EQ(level, 255);
    EXPECT_EQ(rle.Remaining(), 2u);
    // Two pixels remain, so skipping three fails, and the reader then yields nothing more, not
    // even those two.
    EXPECT_FALSE(rle.Skip(3));
    EXPECT_FALSE(rle.ReadPixel(&level));
}

TEST(FntRle, BadRecordsFailInsteadOfAsserting) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    };
    // 15 + 15 + 9 + 1 = 40 matches the width, so the record is valid until its last byte, with the
    // end of the count, is removed.
    std::vector<uint8_t> cut = FntGlyphTestRecord(0, 40, 1, 0, {15, 15, 9});
    cut.pop_back();
    // Apart from the encoding, the faults are runs beyond the pixels left or data that ends early.
    // The count {2} means 3 pixels in a glyph of 2. The flood has no nibble below 15 to close its
    // count and adds up to far more than the 128 x 128 pixels. In the short header, 9 announces a
    // second width nibble that is not there.
    const Case cases[] = {
        {"invalid encoding", FntGlyphTestRecord(0, 2, 1, 3, {1})},
        {"run longer than the glyph", FntGlyphTestRecord(0, 2, 1, 0, {2})},
        {"second run longer than the rest", FntGlyphTestRecord(0, 3, 1, 0, {0, 2})},
        {"graded run longer than the glyph", FntGlyphTestRecord(0, 2, 1, 1, {15, 5})},
        {"record runs past the data", cut},
        {"flood of fifteens", FntGlyphTestRecord(0, 128, 128, 0,
                                                                      std::vector<uint8_t>(4000, 15))},
        {"header cut short", FntGlyphTestPack({0, 9})},
    };
    for (const Case& c : cases) {
        CFntGlyphInfo info;
        EXPECT_EQ(GlyphInfoInit(&info, c.record.data(), uint32_t(c.record.size()), 0, 0), 0u) << c.name;
        uint32_t hist[FNT_HIST_LEVELS];
        EXPECT_FALSE(FntHistBuild(hist, c.record.data(), c.record.data() + c.record.size())) << c.name;
        // Zeroed first, so the check of valid shows that a failed measurement does not mark the
        // profile as usable.
        CFntGlyphInfo measured = {};
        EXPECT_FALSE(GlyphInfoMeasure(&measured, c.record.data(), uint32_t(c.record.size()), {10, 8}, 128,
                                      true))
            << c.name;
        EXPECT_EQ(measured.profile.valid, 0u) << c.name;
    }
    CFntGlyphInfo info;
    std::vector<uint8_t> good = FntGlyphTestRecord(0, 1, 1, 0, {0});
    // An offset equal to the data size leaves no byte for a header, so even good data gives 0
    // there.
    EXPECT_EQ(GlyphInfoInit(&info, good.data(), uint32_t(good.size()), uint32_t(good.size()), 0), 0u);
}

TEST(FntGlyphHash, CollidingCharactersAreAllFoundNewestInTheHomeSlot) {
    CFntGlyphHash hash;
    EXPECT_EQ(hash.Find('A'), nullptr);
    // Mask 3 gives four home slots. 'A' (65), 'E' (69) and 'I' (73) all fall into slot 1 and 'B'
    // (66) into slot 2.
    hash.SetMask(3);
    EXPECT_EQ(hash.Mask(), 3u);
    CFntGlyphInfo info = {};
    for (uint16_t ch : {uint16_t('A'), uint16_t('E'), uint16_t('I'), uint16_t('B')}) {
        // The offset carries the character itself, so a lookup that returns another chain member's
        // entry is noticed.
        info.offset = ch;
        hash.Add(ch, info);
    }
    EXPECT_EQ(hash.Count(), 6u); // four home slots and two displaced entries
    for (uint16_t ch : {uint16_t('A'), uint16_t('E'), uint16_t('I'), uint16_t('B')}) {
        const CFntGlyphEntry* entry = hash.Find(ch);
        ASSERT_NE(entry, nullptr) << ch;
        EXPECT_EQ(entry->info.offset, ch);
    }
    // Slots 1 and 2 are neighbours, so the entry of 'I' must be directly before that of 'B'.
    EXPECT_EQ(hash.Find('I'), hash.Find('B') - 1); // newest of the chain in home slot 1
    // 'M' (77) also maps to slot 1, so the whole chain is searched without a match. Character 0
    // maps to the unused slot 0 and must not match it.
    EXPECT_EQ(hash.Find('M'), nullptr);
    EXPECT_EQ(hash.Find(0), nullptr);

    uint32_t visited = 0;
    uint16_t ch = 0;
    // Next starts from nullptr and returns nullptr after the last entry. The sum of 273 shows that
    // unused home slots are passed over and displaced entries are reached.
    for (const CFntGlyphEntry* entry = hash.Next(nullptr, &ch); entry; entry = hash.Next(entry, &ch))
        visited += ch;
    EXPECT_EQ(visited, uint32_t('A' + 'E' + 'I' + 'B'));

    hash.Clear();
    EXPECT_EQ(hash.Find('A'), nullptr);
    // The mask has to be one less than a power of two to select slots with a bitwise and, so 1000
    // becomes 1023.
    hash.SetMask(1000);
    EXPECT_EQ(hash.Mask(), 1023u);
    hash.SetMask(1024);
    EXPECT_EQ(hash.Mask(), 1023u);
}

TEST(FntHist, ModeAndPercentile) {
    uint32_t hist[FNT_HIST_LEVELS] = {};
    // With no pixels in the range the result is its lower bound.
    EXPECT_EQ(FntHistPercentile(hist, 10, 20, 50), 10u);
    hist[12] = 5;
    hist[15] = 5;
    hist[30] = 100;
    // Levels 12 and 15 tie at 5 pixels and the lower one wins. Level 30 has more but lies outside
    // the range.
    EXPECT_EQ(FntHistMode(hist, 0, 20), 12u);
    EXPECT_EQ(FntHistMode(hist, 0, 255), 30u);
    // The running count must exceed the target. Of 10 pixels, 40 percent is 4, passed at level 12
    // with 5. At 50 percent the target 5 is only equalled there, so the answer moves on to 15.
    EXPECT_EQ(FntHistPercentile(hist, 0, 20, 40), 12u);
    EXPECT_EQ(FntHistPercentile(hist, 0, 20, 50), 15u);
    EXPECT_EQ(FntHistPercentile(hist, 0, 20, 100), 20u); // target beyond the counted pixels

    // Totals past 32 bits must not wrap.
    for (uint32_t& count : hist)
        count = 0xFFFFFFFFu;
    // All levels hold the same count, so levels 0 to 127 make exactly half of the total and level
    // 128 is the first to exceed it.
    EXPECT_EQ(FntHistPercentile(hist, 0, 255, 50), 128u);
    EXPECT_EQ(FntHistPercentile(hist, 0, 255, 0), 0u);
}

TEST(FntGlyphInfo, MeasureProfilesLettersPerQuarter) {
    // 3 wide, 4 tall in a line of 4 rows: one row per quarter.
    std::vector<uint8_t> record = FntGlyphTestRecord(0, 3, 4, 1, {7, 0, 1, 7, 0, 0, 15, 3, 0, 2});
    // rows: [189 0 0] [189 0 255] [255 255 255] [0 0 0]
    CFntGlyphInfo info = {};
    ASSERT_EQ(GlyphInfoInit(&info, record.data(), uint32_t(record.size()), 0, 0), record.size());
    ASSERT_TRUE(GlyphInfoMeasure(&info, record.data(), uint32_t(record.size()), {3, 4}, 200, true));
    // A reference, so the checks further down see the result of each new measurement of info.
    const CFntGlyphProfile& p = info.profile;
    EXPECT_EQ(p.valid, 1u);
    // At threshold 200 the 189 in the top row does not count. A quarter without a counted pixel
    // has the largest possible left and extent 0, so it holds nothing back.
    EXPECT_EQ(p.left[0], UINT32_MAX);
    EXPECT_EQ(p.extent[0], 0u);
    EXPECT_EQ(p.left[1], 2u);
    EXPECT_EQ(p.extent[1], 1u);
    EXPECT_EQ(p.left[2], 0u);
    EXPECT_EQ(p.extent[2], 3u);
    EXPECT_EQ(p.extent[3], 0u);
    // At 150 the 189s count. In the second row columns 0 and 2 are set, and the extent of 3 spans
    // the gap between them.
    ASSERT_TRUE(GlyphInfoMeasure(&info, record.data(), uint32_t(record.size()), {3, 4}, 150, true));
    EXPECT_EQ(p.left[0], 0u);
    EXPECT_EQ(p.left[1], 0u);
    EXPECT_EQ(p.extent[1], 3u);

    // Without profiling, the four quarters get the full box width and valid stays 0.
    ASSERT_TRUE(GlyphInfoMeasure(&info, record.data(), uint32_t(record.size()), {3, 4}, 200, false));
    EXPECT_EQ(p.valid, 0u);
    for (uint32_t q = 0; q < 4; ++q) {
        EXPECT_EQ(p.left[q], 0u);
        EXPECT_EQ(p.extent[q], 3u);
    }
    EXPECT_TRUE(FntGlyphIsLetter('A'));
    EXPECT_TRUE(FntGlyphIsLetter(0x17F));
    // '[' directly follows 'Z', while 0xBF and 0x180 test the borders of the accented letters.
    EXPECT_FALSE(FntGlyphIsLetter('['));
    EXPECT_FALSE(FntGlyphIsLetter('5'));
    EXPECT_FALSE(FntGlyphIsLetter(0xBF));
    EXPECT_FALSE(FntGlyphIsLetter(0x180));
}

namespace {
// Each list holds at most four values, one per quarter from the top. Quarters not given stay 0.
CFntGlyphProfile FntGlyphTestProfile(std::initializer_list<uint32_t> left, std::initializer_list<uint32_t> extent) {
    CFntGlyphProfile p = {};
    uint32_t q = 0;
    for (uint32_t v : left)
        p.left[q++] = v;
    q = 0;
    for (uint32_t v : extent)
        p.extent[q++] = v;
    p.valid = 1;
    return p;
}
} // namespace

TEST(FntPenProfile, PlaceAndAdvanceFollowTheQuarterEdges) {
    CFntPenProfile pen;
    pen.Clear();
    // "L"-like glyph: tall stem, foot reaching right in the bottom quarter.
    CFntGlyphProfile ell = FntGlyphTestProfile({0, 0, 0, 0}, {2, 2, 2, 6});
    EXPECT_EQ(pen.Place(ell, 0, true), 0u);
    // The position 0 plus the widest extent 6 plus the spacing 1. The stem quarters end at 0 + 2 +
    // 1 = 3.
    EXPECT_EQ(pen.Advance(ell, 1), 7u);
    EXPECT_EQ(pen.right[0], 3u);
    EXPECT_EQ(pen.right[3], 7u);
    // A glyph with only a top part slides over the foot, but by at most a third of its width.
    CFntGlyphProfile top = FntGlyphTestProfile({0, 0, 0, 0}, {3, 0, 0, 0});
    // The top quarter alone would allow position 3, but a third of the width 3 is 1, so the glyph
    // moves back from 7 to 6 at most.
    EXPECT_EQ(pen.Place(top, 0, true), 7u - 1u);
    CFntGlyphProfile wideTop = FntGlyphTestProfile({0, 0, 0, 0}, {9, 0, 0, 0});
    pen.position = 1;
    // Width 9 permits a slide of 3, from 7 back to 4, which is still past the top quarter's edge
    // at 3.
    EXPECT_EQ(pen.Place(wideTop, 0, true), 4u);

    // A left column beyond the pen's edge needs at least that edge, not 0.
    pen.Reset(5);
    // The edge 5 less the left column 8 would be negative, which the unsigned values cannot hold.
    CFntGlyphProfile indented = FntGlyphTestProfile({8, 8, 8, 8}, {1, 1, 1, 1});
    pen.position = 0;
    EXPECT_EQ(pen.Place(indented, 0, true), 5u);

    // Plain boxes stack after the first quarter's edge.
    CFntGlyphProfile box = {{0, 0, 0, 0}, {4, 4, 4, 4}, 0};
    pen.Reset(10);
    pen.right[0] = 12;
    // 12 from the first quarter plus the spacing 1 gives 13. The box width 4 then moves all four
    // edges to 17.
    EXPECT_EQ(pen.Place(box, 1, false), 13u);
    EXPECT_EQ(pen.Advance(box, 0), 17u);
    for (uint32_t edge : pen.right)
        EXPECT_EQ(edge, 17u);

    // After a space the glyph sits at the space's end.
    EXPECT_EQ(pen.Space(6), 17u);
    EXPECT_EQ(pen.Place(ell, 0, true), 23u);
}

TEST(FntGlyphInfo, BlitClipsAndKeepsTheHigherCoverage) {
    // 3x3 at top 1: rows [0 255 0] [255 255 255] [0 255 0]
    std::vector<uint8_t> record = FntGlyphTestRecord(1, 3, 3, 0, {0, 0, 0, 2, 0, 0, 0});
    CFntGlyphInfo info = {};
    ASSERT_NE(GlyphInfoInit(&info, record.data(), uint32_t(record.size()), 0, 0), 0u);
    struct Case {
        FntClip clip;
        std::vector<uint8_t> out; // 4x4 destination, pre-filled with 100
    };
    // Neither 0 nor 255, so a pixel of level 0 that overwrote the destination would show.
    const uint8_t X = 100;
    // The clip's corner becomes destination pixel (0,0). With a corner of -1, -1 the glyph moves
    // one pixel right and down, and in the last case x0 is above x1, so nothing is drawn although
    // the call still succeeds.
    const Case cases[] = {
        {{0, 0, 4, 4}, {X, X, X, X, X, 255, X, X, 255, 255, 255, X, X, 255, X, X}},
        {{1, 2, 2, 3}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}}, // only column 1 row 2 -> dest (0,0)
        {{-1, -1, 4, 3}, {X, X, X, X, X, X, X, X, X, X, 255, X, X, 255, 255, 255}},
        {{2, 1, 1, 4}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> dest(16, X);
        EXPECT_TRUE(GlyphInfoBlit(info, dest.data(), record.data(), uint32_t(record.size()), 4, cases[i].clip));
        std::vector<uint8_t> want = cases[i].out;
        // Text row 2 is glyph row 1 because of the top of 1, and its column 1 has full coverage.
        if (i == 1)
            want[0] = 255;
        EXPECT_EQ(dest, want) << i;
    }
}

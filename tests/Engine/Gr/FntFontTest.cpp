/*
 * Tests fonts from loading a range, through measuring text, to building a model. Font files are
 * byte vectors in a map, served through a table of file procedures that the FntFont fixture
 * installs before each test and removes after it. Measuring or building text loads the ranges it
 * touches, and a frame time set by the tests drives purging and the call-rate watch. The build
 * fixture adds a hook that receives the rendered bands and joins them into one image, so pixels
 * can be compared with measured positions. File map, open counts, procedures, watch and hook are
 * global, so the fixtures reset them around each test.
 */
#include "GrTestFixture.h"
#include "Engine/Gr/Fnt/FntHist.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/FntFontSheet.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/Img/ImgStartup.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One record in the graded encoding, every pixel its own run.
std::vector<uint8_t> FntFontTestRecord(uint32_t top, uint32_t width, uint32_t height,
                                       const std::vector<uint8_t>& levels) {
    std::vector<uint8_t> nibbles;
    // Same form as in a record header: a line height of 21 is stored as 20, giving the nibbles 12
    // (4 with bit 3 set) and 2.
    auto small = [&](uint32_t v) {
        if (v < 8) {
            nibbles.push_back(uint8_t(v));
        } else {
            nibbles.push_back(uint8_t(8 | (v & 7)));
            nibbles.push_back(uint8_t(v >> 3));
        }
    };
    small(top);
    small(width - 1);
    small(height - 1);
    nibbles.push_back(1);
    for (uint8_t level : levels) {
        uint32_t nibble = 0;
        // Levels passed in must be entries of FONT_RLE_LEVELS, since the search ends only at a
        // match.
        while (FONT_RLE_LEVELS[nibble] != level)
            ++nibble;
        // Nibbles 0 and 15 are followed by a count, and a count of 0 means one pixel. The others
        // stand for a single pixel by themselves.
        nibbles.push_back(uint8_t(nibble));
        if (nibble == 0 || nibble == 15)
            nibbles.push_back(0);
    }
    // The loop below reads nibbles in pairs, so the count has to be even. The added nibble is the
    // record's padding.
    if (nibbles.size() & 1)
        nibbles.push_back(0);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < nibbles.size(); i += 2)
        bytes.push_back(uint8_t(nibbles[i] | nibbles[i + 1] << 4));
    return bytes;
}

// A full box of the whole line height.
std::vector<uint8_t> FntFontTestBox(uint32_t width) {
    return FntFontTestRecord(0, width, 21, std::vector<uint8_t>(width * 21, 255));
}

// A font file is just its records end to end. The first belongs to the first character of the
// range, the second to the next, and so on.
std::vector<uint8_t> FntFontTestJoin(std::initializer_list<std::vector<uint8_t>> records) {
    std::vector<uint8_t> out;
    for (const auto& record : records)
        out.insert(out.end(), record.begin(), record.end());
    return out;
}

// Font files in memory, with the number of opens of each.
std::map<std::u16string, std::vector<uint8_t>> s_fntFontFiles;
std::map<std::u16string, int> s_fntFontOpens;

void* FntFontTestOpen(const char16_t* path) {
    // Counts the attempt before looking for the file, so opens of a missing file are counted too.
    ++s_fntFontOpens[path];
    auto it = s_fntFontFiles.find(path);
    // The handle is the address of the vector inside the map. Map nodes do not move, so it stays
    // valid while other files are added.
    return it == s_fntFontFiles.end() ? nullptr : &it->second;
}
const void* FntFontTestLock(void* file, uint32_t* bytes) {
    auto* data = static_cast<std::vector<uint8_t>*>(file);
    *bytes = uint32_t(data->size());
    // For an empty file the size is 0 and the pointer may be null.
    return data->data();
}
// The map owns the bytes, so there is nothing to release on unlock or close.
void FntFontTestUnlock(void*, const void*) {}
void FntFontTestClose(void*) {}
constexpr GrFontFileProcs FNT_FONT_TEST_PROCS = {FntFontTestOpen, FntFontTestLock, FntFontTestUnlock,
                                                 FntFontTestClose};

class FntFont : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        s_fntFontFiles.clear();
        s_fntFontOpens.clear();
        // Must come before a test first uses a range, because that is when files are opened.
        IGrFontSetFileProcs(&FNT_FONT_TEST_PROCS);
        IGrFontResetWatch();
        // Letters A..C: full boxes 4 wide (profiled); digits 0..2: boxes 3 wide (plain).
        s_fntFontFiles[u"abc"] = FntFontTestJoin({FntFontTestBox(4), FntFontTestBox(4), FntFontTestBox(4)});
        s_fntFontFiles[u"digits"] = FntFontTestJoin({FntFontTestBox(3), FntFontTestBox(3), FntFontTestBox(3)});
    }
    void TearDown() override {
        // Tests add the fonts they create to m_fonts, and they are closed here while the fixture
        // beneath is still up.
        for (HGrFont font : m_fonts)
            HandleClose(font);
        // A null table selects the real file layer again.
        IGrFontSetFileProcs(nullptr);
        IGrFontResetWatch();
        GrTest::TearDown();
    }
    // The order of the calls fixes the range numbers the tests use: 0 for the letters, 1 for the
    // digits. The end of a range is exclusive, hence the + 1. Each file holds three records, so
    // 'D' to 'Z' and '3' to '9' are in a range but have no glyph.
    HGrFont Make() {
        HGrFont font = GrFontCreate(false, {18, 21});
        GrFontAddRange(font, 'A', 'Z' + 1, u"abc");
        GrFontAddRange(font, '0', '9' + 1, u"digits");
        m_fonts.push_back(font);
        return font;
    }
    // The defaults mean practically no width limit and a scale of 1, as 21 is the line height of
    // the fonts here.
    static uint32_t Taken(HGrFont font, const std::u16string& text, uint32_t flags, float maxWidth = 1e6f,
                          float height = 21, float* width = nullptr) {
        // Start values that no test expects, so a result left unwritten fails the comparison.
        uint32_t chars = 0xDEAD;
        float w = -1;
        GrFontMeasureText(font, text.c_str(), uint32_t(text.size()), maxWidth, height, flags, &chars, &w);
        if (width)
            *width = w;
        return chars;
    }
    static float Width(HGrFont font, const std::u16string& text, uint32_t flags = 0) {
        float width = -1;
        Taken(font, text, flags, 1e6f, 21, &width);
        return width;
    }
    static int32_t State(HGrFont font, uint32_t range) { return IGrFontFromHandle(font)->Range(range).state; }

    std::vector<HGrFont> m_fonts;
};

TEST_F(FntFont, MeasuringPlacesGlyphsByProfilesAndSpaces) {
    HGrFont font = Make();
    // Space width (21 + 3) / 4 = 6 and spacing (21 + 23) / 24 = 1. A letter takes its
    // spacing after it; plain boxes abut; a character without glyph advances like a space.
    struct Case {
        std::u16string text;
        uint32_t flags;
        float width;
        uint32_t taken;
    };
    // "0A" is 3 for the box, 1 for the spacing in front of the letter, then 4 + 1, in all 9. Bold
    // adds 1 per glyph. '_' has no glyph and advances by 6, so "A_B" is 5 + 6 + 5 = 16. As an
    // accelerator mark it takes no width but still counts as taken, and a doubled mark gives one
    // '_'. The last text has an explicit length to carry a zero inside, where measuring stops
    // after two characters.
    const Case cases[] = {
        {u"A", 0, 5, 1},
        {u"AB", 0, 10, 2},
        {u"AB", FONT_EFFECT_BOLD, 12, 2},
        {u"00", 0, 6, 2},
        {u"00", FONT_EFFECT_BOLD, 8, 2},
        {u"0A", 0, 9, 2}, // the letter after a plain box takes the spacing in front
        {u" ", 0, 6, 1},
        {u"   ", 0, 18, 3},
        {u"\u4E00", 0, 6, 1},
        {u"A B", 0, 16, 3},
        {u"A_B", 0, 16, 3},
        {u"A_B", FONT_FLAG_ACCELERATOR, 10, 3},
        {u"A__B", FONT_FLAG_ACCELERATOR, 16, 4},
        {std::u16string(u"AB\0A", 4), 0, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " flags " + std::to_string(c.flags));
        float width = -1;
        EXPECT_EQ(Taken(font, c.text, c.flags, 1e6f, 21, &width), c.taken);
        EXPECT_EQ(width, c.width);
    }
    EXPECT_EQ(GrFontGetExtents(font).x, 18u);
    EXPECT_EQ(GrFontGetExtents(font).y, 21u);
}

TEST_F(FntFont, MeasuringStopsBeforeTheCharacterThatCrossesTheLimit) {
    HGrFont font = Make();
    // Limit in font pixels = (maxWidth x 21 + height / 2) / height; "A" ends at 5, "AB" at 10.
    struct Case {
        float maxWidth;
        float height;
        uint32_t taken;
        float width;
    };
    // For 9.4 the limit is (197.4 + 10.5) / 21 = 9.9, cut to 9, so "AB" with its 10 does not fit,
    // while 9.5 gives exactly 10. At height 42 the width 19 gives 420 / 42 = 10, and the result is
    // scaled back to 20.
    const Case cases[] = {
        {9.4f, 21, 1, 5},
        {9.5f, 21, 2, 10},
        {18, 42, 1, 10},
        {19, 42, 2, 20},
        {4, 21, 0, 0},
        {-5, 21, 0, 0},
        {4294967296.0f, 21, 2, 10}, // beyond 32 bits: no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        float width = -1;
        EXPECT_EQ(Taken(font, u"AB", 0, c.maxWidth, c.height, &width), c.taken);
        EXPECT_EQ(width, c.width);
    }
    uint32_t chars = 0;
    // Either output may be null, as long as the other is given.
    GrFontMeasureText(font, u"AB", 2, 1e6f, 21, 0, &chars, nullptr);
    EXPECT_EQ(chars, 2u);
}

TEST_F(FntFont, RangesLoadOnFirstUseAndAreDroppedAfterFiveMinutes) {
    // Sets the frame time with which the first use will stamp the range, so the purge times below
    // count from 1000.
    IGrFontEndFrameAt(1000);
    HGrFont font = Make();
    HGrFont builtIn = GrFontCreateDefault();
    m_fonts.push_back(builtIn);
    EXPECT_EQ(State(font, 0), FONT_RANGE_NOT_LOADED);
    // The first measurement loads the letters and returns the right width in the same call. The
    // digits stay unloaded because no digit was asked for.
    EXPECT_EQ(Width(font, u"A"), 5);
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    EXPECT_EQ(State(font, 1), FONT_RANGE_NOT_LOADED);
    EXPECT_EQ(Width(builtIn, u"A") > 0, true);

    CGrLogCapture log;
    // An age of exactly FONT_PURGE_MS still keeps the range, and one millisecond more drops it.
    IGrFontEndFrameAt(1000 + FONT_PURGE_MS);
    GrFontPurgeRanges();
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    IGrFontEndFrameAt(1000 + FONT_PURGE_MS + 1);
    GrFontPurgeRanges();
    EXPECT_EQ(State(font, 0), FONT_RANGE_DROPPED);
    EXPECT_EQ(State(font, 1), FONT_RANGE_NOT_LOADED);
    // A range in memory has no file to reload from, so the purge leaves it alone.
    EXPECT_EQ(State(builtIn, 0), FONT_RANGE_MEMORY);
    // Dropping frees the bytes, not just the state.
    EXPECT_EQ(IGrFontFromHandle(font)->Range(0).data.Count(), 0u);

    // A use stamps the range with the frame time, so the next purge keeps it.
    EXPECT_EQ(Width(font, u"AB"), 10);
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    // The second open is the reload after the drop.
    EXPECT_EQ(s_fntFontOpens[u"abc"], 2);
    GrFontPurgeRanges();
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    // Dropping and reloading are normal and write nothing to the log.
    EXPECT_THAT(log.Messages(), IsEmpty());
}

TEST_F(FntFont, AMissingFileFailsItsRangeOnceAndForAll) {
    HGrFont font = Make();
    // Becomes range 2, after the two ranges that Make adds.
    GrFontAddRange(font, 'a', 'z' + 1, u"missing");
    CGrLogCapture log;
    // The characters advance like spaces; 'A' still comes from its own range.
    EXPECT_EQ(Width(font, u"ab"), 12);
    EXPECT_EQ(Width(font, u"abA"), 17);
    EXPECT_EQ(State(font, 2), FONT_RANGE_FAILED);
    // Four lookups in the range led to one open and one message, since a failed range is not tried
    // again.
    EXPECT_EQ(s_fntFontOpens[u"missing"], 1);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_THAT(log.Messages()[0], HasSubstr("Failed to load font range 0x61 - 0x7b"));
    IGrFontEndFrameAt(FONT_PURGE_MS * 2);
    GrFontPurgeRanges();
    // A purge must not turn a failed range into a dropped one, which would be loaded again on its
    // next use.
    EXPECT_EQ(State(font, 2), FONT_RANGE_FAILED);
}

TEST_F(FntFont, BadFontFilesFailTheirRange) {
    std::vector<uint8_t> box = FntFontTestBox(4);
    std::vector<uint8_t> cut(box.begin(), box.end() - 1);
    // Low halves come first, so the nibbles are 0, 0, 0 for top, width and height, then the
    // encoding 2.
    std::vector<uint8_t> badEncoding = {0x00, 0x20};                // 1x1, encoding 2
    // Encoding 1, then level 0 with count 1, which means two pixels in a glyph of one.
    std::vector<uint8_t> overlong = {0x00, 0x10, 0x10};             // 1x1, a run of 2
    std::vector<uint8_t> floodOfFifteens(64, 0xFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    // In the first case the record for 'A' is whole and just the second is cut. In the last, each
    // record is good but there are three for the two characters 'A' and 'B'.
    const Case cases[] = {
        {"cut short", FntFontTestJoin({box, cut})},
        {"invalid encoding", badEncoding},
        {"run longer than the glyph", overlong},
        {"count codes past the end", FntFontTestJoin({{0x00, 0xF0}, floodOfFifteens})},
        {"more characters than the range", FntFontTestJoin({box, box, box})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_fntFontFiles[u"bad"] = c.data;
        // A new font per case, because a range that has failed would not look at the changed file.
        HGrFont font = GrFontCreate(false, {18, 21});
        m_fonts.push_back(font);
        GrFontAddRange(font, 'A', 'C', u"bad");
        CGrLogCapture log;
        // Both characters advance like spaces, 6 + 6, even where the first record was good: a
        // range fails as a whole.
        EXPECT_EQ(Width(font, u"AB"), 12);
        EXPECT_EQ(State(font, 0), FONT_RANGE_FAILED);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0], HasSubstr("Failed to load font range 0x41 - 0x43"));
        EXPECT_EQ(Width(font, u"AB"), 12);
        // There is one font per case so far, so equal numbers mean one open per font in spite of
        // the two measurements.
        EXPECT_EQ(s_fntFontOpens[u"bad"], int(m_fonts.size()));
    }
    // Fewer records than the range, and an empty file, are fine.
    s_fntFontFiles[u"short"] = box;
    s_fntFontFiles[u"empty"] = {};
    HGrFont font = GrFontCreate(false, {18, 21});
    m_fonts.push_back(font);
    GrFontAddRange(font, 'A', 'Z', u"short");
    GrFontAddRange(font, '0', '9', u"empty");
    // 'A' takes 5, while 'B' and '0' have no record and take 6 each.
    EXPECT_EQ(Width(font, u"AB0"), 17);
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    EXPECT_EQ(State(font, 1), FONT_RANGE_LOADED);
}

TEST_F(FntFont, AutomaticFontsTakeThresholdsFromTheCoverage) {
    // Coverage 102 x 2, 165 x 10, 255 x 20 (and 0 x 4): t2 = the mode at or above the
    // median of the grey levels, t1 = the 90th percentile below t2, t3 = the 95th above.
    std::vector<uint8_t> levels(2, 102);
    levels.insert(levels.end(), 10, 165);
    levels.insert(levels.end(), 20, 255);
    levels.insert(levels.end(), 4, 0);
    s_fntFontFiles[u"grey"] = FntFontTestRecord(0, 4, 9, levels);
    HGrFont font = GrFontCreate(true, {18, 21});
    m_fonts.push_back(font);
    GrFontAddRange(font, 'A', 'B', u"grey");
    CGrFont* ptr = IGrFontFromHandle(font);
    // Has to come before the threshold checks, since measuring is what loads the range and so
    // supplies the coverage.
    EXPECT_EQ(Width(font, u"A"), 5);
    EXPECT_EQ(ptr->m_t0, 0);
    EXPECT_EQ(ptr->m_t1, 102);
    EXPECT_EQ(ptr->m_t2, 165);
    EXPECT_EQ(ptr->m_t3, 255);
    // Half of m_t1, as 127 is half of 255, rounded down, for the fixed font below.
    EXPECT_EQ(ptr->m_profileThreshold, 51);
    EXPECT_EQ(ptr->m_spacing, 1);
    EXPECT_EQ(ptr->m_spaceWidth, 6);

    // A fixed font keeps its thresholds whatever its glyphs.
    HGrFont fixed = GrFontCreate(false, {18, 21});
    m_fonts.push_back(fixed);
    GrFontAddRange(fixed, 'A', 'B', u"grey");
    EXPECT_EQ(Width(fixed, u"A"), 5);
    CGrFont* fixedPtr = IGrFontFromHandle(fixed);
    EXPECT_EQ(fixedPtr->m_t1, 255);
    EXPECT_EQ(fixedPtr->m_t2, 255);
    EXPECT_EQ(fixedPtr->m_profileThreshold, 127);
}

TEST_F(FntFont, TheBuiltInFontHoldsAGlyphForEveryPrintableAsciiCharacter) {
    HGrFont font = GrFontCreateDefault();
    m_fonts.push_back(font);
    CGrFont* ptr = IGrFontFromHandle(font);
    EXPECT_EQ(ptr->m_derive, uint32_t(FONT_DERIVE_SPACING | FONT_DERIVE_SPACE_WIDTH));
    EXPECT_EQ(GrFontGetExtents(font).x, 18u);
    EXPECT_EQ(GrFontGetExtents(font).y, 21u);
    const GrFontRange& range = ptr->Range(0);
    EXPECT_EQ(range.state, FONT_RANGE_MEMORY);
    EXPECT_EQ(range.firstChar, 33);
    EXPECT_EQ(range.termChar, 127);
    uint32_t widest = 0;
    for (uint32_t ch = 33; ch < 127; ++ch) {
        SCOPED_TRACE(ch);
        // Starts as true so that the check proves the call cleared it: a range in memory needs no
        // loading.
        bool loaded = true;
        const CFntGlyphInfo* info = ptr->Lookup(ch, &loaded);
        ASSERT_TRUE(info);
        EXPECT_FALSE(loaded);
        FntSize size = GlyphInfoGetSize(*info, range.data.Ptr(), range.data.Count());
        CFntRle rle;
        ASSERT_TRUE(rle.Init(range.data.Ptr() + info->offset, range.data.Ptr() + range.data.Count()));
        // The glyph must end inside the line of 21 rows, including the empty rows above it.
        EXPECT_LE(rle.Top() + size.y, 21u);
        EXPECT_GE(size.x, 2u);
        widest = std::max(widest, size.x);
    }
    EXPECT_LE(widest, 18u);
    uint32_t hist[FNT_HIST_LEVELS];
    // Decodes the records one after the other to the end of the data, so a damaged one between the
    // characters would show as well.
    EXPECT_TRUE(FntHistBuild(hist, range.data.Ptr(), range.data.Ptr() + range.data.Count()));
    // Letters are spaced by their profiles, others by their boxes.
    EXPECT_EQ(Width(font, u"\u4E00"), 6);
    EXPECT_GT(Width(font, u"AV"), 0);
    EXPECT_EQ(ptr->m_t1, 255);
    bool loaded = false;
    EXPECT_EQ(ptr->Lookup('A', &loaded)->profile.valid, 1u);
    EXPECT_EQ(ptr->Lookup('1', &loaded)->profile.valid, 0u);
}

TEST_F(FntFont, FrequentBuildsAreReportedByTheCallRateWatch) {
    // 60 builds a frame, frames 16 ms apart: the first frame adds nothing, each later one
    // adds 60 and takes 1 off, so the 15th reaches 827, reports and starts again.
    std::vector<uint32_t> accumulators;
    for (uint32_t frame = 1; frame <= 16; ++frame) {
        for (int i = 0; i < 60; ++i)
            IGrFontCountBuild();
        // Ending the frame is what adds its builds to the accumulator. They are counted before
        // this call.
        IGrFontEndFrameAt(1000 + frame * 16);
        accumulators.push_back(IGrFontGetWatch().accumulator);
        if (frame == 14) {
            EXPECT_EQ(IGrFontGetWatch().reports, 0u);
        }
    }
    EXPECT_EQ(accumulators[0], 0u);
    // 60 added and 1 taken off. After frame 14 that has happened 13 times, 13 x 59 = 767, and the
    // next 60 reach 827.
    EXPECT_EQ(accumulators[1], 59u);
    EXPECT_EQ(accumulators[13], 767u);
    EXPECT_EQ(accumulators[14], 0u);
    EXPECT_EQ(accumulators[15], 59u);
    EXPECT_EQ(IGrFontGetWatch().reports, 1u);
    // The streak counts the first frame too, and a report does not reset it.
    EXPECT_EQ(IGrFontGetWatch().streak, 16u);

    // A pause of more than 100 ms forgets the calls; 50 builds a frame do not count as a streak.
    IGrFontEndFrameAt(1000 + 16 * 16 + 101);
    EXPECT_EQ(IGrFontGetWatch().accumulator, 0u);
    // No builds were counted in this frame, so the streak goes down by one and is not cleared.
    EXPECT_EQ(IGrFontGetWatch().streak, 15u);
    for (int i = 0; i < 50; ++i)
        IGrFontCountBuild();
    IGrFontEndFrameAt(1000 + 16 * 16 + 120);
    // Only 19 ms after the pause, so the 50 calls count again, less 1. The streak still falls,
    // from 15 to 14.
    EXPECT_EQ(IGrFontGetWatch().accumulator, 49u);
    EXPECT_EQ(IGrFontGetWatch().streak, 14u);
    EXPECT_EQ(IGrFontGetFrameTime(), 1000u + 16 * 16 + 120);
}


// Collects the bands of a build as one image of the text (255 rows of 21 columns).
struct FntFontTestBands {
    static void Hook(void* param, uint32_t index, const uint8_t* buffer, const FntSize& size, const FntClip& clip) {
        auto* self = static_cast<FntFontTestBands*>(param);
        self->clips.push_back(clip);
        for (int32_t row = clip.y0; row < clip.y1; ++row) {
            // The first band starts at column -1, a border outside the text, which is left out of
            // the image.
            for (int32_t column = std::max(clip.x0, 0); column < clip.x1; ++column) {
                // Band pixels are stored from the clip's corner with size.x bytes per row, so both
                // offsets are taken from x0 and y0.
                uint8_t level = buffer[size_t(row - clip.y0) * size.x + size_t(column - clip.x0)];
                // A pixel not seen before is created as 0, so coverage in an overlap column that
                // the earlier band lacked counts as a mismatch. The comparison has to come before
                // the overwrite.
                uint8_t& pixel = self->image[{row, column}];
                // Overlapping columns of two bands must agree.
                if (index && column == clip.x0)
                    self->overlapMismatch |= pixel != level;
                pixel = level;
            }
        }
        (void)index;
    }
    uint8_t At(int32_t row, int32_t column) const {
        auto it = image.find({row, column});
        // A pixel outside all bands reads as 0, the same as an empty one, and the map is not
        // changed.
        return it == image.end() ? 0 : it->second;
    }
    std::map<std::pair<int32_t, int32_t>, uint8_t> image;
    // The clip of each band in the order the hook was called.
    std::vector<FntClip> clips;
    bool overlapMismatch = false;
};

class FntFontBuild : public FntFont {
protected:
    void SetUp() override {
        FntFont::SetUp();
        ImgStartup();
        // The hook keeps the address of m_bands, so tests may clear its contents between builds
        // but the object itself must outlive the hook.
        IGrFontSetBandHook(&FntFontTestBands::Hook, &m_bands);
        // Letters of widths 4, 2 and 7, rows 0..9 only (the bottom rows stay free for lines).
        std::vector<uint8_t> file;
        for (uint32_t width : {4u, 2u, 7u}) {
            // Ten rows of the 21, so row 10 and those below hold ink only when a line is drawn.
            std::vector<uint8_t> record = FntFontTestRecord(0, width, 10, std::vector<uint8_t>(width * 10, 255));
            file.insert(file.end(), record.begin(), record.end());
        }
        s_fntFontFiles[u"mixed"] = file;
        m_font = GrFontCreate(false, {18, 21});
        GrFontAddRange(m_font, 'A', 'D', u"mixed");
        // Handing the font to m_fonts lets the base fixture close it.
        m_fonts.push_back(m_font);
    }
    void TearDown() override {
        // Models are closed before the base TearDown closes the fonts they were built from.
        for (HGrModel model : m_models)
            HandleClose(model);
        IGrFontSetBandHook(nullptr, nullptr);
        FntFont::TearDown();
    }
    HGrModel Build(const std::u16string& text, uint32_t flags, const Rect2f& clip = {0, 0, 4096, 4096},
                   float height = 21) {
        HGrModel model = GrFontBuildModel(m_font, text.c_str(), uint32_t(text.size()), height, {0, 0, 0.5f}, clip,
                                          0xFFFFFFFF, flags);
        // A build may return null when nothing is visible, and such a result must not be closed
        // later.
        if (model)
            m_models.push_back(model);
        return model;
    }

    HGrFont m_font = nullptr;
    FntFontTestBands m_bands;
    std::vector<HGrModel> m_models;
};

TEST_F(FntFontBuild, WideTextsAreSplitIntoBandsThatRestartAtTheRightGlyph) {
    // A text of about 330 pixels in glyphs of three widths: every band must hold exactly
    // the columns of the glyphs at their measured places.
    std::u16string text;
    uint32_t seed = 7;
    for (int i = 0; i < 60; ++i) {
        // A fixed seed gives the same mix of letters in each run.
        seed = seed * 1103515245u + 12345u;
        text.push_back(char16_t('A' + (seed >> 16) % 3));
    }
    const uint32_t widths[3] = {4, 2, 7};
    std::vector<uint8_t> expected(400, 0);
    float textWidth = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        // Profiled glyph k ends its advance at the measured width of the first k + 1 glyphs.
        float end = Width(m_font, text.substr(0, k + 1));
        uint32_t w = widths[text[k] - 'A'];
        // The last column of an advance is the spacing. For "A" the end is 5, so the glyph starts
        // at 5 - 1 - 4 = 0.
        uint32_t x = uint32_t(end) - 1 - w;
        for (uint32_t c = x; c < x + w; ++c)
            expected[c] = 255;
        textWidth = end;
    }
    ASSERT_GT(textWidth, 300);
    ASSERT_TRUE(Build(text, 0));
    EXPECT_EQ(IGrFontGetBuildStats().bands, 2u);
    ASSERT_EQ(m_bands.clips.size(), 2u);
    EXPECT_EQ(m_bands.clips[0].x0, -1);
    // The second band begins in the middle of the text, so the pen must arrive there with the
    // position it would have had from the start.
    EXPECT_EQ(m_bands.clips[1].x0, 254);
    EXPECT_FALSE(m_bands.overlapMismatch);
    for (int32_t column = 0; column < int32_t(textWidth); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(m_bands.At(0, column), expected[size_t(column)]);
        // Rows 0 and 9 are the first and last with ink, and row 10 must be empty across the whole
        // text.
        EXPECT_EQ(m_bands.At(9, column), expected[size_t(column)]);
        EXPECT_EQ(m_bands.At(10, column), 0);
    }
}

TEST_F(FntFontBuild, AOneBandLineTakesASheetRectangleOfItsRowsRoundedToFour) {
    uint32_t before = IGrFontGetWatch().builds;
    HGrModel model = Build(u"ABC", 0);
    ASSERT_TRUE(model);
    EXPECT_EQ(IGrFontGetWatch().builds, before + 1);
    GrFontBuildStats stats = IGrFontGetBuildStats();
    EXPECT_EQ(stats.bands, 1u);
    EXPECT_EQ(stats.pages, 1u);
    // The line of 21 rows rounds up to 24, the next multiple of four.
    EXPECT_EQ(stats.rects[0].y1 - stats.rects[0].y0, 24u);
    EXPECT_EQ(stats.rects[0].x1 - stats.rects[0].x0, 32u);
    EXPECT_GE(IGrFontSheetSetCount(), 1u);

    // One quad: its texture coordinates point into the sheet rectangle, half a texel in.
    CIGrModel* ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_renderGroup, 6u);
    auto* geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(ptr, 0));
    // One page is one quad of four vertices.
    ASSERT_EQ(geoset->m_data->m_vertexCount, 4u);
    const auto* vertices = reinterpret_cast<const FntGeoVertex*>(geoset->m_data->m_vertices);
    // The sheet is 256 texels wide and high, and the half texel puts the coordinate at the centre
    // of the first texel.
    EXPECT_FLOAT_EQ(vertices[0].u, (stats.rects[0].x0 + 0.5f) / 256);
    EXPECT_FLOAT_EQ(vertices[0].v, (stats.rects[0].y0 + 0.5f) / 256);
    // Vertex 0 lies at the full line height and vertex 2 at the base, so y grows upwards while
    // sheet rows are counted from the top.
    EXPECT_FLOAT_EQ(vertices[2].y, 0);
    EXPECT_FLOAT_EQ(vertices[0].y, 21);
    EXPECT_FLOAT_EQ(vertices[0].z, 0.5f);
}

TEST_F(FntFontBuild, LinesUnderAndThroughTheText) {
    // "A_B": A at 0..3, B at 5..6, 8 pixels in all; the line rows are the
    // last row of the line box (20) and its middle (10).
    struct Case {
        std::u16string text;
        uint32_t flags;
        std::vector<int32_t> row20; // columns set on row 20
        bool strike;
    };
    // The accelerator line lies under the marked letter alone, at columns 5 and 6, and the doubled
    // mark draws none. With both flags the full underline covers it. That line runs from column 0
    // through column 8.
    const Case cases[] = {
        {u"A_B", FONT_FLAG_ACCELERATOR, {5, 6}, false},
        {u"A__B", FONT_FLAG_ACCELERATOR, {}, false},
        {u"AB", FONT_FLAG_UNDERLINE, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {u"A_B", FONT_FLAG_ACCELERATOR | FONT_FLAG_UNDERLINE, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {u"AB", FONT_FLAG_STRIKEOUT, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Clears the image of the case before, whose line pixels would otherwise remain. The hook
        // still points to the same object.
        m_bands = {};
        ASSERT_TRUE(Build(c.text, c.flags));
        std::vector<int32_t> row20;
        for (int32_t column = 0; column < 16; ++column) {
            if (m_bands.At(20, column))
                row20.push_back(column);
        }
        EXPECT_EQ(row20, c.row20);
        // Column 4 is the gap between the letters and row 10 is below their ink, so only a
        // strikeout can set this pixel.
        EXPECT_EQ(m_bands.At(10, 4) == 255, c.strike);
    }
}

TEST_F(FntFontBuild, SpacesAndClippedTexts) {
    // Only spaces: one empty page. Clipped away entirely: no model.
    ASSERT_TRUE(Build(u"   ", 0));
    EXPECT_EQ(IGrFontGetBuildStats().pages, 1u);
    for (const auto& pixel : m_bands.image)
        EXPECT_EQ(pixel.second, 0);
    // The text covers columns 0 to 15 and the clip starts at 100.
    EXPECT_FALSE(Build(u"ABC", 0, {100, 0, 200, 100}));
    // The built-in font renders too.
    HGrFont builtIn = GrFontCreateDefault();
    m_fonts.push_back(builtIn);
    HGrModel model = GrFontBuildModel(builtIn, u"Quorvast 1.0", 12, 21, {10, 20, 0}, {0, 0, 640, 480},
                                      0xFF102030, FONT_EFFECT_SHADOW);
    ASSERT_TRUE(model);
    m_models.push_back(model);
}

#if defined(_WIN32)

// The real file layer: a font file in a folder, and a path with no file.
TEST_F(FntFont, RangesReadTheirFilesThroughTheFileLayer) {
    // Replaces the table set by SetUp, so the paths below go to real files. The map then serves
    // just as the source of the bytes.
    IGrFontSetFileProcs(nullptr);
    CIoTestFolder folder("font");
    std::vector<uint8_t> boxes = s_fntFontFiles[u"abc"];
    std::u16string path = folder.Path(u"abc.fnt");
    IoTestWriteFile(path, std::string(boxes.begin(), boxes.end()));
    std::u16string missing = folder.Path(u"missing.fnt");
    HGrFont font = GrFontCreate(false, {18, 21});
    m_fonts.push_back(font);
    GrFontAddRange(font, 'A', 'D', path.c_str());
    GrFontAddRange(font, 'a', 'd', missing.c_str());
    CGrLogCapture log;
    // 5 + 5 for the two letters and 6 for 'a', whose file is missing.
    EXPECT_EQ(Width(font, u"ABa"), 16);
    EXPECT_EQ(State(font, 0), FONT_RANGE_LOADED);
    EXPECT_EQ(State(font, 1), FONT_RANGE_FAILED);
    EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("Failed to load font range 0x61 - 0x64")));
}

#endif

using FntFontDeathTest = FntFont;

TEST_F(FntFontDeathTest, BadArgumentsAssert) {
    HGrFont font = Make();
    float width = 0;
    // Each call breaks one condition: a height of 0, both outputs null, and a null font handle.
    // EXPECT_DEATH runs the call in a child process, so the failed assertion does not end the test
    // run. The expected text is a regular expression, hence the escaped bars.
    EXPECT_DEATH(GrFontMeasureText(font, u"A", 1, 10, 0, 0, nullptr, &width), "height > 0");
    EXPECT_DEATH(GrFontMeasureText(font, u"A", 1, 10, 21, 0, nullptr, nullptr), "chars \\|\\| width");
    EXPECT_DEATH(GrFontGetExtents(nullptr), "fontPtr");
}

} // namespace

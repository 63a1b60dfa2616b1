// String files, fonts, glyph ranges and text styles; team and guild colours, guild
// tabards and services; account texts; countries and states; the generated data file.
#include "Kv/Const/ConstAccount.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Const/ConstGuild.h"
#include "Kv/Const/ConstRegion.h"
#include "Kv/Const/ConstText.h"

#include "Base/Rtl/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns an archive path into its file id, with 0 standing for no path. The stream number is
// required by the call but not used by these tests.
uint32_t ConstTablesTestFileId(const char16_t* path) {
    uint8_t stream = 0;
    return path ? ExtractArchiveFileId(path, &stream) : 0;
}

TEST(ConstTextFiles, LanguagesAndTheirFiles) {
    const ConstTextFiles* english = ConstTextGetFiles(0);
    EXPECT_EQ(ConstTablesTestFileId(english->file[0]), 13230u);
    EXPECT_EQ(ConstTablesTestFileId(english->file[1]), 185424u);
    EXPECT_EQ(ConstTablesTestFileId(english->file[2]), 185425u);
    EXPECT_EQ(ConstTablesTestFileId(english->file[98]), 377032u);
    // Language 17 has files although 11 to 16 have none, so the language numbers have a gap and
    // files cannot be assumed for each of them.
    const ConstTextFiles* last = ConstTextGetFiles(17);
    EXPECT_EQ(ConstTablesTestFileId(last->file[0]), 13232u);
    EXPECT_EQ(ConstTablesTestFileId(last->file[1]), 185676u);
    for (uint32_t lang = 0; lang < CONST_TEXT_LANGUAGES; ++lang) {
        bool none = lang >= 11 && lang <= 16;
        for (uint32_t f = 0; f < CONST_TEXT_FILES_PER_LANGUAGE; ++f) {
            const char16_t* path = ConstTextGetFiles(lang)->file[f];
            // For the languages without files the pointer itself must be null. For the others the
            // id is checked, which fails on a null path and also on a path that gives no id.
            if (none)
                EXPECT_EQ(path, nullptr) << lang << "/" << f;
            else
                EXPECT_NE(ConstTablesTestFileId(path), 0u) << lang << "/" << f;
        }
    }
    EXPECT_EQ(ConstTextGetIdBits()[CONST_TEXT_ID_BIT_WORDS - 1], 0u);
}

TEST(ConstFonts, ShapeAndPrintedRows) {
    const ConstFont* first = ConstFontGetData(0);
    const ConstFont* last = ConstFontGetData(CONST_FONTS - 1);
    // Putting the fields into a vector compares the row in one step and prints all of them when it
    // fails.
    EXPECT_EQ((std::vector<uint32_t>{first->family, first->weight, first->sizeClass, first->flag,
                                     first->height, first->height2}),
              (std::vector<uint32_t>{0, 0, 0, 0, 14, 12}));
    EXPECT_EQ((std::vector<uint32_t>{last->family, last->weight, last->sizeClass, last->flag,
                                     last->height, last->height2}),
              (std::vector<uint32_t>{8, 2, 7, 0, 70, 70}));
    // The rows run by family, then weight, then size class, with 3 * 8 = 24 rows to a family. The
    // family numbers jump from 1 to 6, so the row follows from the family's place in this list and
    // not from its number. Row 119 is 4 * 24 + 2 * 8 + 7: family 8, weight 2, size class 7.
    const uint32_t families[] = {0, 1, 6, 7, 8};
    uint32_t flagged = 0, columns[CONST_FONT_FILES] = {};
    for (uint32_t i = 0; i < CONST_FONTS; ++i) {
        const ConstFont* f = ConstFontGetData(i);
        EXPECT_EQ(f->family, families[i / 24]) << i;
        EXPECT_EQ(f->weight, i / 8 % 3) << i;
        EXPECT_EQ(f->sizeClass, i % 8) << i;
        EXPECT_GE(f->height2, 12u);
        EXPECT_LE(f->height, 70u);
        // Adding up the flags counts the flagged rows as long as a flag is 0 or 1.
        flagged += f->flag;
        // Counts, for each file column, the rows that have a file there.
        for (uint32_t c = 0; c < CONST_FONT_FILES; ++c)
            columns[c] += f->files[c] != nullptr;
    }
    EXPECT_EQ(flagged, 3u);
    // The first column is filled in each row. The others are filled in at most 102 rows, so a
    // reader must expect null in them.
    EXPECT_EQ(columns[0], CONST_FONTS);
    for (uint32_t c = 1; c < CONST_FONT_FILES; ++c) {
        EXPECT_GE(columns[c], 36u) << c;
        EXPECT_LE(columns[c], 102u) << c;
    }
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    // Read with the end left out, 0x21 to 0x7F covers the visible ASCII characters from '!' to
    // '~'.
    EXPECT_EQ(ranges[0].first, 0x21);
    EXPECT_EQ(ranges[0].end, 0x7F);
    // 0xAC00 is the first of the Unicode Hangul syllables.
    EXPECT_EQ(ranges[9].first, 0xAC00);
    EXPECT_EQ(ranges[CONST_GLYPH_RANGES - 1].end, 0xFFE7);
    // The name is wrapped in a string so that the characters are compared and not the pointers.
    EXPECT_EQ(std::u16string(ConstTxtStyleGetData(0)->name), u"Body");
    EXPECT_EQ(std::u16string(ConstTxtStyleGetData(9)->name), u"BannerSub");
    EXPECT_EQ(ConstTxtStyleGetData(9)->flags, 0x10u);
    EXPECT_EQ(std::u16string(ConstTxtStyleGetData(10)->name), u"");
    EXPECT_EQ(ConstTxtStyleGetData(14)->blue, 71u);
}

TEST(ConstColors, TeamColours) {
    // Team ids start at 1, and 0 is fatal. Ids 7, 8 and 9 have the same colours, name and hue, so
    // none of these can be turned back into a single id.
    const struct {
        uint32_t id, argb, light, name;
        float hue;
    } rows[] = {
        {1, 0xFF0000FF, 0xFF99CCFF, 2174, 3.89f}, {2, 0xFFFF0000, 0xFFFF9999, 2175, 0.0f},
        {5, 0xFFFF00FF, 0xFFFF99FF, 2178, 4.68f}, {7, 0xFF606060, 0xFFCCCCCC, 2180, 0.0f},
        {8, 0xFF606060, 0xFFCCCCCC, 2180, 0.0f},  {9, 0xFF606060, 0xFFCCCCCC, 2180, 0.0f},
    };
    for (const auto& r : rows) {
        // Both start at 0, which is no listed colour, so a call that wrote nothing would be
        // noticed.
        uint32_t argb = 0, light = 0;
        ConstColorGetTeamArgb(&argb, r.id);
        ConstColorGetTeamArgbLight(&light, r.id);
        EXPECT_EQ(argb, r.argb) << r.id;
        EXPECT_EQ(light, r.light) << r.id;
        EXPECT_EQ(ConstColorGetTeamName(r.id), r.name) << r.id;
        EXPECT_FLOAT_EQ(ConstColorGetTeamShift(r.id)->hue, r.hue) << r.id;
    }
    EXPECT_FLOAT_EQ(ConstColorGetTeamShift(3)->lightness, 1.08f);
}

TEST(ConstColors, GuildColours) {
    // The colour goes into the high four bits and the brightness into the low four: 4 * 16 + 15 =
    // 0x4F.
    EXPECT_EQ(ConstColorGuildPack({4, 15}), 0x4F);
    ConstColorGuild unpacked = ConstColorGuildUnpack(0x4F);
    EXPECT_EQ(unpacked.colorId, 4u);
    EXPECT_EQ(unpacked.brightness, 15u);
    // The low four bits pick one of 16 even steps across the colour's own brightness range, and
    // the other fields depend on the colour alone. Colour 4 runs from -1.0 at step 0 to 0.1 at
    // step 15. For 0x95, colour 9 starts at -0.5 and spans 0.5, so step 5 gives -0.5 + 5 / 15 *
    // 0.5, about -0.333.
    const struct {
        uint32_t packed;
        float brightness, hue, saturation, lightness;
    } rows[] = {
        {0x4F, 0.1f, 1.41f, 1.0f, 0.2f},   // colour 4 at the top of its range
        {0x40, -1.0f, 1.41f, 1.0f, 0.2f},  // and at the bottom
        {0x00, -0.4f, 0.0f, 1.0f, 1.0f},   {0xF0, -0.2f, 0.0f, 0.0f, 1.0f},
        {0x95, -0.5f + 5.0f / 15.0f * 0.5f, 3.84f, 0.9f, 0.8f},
    };
    for (const auto& r : rows) {
        ConstColorShift shift;
        ConstColorGuildGetShiftPacked(r.packed, &shift);
        // The brightness is the result of a calculation and may be off by rounding, so it gets a
        // small absolute tolerance.
        EXPECT_NEAR(shift.brightness, r.brightness, 1e-6f) << r.packed;
        EXPECT_EQ(shift.contrast, 1.0f);
        EXPECT_FLOAT_EQ(shift.hue, r.hue) << r.packed;
        EXPECT_FLOAT_EQ(shift.saturation, r.saturation) << r.packed;
        EXPECT_FLOAT_EQ(shift.lightness, r.lightness) << r.packed;
    }
}

TEST(ConstGuild, TabardsAndServices) {
    EXPECT_EQ(ConstGuildGetCapeDesign(0)->base, 90043u);
    EXPECT_EQ(ConstGuildGetCapeDesign(8)->trim, 170923u);
    // An index past the designs gives the first design instead of stopping the program. Comparing
    // the pointers shows that it is the same row and not just an equal one.
    EXPECT_EQ(ConstGuildGetCapeDesign(9), ConstGuildGetCapeDesign(0));
    EXPECT_EQ(*ConstGuildGetPattern(2), 65794u);
    EXPECT_EQ(*ConstGuildGetPattern(4), 91468u);
    EXPECT_EQ(*ConstGuildGetPattern(31), 91648u);
    EXPECT_EQ(ConstGuildGetPattern(32), ConstGuildGetPattern(0));
    EXPECT_EQ(*ConstGuildGetEmblem(0), 64335u);
    EXPECT_EQ(*ConstGuildGetEmblem(173), 275078u);
    EXPECT_EQ(ConstGuildGetEmblem(174), ConstGuildGetEmblem(0));
    // The fallback is the first emblem and not a wrap around the table: 200 modulo 174 would be
    // 26.
    EXPECT_EQ(ConstGuildGetEmblem(200), ConstGuildGetEmblem(0));
    // The valid count is lower than the table's size, yet emblem 173 above still gives its own
    // file, so the lookup is bounded by 174 and not by 172.
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstGuildGetEmblemCount(), 174u);
    // The second cost starts at 1 so that the expected 0 must have been written by the call.
    uint32_t cost = 0, second = 1;
    ConstGuildGetServiceCost(0, &cost, &second);
    EXPECT_EQ(cost, 1000u);
    EXPECT_EQ(second, 0u);
    ConstGuildGetServiceCost(14, &cost, &second);
    EXPECT_EQ(cost, 10000u);
    ConstGuildGetServiceCost(3, &cost, &second);
    EXPECT_EQ(cost, 50000u);
}

TEST(ConstAccount, FeaturesAndPromotions) {
    // Several features may share one name, as 2 and 44 or 3 and 45 do, and the names do not follow
    // the feature order: 4 gives 2077 and 5 gives 2076. A feature without a name gives
    // CONST_TEXT_EMPTY, while a number past the features is fatal.
    const uint32_t features[][2] = {{0, CONST_TEXT_EMPTY}, {1, 2073}, {2, 2074}, {44, 2074}, {3, 2075},
                                    {45, 2075}, {4, 2077}, {5, 2076}, {36, 78987}, {131, CONST_TEXT_EMPTY}};
    for (const auto& f : features)
        EXPECT_EQ(ConstAccountGetFeatureName(f[0]), f[1]) << f[0];
    EXPECT_EQ(ConstAccountGetPromotion(4)->name, 91u);
    EXPECT_EQ(ConstAccountGetPromotion(6)->image, 205456u);
    EXPECT_EQ(ConstAccountGetPromotion(7)->name, 57877u);
    EXPECT_EQ(ConstAccountGetPromotion(9)->image, 257830u);
    // The promotion is 7 throughout and only the kind changes. The name stays that promotion's
    // own, 57877, except for kind 79, which puts 82764 in its place. Kinds 77 and 98, just outside
    // the others, get one and the same set of texts.
    const struct {
        uint32_t kind;
        ConstPromotionTexts texts;
    } kinds[] = {
        {78, {82404, 82799, 82800, 73491, 57877, 0}},
        {79, {82405, 81953, 81954, 82766, 82764, 345011}},
        {80, {82405, 81953, 81954, 73491, 57877, 344388}},
        {81, {82405, 81953, 81954, 88083, 57877, 359267}},
        {82, {82405, 81953, 81954, 88082, 57877, 359265}},
        {97, {82405, 81953, 81954, 73491, 57877, 0}},
        {98, {81955, 81953, 81954, 73491, 57877, 0}},
        {77, {81955, 81953, 81954, 73491, 57877, 0}},
    };
    for (const auto& k : kinds) {
        // The structure is not cleared first, so the call has to fill in each field, including an
        // image that is 0.
        ConstPromotionTexts t;
        ConstAccountGetPromotionTexts(7, k.kind, &t);
        EXPECT_EQ(t.format, k.texts.format) << k.kind;
        EXPECT_EQ(t.format2, k.texts.format2) << k.kind;
        EXPECT_EQ(t.format3, k.texts.format3) << k.kind;
        EXPECT_EQ(t.message, k.texts.message) << k.kind;
        EXPECT_EQ(t.name, k.texts.name) << k.kind;
        EXPECT_EQ(t.kindImage, k.texts.kindImage) << k.kind;
    }
}

TEST(ConstRegion, CountriesAndStates) {
    // The table is not sorted by code throughout: BZ stands before BJ. A code need not be unique
    // either, since AN appears at 129 and 155 with different names, so an index cannot be
    // recovered from the code alone.
    const struct {
        uint32_t index;
        const char* code;
        uint32_t name;
    } countries[] = {
        {0, "AF", 203},     {58, "NO", 261},    {59, "PK", 263},    {87, "ME", 291},
        {88, "AO", 33913},  {96, "BB", 33921},  {97, "BZ", 33930},  {98, "BJ", 33931},
        {99, "BM", 33934},  {127, "GY", 35611}, {128, "HT", 36239}, {129, "AN", 36598},
        {133, "CI", 37004}, {136, "KE", 38652}, {146, "MQ", 38943}, {147, "MR", 40158},
        {150, "MN", 40161}, {151, "MZ", 40162}, {152, "MM", 40163}, {195, "ZW", 40206},
        {155, "AN", 40166}, {156, "NC", 40167},
    };
    for (const auto& c : countries) {
        EXPECT_STREQ(ConstCountryGetCode(c.index), c.code) << c.index;
        EXPECT_EQ(ConstCountryGetName(c.index), c.name) << c.index;
    }
    // Countries and states past the end give null and 0 instead of a fatal error, so callers have
    // to check the code before using it as a string.
    EXPECT_EQ(ConstCountryGetCode(CONST_COUNTRIES), nullptr);
    EXPECT_EQ(ConstCountryGetName(CONST_COUNTRIES), 0u);
    EXPECT_STREQ(ConstStateGetCode(0), "AL");
    EXPECT_STREQ(ConstStateGetCode(37), "NC");
    // The comparison minds upper and lower case, and this entry is mixed where the other codes
    // checked are capitals.
    EXPECT_STREQ(ConstStateGetCode(60), "Ot");
    EXPECT_EQ(ConstStateGetName(60), 40460u);
    EXPECT_EQ(ConstStateGetCode(CONST_STATES), nullptr);
    EXPECT_EQ(ConstStateGetName(CONST_STATES), 0u);
}

TEST(ConstTablesDeathTest, IndicesPastTheTables) {
    EXPECT_DEATH(ConstTextGetFiles(CONST_TEXT_LANGUAGES), "index < arrsize\\(s_fileId\\)");
    EXPECT_DEATH(ConstFontGetData(CONST_FONTS), "index < arrsize\\(s_font\\)");
    EXPECT_DEATH(ConstTxtStyleGetData(CONST_TEXT_STYLES), "index < arrsize\\(s_textStyle\\)");
    // Left without a value on purpose: the call must end the program, so nothing reads it
    // afterwards.
    uint32_t argb;
    EXPECT_DEATH(ConstColorGetTeamArgb(&argb, 0), "colorId");
    // Each half is pushed over its limit while the other stays at 0, so the two checks are proved
    // separately.
    EXPECT_DEATH(ConstColorGuildPack({COLOR_COUNT_GUILD, 0}), "colorGuild.colorId < COLOR_COUNT_GUILD");
    EXPECT_DEATH(ConstColorGuildPack({0, COLOR_COUNT_GUILD_BRIGHTNESS}),
                 "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    // 256 is the first number that no longer fits in the two halves of four bits.
    EXPECT_DEATH(ConstColorGuildUnpack(256), "packed < 256");
    uint32_t cost, second;
    EXPECT_DEATH(ConstGuildGetServiceCost(GUILD_SERVICES, &cost, &second), "service < GUILD_SERVICES");
    EXPECT_DEATH(ConstAccountGetFeatureName(ACCOUNT_FEATURES), "accountFeature < ACCOUNT_FEATURES");
    EXPECT_DEATH(ConstAccountGetPromotion(ACCOUNT_PROMOTIONS), "promotion < ACCOUNT_PROMOTIONS");
}

#ifndef _WIN32
// The committed tables are what the generator makes of its seed.
TEST(ConstTables, GeneratedDataIsCurrent) {
    // Running an empty script first tells a missing interpreter apart from outdated tables, and
    // the ASSERT stops the test before it could blame the tables.
    ASSERT_EQ(std::system("python3 -c '' 2>/dev/null"), 0) << "python3 is needed";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) +
                            "/tools/gen/const_tables.py --check";
    // The script reports a difference through its exit status, so anything but 0 fails the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/const_tables.py";
}
#endif

} // namespace

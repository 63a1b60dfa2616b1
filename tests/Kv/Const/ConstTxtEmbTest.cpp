// The embedded texts: rows, their column by code page and user language, and the
// row bound.
#include "Kv/Const/ConstTxtEmb.h"

#include <gtest/gtest.h>

namespace {

TEST(ConstTxtEmb, ColumnNeedsCodePageAndLanguageToAgree) {
    const struct {
        uint32_t kind, language, column;
    } cases[] = {
        {1, 2, 2}, {1, 3, 3},  {1, 4, 4},   {1, 5, 5}, // the code page 1252 languages
        {1, 0, 0}, {1, 1, 0},  {1, 6, 0},              // others on 1252: English
        {2, 1, 1}, {2, 3, 0},                          // Korean only on 949
        {3, 6, 6}, {3, 7, 0},  {4, 7, 7},   {4, 6, 0}, // the two Chinese scripts
        {5, 8, 8}, {6, 9, 9},  {7, 10, 10},            // Japanese, Polish, Russian
        {6, 3, 0},                                     // German on code page 1250: English
        {0, 3, 0}, {8, 11, 0}, {7, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstTxtEmbGetColumn(c.kind, c.language), c.column)
            << c.kind << "/" << c.language;
}

TEST(ConstTxtEmb, RowsAndFallbackToEnglish) {
    EXPECT_STREQ(ConstTxtEmbGetText(TEXTEMB_DN_INSTALLED_AT),
                 "Quorvast is currently installed at this location:");
    EXPECT_STREQ(ConstTxtEmbGetText(TEXTEMB_DN_DOWNLOADING_MB), "Downloading %u.%uMB (%uKB/sec)");
    EXPECT_STREQ(ConstTxtEmbGetText(TEXTEMB_ALERT_TITLE), "Quorvast");
    EXPECT_STREQ(ConstTxtEmbGetText(TEXTEMBS - 1), "&View results");
    // Columns without their own translation give the English text.
    EXPECT_STREQ(ConstTxtEmbGetTextFor(TEXTEMB_ALERT_YES, 2, 1), "Yes");
    EXPECT_STREQ(ConstTxtEmbGetTextFor(TEXTEMB_DN_OK, 7, 10), "OK");
    for (uint32_t row = 0; row < TEXTEMBS; ++row)
        EXPECT_GT(std::strlen(ConstTxtEmbGetText(row)), 0u) << row;
}

TEST(ConstTxtEmbDeathTest, RowPastTheTableIsFatal) {
    EXPECT_DEATH(ConstTxtEmbGetText(TEXTEMBS), "textEmb < TEXTEMBS");
}

} // namespace

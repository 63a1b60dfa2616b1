// Key and command names, and the date, time and duration texts, as coded strings.
#include "ConstTextFixture.h"

#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstTime.h"

#include "Base/Os/OsTime.h"

namespace {

char16_t ConstKeyTestNoChar(uint32_t) {
    return 0;
}
// One key for each path: 65 gives a printable letter, 44 a blank that must be refused, and 100 a
// digit that a number-pad key must ignore.
char16_t ConstKeyTestLetters(uint32_t key) {
    return key == 65 ? u'a' : key == 44 ? u' ' : key == 100 ? u'5' : 0;
}

class ConstKeyNames : public ConstTextTest {
protected:
    void TearDown() override {
        // The replacement is global and would otherwise stay in force for later tests.
        ConstKeySetCharProcForTest(nullptr);
        ConstTextTest::TearDown();
    }
};

TEST_F(ConstKeyNames, KeysAndNumberedCommands) {
    ConstKeySetCharProcForTest(ConstKeyTestNoChar);
    // A number or group of 0 means that the argument is absent from the text, not that it is
    // passed as 0. So code 95 has the bare text 1584, while 104 has the same text with 9.
    const struct {
        uint32_t code, text, number, group;
    } cases[] = {
        {0, 1521, 0, 0},    {31, 1552, 0, 0},   {32, 1553, 1, 0},   {35, 1553, 4, 0},
        {43, 1553, 12, 0},  {44, 1, 0, 0},      {47, 1, 0, 0},      {48, 4, 0, 0},
        {57, 4, 0, 0},      {58, 1, 0, 0},      {64, 1, 0, 0},      {65, 1554, 0, 0},
        {94, 1583, 0, 0},   {95, 1584, 0, 0},   {104, 1584, 9, 0},  {105, 1585, 0, 0},
        {106, 1586, 0, 0},  {107, 1587, 1, 0},  {111, 1587, 5, 0},  {112, 1588, 0, 0},
        {115, 1591, 0, 0},  {116, 1, 0, 0},
        // Commands: groups share one record and pass their number (and group).
        {150, 1495, 1, 0},  {157, 1495, 8, 0},  {198, 1495, 9, 0},  {200, 1495, 11, 0},
        {201, 1495, 12, 0}, {229, 80955, 1, 1}, {235, 80955, 7, 1}, {244, 80955, 8, 2},
        {286, 80955, 1, 7}, {293, 80955, 8, 7},
    };
    // Numbers count from the start of a run, and a run can be split: 150 to 157 give 1 to 8, and
    // the count goes on at 198 with 9. Groups aren't evenly spaced either: seven groups of eight
    // from 229 would put group 7 at 277, but it starts at 286.
    for (const auto& c : cases) {
        std::u16string want = c.group   ? Coded(c.text, {Num(1, c.number), Num(2, c.group)})
                              : c.number ? Coded(c.text, {Num(1, c.number)})
                                         : Coded(c.text, {});
        EXPECT_EQ(std::u16string(ConstKeyGetName(c.code)), want) << c.code;
    }
    // Descriptions are numbered the same way, from the record's second text.
    EXPECT_EQ(std::u16string(ConstKeyGetDescription(235)), Coded(80956, {Num(1, 7), Num(2, 1)}));
    EXPECT_EQ(std::u16string(ConstKeyGetDescription(199)), Coded(1496, {Num(1, 10)}));
    // Codes outside the groups carry no number.
    EXPECT_EQ(std::u16string(ConstKeyGetName(128)), Coded(1300, {}));
    EXPECT_EQ(std::u16string(ConstKeyGetName(133)), Coded(1310, {}));
}

TEST_F(ConstKeyNames, PrintableCharactersExceptTheNumberPad) {
    ConstKeySetCharProcForTest(ConstKeyTestLetters);
    // The character replaces the table name 1554 that the same key has when no character is found.
    EXPECT_EQ(std::u16string(ConstKeyGetName(65)), Coded(8, {Str(7, u"a")}));
    // A blank is not printable; number-pad keys keep their names whatever the layout.
    EXPECT_EQ(std::u16string(ConstKeyGetName(44)), Coded(1, {}));
    EXPECT_EQ(std::u16string(ConstKeyGetName(100)), Coded(1584, {Num(1, 5)}));
}

using ConstKeyNamesDeathTest = ConstKeyNames;
TEST_F(ConstKeyNamesDeathTest, CodesOutsideTheTables) {
    // Code 117 lies below the command table, and the unsigned subtraction wraps to a huge index,
    // so one comparison refuses both this and 298.
    EXPECT_DEATH(ConstKeyGetName(117), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    EXPECT_DEATH(ConstKeyGetName(298), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    // Descriptions exist for commands alone, so codes below 128 are refused even where a key name
    // exists.
    EXPECT_DEATH(ConstKeyGetDescription(127), "key >= CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetDescription(298), "key < CONST_KEY_TERM");
}

using ConstTimeTexts = ConstTextTest;

TEST_F(ConstTimeTexts, Durations) {
    // 3725 = 1 * 3600 + 2 * 60 + 5. Below an hour another text is used, which has no hour
    // argument.
    EXPECT_EQ(std::u16string(ConstTimeEncodeDuration(3725)),
              Coded(31895, {Str(7, u"01"), Str(8, u"02"), Str(9, u"05")}));
    EXPECT_EQ(std::u16string(ConstTimeEncodeDuration(65)), Coded(31896, {Str(8, u"01"), Str(9, u"05")}));
    // The hour boundary, and hours past two digits.
    EXPECT_EQ(std::u16string(ConstTimeEncodeDuration(3599)),
              Coded(31896, {Str(8, u"59"), Str(9, u"59")}));
    EXPECT_EQ(std::u16string(ConstTimeEncodeDuration(3600)),
              Coded(31895, {Str(7, u"01"), Str(8, u"00"), Str(9, u"00")}));
    EXPECT_EQ(std::u16string(ConstTimeEncodeDuration(360000)),
              Coded(31895, {Str(7, u"100"), Str(8, u"00"), Str(9, u"00")}));
    EXPECT_EQ(std::u16string(ConstTimeEncodeHoursMinutes(7380)),
              Coded(59835, {Num(1, 2), Seg(10, 1638), Num(2, 3), Seg(11, 1637)}));
    // Keeps the largest unit and drops the rest: 7380 seconds are 2 hours and 3 minutes, and the 3
    // minutes are lost.
    EXPECT_EQ(std::u16string(ConstTimeFormatSimpleElapsed(7380)),
              Coded(1635, {Num(1, 2), Seg(10, 1638)}));
    EXPECT_EQ(std::u16string(ConstTimeFormatElapsedDesc({TIME_UNIT_YEARS, 3})),
              Coded(1635, {Num(1, 3), Seg(10, 1642)}));
}

TEST_F(ConstTimeTexts, TimeOfDay) {
    // The hour depends on two separate choices. Midnight is 12 on the 12-hour clock and 0 on the
    // 24-hour one, and the two-digit flag pads either. With no flags, 23 still becomes 11, but the
    // text is the one also used for 24 hours. The half-day argument is passed in all cases, and
    // changes at 12.
    const struct {
        uint32_t hour, minute, flags;
        const char16_t *hourText, *minuteText;
        uint32_t text, half;
    } cases[] = {
        {0, 7, CONST_TIME_AM_PM, u"12", u"07", 1634, 1632},
        {0, 7, CONST_TIME_24_HOUR, u"0", u"07", 100275, 1632},
        {0, 7, CONST_TIME_24_HOUR | CONST_TIME_TWO_DIGIT_HOUR, u"00", u"07", 100275, 1632},
        {11, 59, CONST_TIME_AM_PM, u"11", u"59", 1634, 1632},
        {12, 0, CONST_TIME_AM_PM, u"12", u"00", 1634, 1633},
        {13, 5, CONST_TIME_AM_PM | CONST_TIME_TWO_DIGIT_HOUR, u"01", u"05", 1634, 1633},
        {23, 30, 0, u"11", u"30", 100275, 1633},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(ConstTimeFormatTimeOfDayAt(c.hour, c.minute, c.flags)),
                  Coded(c.text, {Str(7, c.hourText), Str(8, c.minuteText), Seg(12, c.half)}))
            << c.hour << ":" << c.minute << " flags " << c.flags;
    // Universal time: 2026-12-15 00:07 UTC is 00:07 whatever the zone.
    OsTimeDesc desc = {2026, 12, 15, 0, 0, 7, 0};
    uint64_t fileTime = OsTimeFromDesc(&desc);
    EXPECT_EQ(std::u16string(ConstTimeFormatTimeOfDay(fileTime, CONST_TIME_UTC | CONST_TIME_AM_PM)),
              Coded(1634, {Str(7, u"12"), Str(8, u"07"), Seg(12, 1632)}));
}

TEST_F(ConstTimeTexts, Dates) {
    // Noon keeps the local date the same in every time zone.
    OsTimeDesc desc = {2026, 12, 15, 0, 12, 0, 0};
    uint64_t fileTime = OsTimeFromDesc(&desc);
    // The flag picks the text alone; day, month and year keep the same argument numbers in both.
    EXPECT_EQ(std::u16string(ConstTimeFormatDate(fileTime, true)),
              Coded(1630, {Num(2, 15), Num(3, 12), Num(4, 2026)}));
    EXPECT_EQ(std::u16string(ConstTimeFormatDate(fileTime, false)),
              Coded(61774, {Num(2, 15), Num(3, 12), Num(4, 2026)}));
    // 2026-12-15 is a Tuesday (day 2); December is the first table's 1617.
    EXPECT_EQ(std::u16string(ConstTimeFormatLongDate(fileTime)),
              Coded(1631, {Seg(10, 1594), Num(2, 15), Seg(12, 1617), Num(4, 2026)}));
    // Month names come from a second table, where December is 1629 and not the 1617 of the long
    // date.
    EXPECT_EQ(ConstTimeGetMonthName(1), 1618u);
    EXPECT_EQ(ConstTimeGetMonthName(12), 1629u);
}

using ConstTimeTextsDeathTest = ConstTimeTexts;
TEST_F(ConstTimeTextsDeathTest, BadArguments) {
    // Months count from 1, so 0 has its own check ahead of the upper bound.
    EXPECT_DEATH(ConstTimeGetMonthName(0), "month");
    EXPECT_DEATH(ConstTimeGetMonthName(13), "month < arrsize\\(s_monthStr\\)");
    EXPECT_DEATH(ConstTimeFormatElapsedDesc({TIME_NUM_UNITS, 1}),
                 "simpleElapsedDesc.timeUnit < arrsize\\(s_unitStrs\\)");
    // The hour and minute are valid here, so the refusal comes from asking for both clock styles
    // at once.
    EXPECT_DEATH(ConstTimeFormatTimeOfDayAt(1, 1, CONST_TIME_AM_PM | CONST_TIME_24_HOUR),
                 "!showAmPm \\|\\| !use24");
}

} // namespace

/*
 * Builds texts in two steps: numbers and names become parameters, then TextEncodeIdParams joins
 * them under a text id. File times first pass through ConstTimeLocal to become calendar fields,
 * while durations are split by division. Parameter lists carry no count, so they end with
 * TEXT_PARAM_END. Nothing is kept between calls; the tables are constant text ids indexed directly
 * by day, month or unit.
 */
#include "Kv/Const/ConstTime.h"

#include "Kv/Const/ConstText.h"

#include "Engine/Text/Text.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

const uint32_t s_constDayStr[7] = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
// Slot 0 is a filler, so a month number indexes without subtracting one: month 1 gives 1606 and
// month 12 gives 1617.
const uint32_t s_constMonthStr[13] = {CONST_TEXT_EMPTY, 1606, 1607, 1608, 1609, 1610, 1611,
                                      1612, 1613, 1614, 1615, 1616, 1617};
const uint32_t s_constMonthStr2[13] = {CONST_TEXT_EMPTY, 1618, 1619, 1620, 1621, 1622, 1623,
                                       1624, 1625, 1626, 1627, 1628, 1629};
const uint32_t s_constUnitStrs[TIME_NUM_UNITS] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};
constexpr uint32_t CONST_TIME_TEXT_AM = 1632;
constexpr uint32_t CONST_TIME_TEXT_PM = 1633;
// Room for "%02u" of a value up to three characters, as the texts show it.
constexpr uint32_t CONST_TIME_DIGITS = 4;

void ConstTimeLocal(uint64_t fileTime, bool utc, OsTimeDesc* desc) {
    if (utc)
        OsTimeToDesc(fileTime, desc);
    else
        OsTimeToLocalDesc(fileTime, desc);
}

// Taking the array by reference makes the compiler reject a buffer of another size. The value 7
// becomes "07".
void ConstTimeTwoDigits(char16_t (&out)[CONST_TIME_DIGITS], uint32_t value) {
    StrPrintf(out, CONST_TIME_DIGITS, u"%02u", value);
}

} // namespace

const char16_t* ConstTimeFormatLongDate(uint64_t fileTime) {
    OsTimeDesc desc;
    ConstTimeLocal(fileTime, false, &desc);
    // Month 0 would silently pick the filler slot, so it is refused separately from the upper
    // bound.
    ASSERT_MSG(desc.month, "month");
    ASSERT_MSG(desc.month < 13, "month < arrsize(s_monthStr)");
    ASSERT_MSG(desc.dayOfWeek < 7, "dayOfWeek < arrsize(s_dayStr)");
    const char16_t* day = TextEncodeId(s_constDayStr[desc.dayOfWeek]);
    const char16_t* month = TextEncodeId(s_constMonthStr[desc.month]);
    const TextParam params[] = {
        TextParamText(10, day), TextParamNumber(2, desc.day), TextParamText(12, month),
        TextParamNumber(4, desc.year), TEXT_PARAM_END,
    };
    return TextEncodeIdParams(1631, params);
}

const char16_t* ConstTimeFormatDate(uint64_t fileTime, bool longForm) {
    OsTimeDesc desc;
    ConstTimeLocal(fileTime, false, &desc);
    const TextParam params[] = {
        TextParamNumber(2, desc.day), TextParamNumber(3, desc.month),
        TextParamNumber(4, desc.year), TEXT_PARAM_END,
    };
    // Both forms take the same parameters; longForm changes only the text id.
    return TextEncodeIdParams(longForm ? 1630 : 61774, params);
}

// Under an hour only minutes and seconds are passed: 3599 gives 59 and 59. From 3600 on the hours
// join them, so 3725 gives 01, 02 and 05.
const char16_t* ConstTimeEncodeDuration(uint32_t seconds) {
    char16_t hours[CONST_TIME_DIGITS], minutes[CONST_TIME_DIGITS], secs[CONST_TIME_DIGITS];
    ConstTimeTwoDigits(minutes, seconds / 60 % 60);
    ConstTimeTwoDigits(secs, seconds % 60);
    if (seconds < 3600) {
        const TextParam params[] = {TextParamText(8, minutes), TextParamText(9, secs),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(31896, params);
    }
    // Hours are not wrapped into days: 90000 seconds give 25.
    ConstTimeTwoDigits(hours, seconds / 3600);
    const TextParam params[] = {TextParamText(7, hours), TextParamText(8, minutes),
                                TextParamText(9, secs), TEXT_PARAM_END};
    return TextEncodeIdParams(31895, params);
}

const char16_t* ConstTimeFormatElapsedDesc(const TimeElapsedDesc& desc) {
    ASSERT_MSG(desc.timeUnit < TIME_NUM_UNITS, "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
    const char16_t* unit = TextEncodeId(s_constUnitStrs[desc.timeUnit]);
    const TextParam params[] = {TextParamNumber(1, desc.count), TextParamText(10, unit),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(1635, params);
}

const char16_t* ConstTimeFormatSimpleElapsed(uint32_t seconds) {
    TimeElapsedDesc desc;
    TimeSplitDuration(seconds, &desc);
    return ConstTimeFormatElapsedDesc(desc);
}

// Leftover seconds are dropped and both units are passed even when zero: 3725 gives 1 and 2, 59
// gives 0 and 0.
const char16_t* ConstTimeEncodeHoursMinutes(uint32_t seconds) {
    const char16_t* hoursText = TextEncodeId(s_constUnitStrs[TIME_UNIT_HOURS]);
    const char16_t* minutesText = TextEncodeId(s_constUnitStrs[TIME_UNIT_MINUTES]);
    const TextParam params[] = {
        TextParamNumber(1, seconds / 3600), TextParamText(10, hoursText),
        TextParamNumber(2, seconds / 60 % 60), TextParamText(11, minutesText), TEXT_PARAM_END,
    };
    return TextEncodeIdParams(59835, params);
}

// Returns a text id, not a coded string, so the caller has to encode it.
uint32_t ConstTimeGetMonthName(uint32_t month) {
    ASSERT_MSG(month, "month");
    ASSERT_MSG(month < 13, "month < arrsize(s_monthStr)");
    return s_constMonthStr2[month];
}

const char16_t* ConstTimeFormatTimeOfDayAt(uint32_t hour, uint32_t minute, uint32_t flags) {
    bool use24 = flags & CONST_TIME_24_HOUR;
    bool showAmPm = flags & CONST_TIME_AM_PM;
    ASSERT_MSG(!showAmPm || !use24, "!showAmPm || !use24");
    // On the 12-hour clock a remainder of 0 is shown as 12: hours 0 and 12 give 12, hour 13 gives
    // 1.
    uint32_t shown = use24 ? hour : (hour % 12 ? hour % 12 : 12);
    char16_t hourText[CONST_TIME_DIGITS], minuteText[CONST_TIME_DIGITS];
    StrPrintf(hourText, CONST_TIME_DIGITS,
              (flags & CONST_TIME_TWO_DIGIT_HOUR) ? u"%02u" : u"%u", shown);
    ConstTimeTwoDigits(minuteText, minute);
    // The half comes from the 24-hour value, because the shown one no longer tells 1 from 13. It
    // is passed in either case; showAmPm only switches the text id below.
    const char16_t* half = TextEncodeId(hour < 12 ? CONST_TIME_TEXT_AM : CONST_TIME_TEXT_PM);
    const TextParam params[] = {TextParamText(7, hourText), TextParamText(8, minuteText),
                                TextParamText(12, half), TEXT_PARAM_END};
    return TextEncodeIdParams(showAmPm ? 1634 : 100275, params);
}

const char16_t* ConstTimeFormatTimeOfDay(uint64_t fileTime, uint32_t flags) {
    OsTimeDesc desc;
    // Only the UTC bit is used here; the common part ignores it and reads the others.
    ConstTimeLocal(fileTime, flags & CONST_TIME_UTC, &desc);
    return ConstTimeFormatTimeOfDayAt(desc.hour, desc.minute, flags);
}

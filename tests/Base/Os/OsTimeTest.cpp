/*
 * Checks the conversions between 100-nanosecond file times, broken-down dates and packed day and
 * minute words, as well as the sorting of time formats and the scaling of performance counter
 * ticks. Fixed reference values drive most tests, while the local time, format and counter tests
 * also ask the running machine and so check only limits and relations. The packed-word test reads
 * its results back through OsTimeToDesc, so a fault there shows up in both places; look at the
 * first test before that one.
 */
#include "Base/Os/OsTime.h"

#include <gtest/gtest.h>

namespace {

// A moment in both forms. The file time counts 100-nanosecond units from 1601-01-01, and the
// description lists year, month, day, day of the week (0 is Sunday), hour, minute and second.
struct DescCase {
    uint64_t fileTime;
    OsTimeDesc desc;
};

// Reference values computed independently (proleptic Gregorian calendar).
const DescCase s_descCases[] = {
    {0, {1601, 1, 1, 1, 0, 0, 0}},
    {116444736000000000ull, {1970, 1, 1, 4, 0, 0, 0}},
    {126227808000000000ull, {2001, 1, 1, 1, 0, 0, 0}},
    {133536836960000000ull, {2024, 2, 29, 4, 12, 34, 56}},
    {2650467743990000000ull, {9999, 12, 31, 5, 23, 59, 59}},
};

// Compares all seven fields, so a wrong day of the week fails a test even when the date itself is
// right.
bool operator==(const OsTimeDesc& a, const OsTimeDesc& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.dayOfWeek == b.dayOfWeek &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

TEST(OsTime, DescFromAndToFileTime) {
    for (const DescCase& c : s_descCases) {
        OsTimeDesc desc = {};
        OsTimeToDesc(c.fileTime, &desc);
        EXPECT_TRUE(desc == c.desc) << c.fileTime << ": " << desc.year << "-" << desc.month << "-"
                                    << desc.day << " " << desc.hour << ":" << desc.minute;
        // Milliseconds are dropped and the day of the week is ignored.
        OsTimeDesc in = c.desc;
        // No row of the table falls on day 6, so this value is wrong for each of them and must not
        // change the result. For the first row the expected result is 0, the same value that marks
        // a refused date elsewhere.
        in.dayOfWeek = 6;
        EXPECT_EQ(OsTimeFromDesc(&in), c.fileTime);
        // One second is 10000000 units, so this is the last moment before the next second;
        // rounding instead of cutting would show as a changed second.
        OsTimeToDesc(c.fileTime + 9999999, &desc);
        EXPECT_EQ(desc.second, c.desc.second);
    }
}

TEST(OsTime, LocalDescDiffersFromUtcByWholeMinutes) {
    const uint64_t fileTime = 133536836960000000ull + 1234567;
    OsTimeDesc utc, local;
    OsTimeToDesc(fileTime, &utc);
    OsTimeToLocalDesc(fileTime, &local);
    uint64_t back = OsTimeFromDesc(&local);
    ASSERT_NE(back, 0u);
    // The description holds whole seconds only, so the added fraction of 1234567 units is taken
    // off before comparing. The unsigned difference wraps for zones behind UTC, and the cast turns
    // it back into a negative offset.
    int64_t offset = static_cast<int64_t>(back - (fileTime - 1234567));
    EXPECT_EQ(offset % 600000000, 0); // time zones are whole minutes
    // 36000000000 units are one hour; the sign is dropped so that one bound of 14 hours serves
    // both directions.
    EXPECT_LE(offset < 0 ? -offset : offset, 14 * 36000000000ll);
    EXPECT_EQ(local.second, utc.second);
}

TEST(OsTime, FromDescRejectsBadDates) {
    // Each row breaks one rule, and 0 reports the refusal. 2100 is no leap year, being divisible
    // by 100 but not by 400. Year 1600 lies before the first file time. The values with 0x10000
    // added would look valid if cut to 16 bits, so the range checks must see the full fields.
    const OsTimeDesc bad[] = {
        {2024, 0, 1, 0, 0, 0, 0},       {2024, 13, 1, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0},       {2024, 1, 32, 0, 0, 0, 0},
        {2023, 2, 29, 0, 0, 0, 0},      {2100, 2, 29, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0},      {2024, 1, 1, 0, 24, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0},      {2024, 1, 1, 0, 0, 0, 60},
        {1600, 12, 31, 0, 23, 59, 59},  {0x10000 + 2024, 1, 1, 0, 0, 0, 0},
        {2024, 0x10001, 1, 0, 0, 0, 0}, {2024, 1, 0x10001, 0, 0, 0, 0},
    };
    for (const OsTimeDesc& d : bad)
        EXPECT_EQ(OsTimeFromDesc(&d), 0u) << d.year << "-" << d.month << "-" << d.day;
    // The counterpart to 2100: 2000 is divisible by 400, so February 29 exists.
    const OsTimeDesc leap = {2000, 2, 29, 0, 0, 0, 0};
    EXPECT_NE(OsTimeFromDesc(&leap), 0u);
}

TEST(OsTime, FromDayMinute) {
    // Day 0 is 1900-01-01; the calendar check goes through the independent
    // broken-down conversion.
    EXPECT_EQ(OsTimeFromDayMinute(0), 94354848000000000ull);
    // The low 16 bits hold the day and the high 16 the minute: one day is 864000000000 units and
    // 90 minutes are 54000000000.
    EXPECT_EQ(OsTimeFromDayMinute(1 | 90u << 16),
              94354848000000000ull + 864000000000ull + 54000000000ull);
    const struct {
        // The minute part is not limited to 1439. In 0xFFFF0000 it is 65535, which is 45 days and
        // 735 minutes, hence February 15 at 12:15.
        uint32_t packed;
        OsTimeDesc desc;
    } cases[] = {
        {0, {1900, 1, 1, 1, 0, 0, 0}},
        {1 | 90u << 16, {1900, 1, 2, 2, 1, 30, 0}},
        {45349 | (12 * 60 + 34u) << 16, {2024, 2, 29, 4, 12, 34, 0}},
        {0xFFFF | 1439u << 16, {2079, 6, 6, 2, 23, 59, 0}},
        // Minutes beyond a day run on into the following days.
        {0 | 1440u << 16, {1900, 1, 2, 2, 0, 0, 0}},
        {0xFFFF0000u, {1900, 2, 15, 4, 12, 15, 0}},
    };
    for (const auto& c : cases) {
        OsTimeDesc desc = {};
        OsTimeToDesc(OsTimeFromDayMinute(c.packed), &desc);
        EXPECT_TRUE(desc == c.desc)
            << std::hex << c.packed << std::dec << ": " << desc.year << "-" << desc.month << "-"
            << desc.day << " " << desc.hour << ":" << desc.minute << " dow " << desc.dayOfWeek;
    }
}

// The kind is a sum of flags: 1 for a 24-hour H, 2 for h together with tt, and 4 for a doubled
// hour letter. So "HH:mm:ss" is 5 and "hh:mm tt" is 6, while "h:mm" without tt is 0. A quoted h is
// plain text and changes nothing. Three flags keep the machine's own kind below 8.
TEST(OsTime, FormatKind) {
    const struct {
        const char16_t* format;
        uint32_t kind;
    } cases[] = {
        {u"HH:mm:ss", 5}, {u"H:mm:ss", 1},    {u"h:mm:ss tt", 2}, {u"hh:mm tt", 6},
        {u"hh:mm:ss", 4}, {u"tt h:mm:ss", 2}, {u"H.mm", 1},       {u"HH' h 'mm", 5},
        {u"mm:ss", 0},    {u"", 0},           {u"m.s", 0},        {u"h:mm", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsTimeFormatKindFromText(c.format), c.kind);
    EXPECT_LT(OsGetTimeFormatKind(), 8u);
}

TEST(OsTime, PerfCounterConversions) {
    uint64_t frequency = OsTimeGetPerfFrequency();
    // Stops the test here, since the checks below scale by this frequency and mean nothing if it
    // is 0.
    ASSERT_GT(frequency, 0u);
    EXPECT_EQ(OsTimePerfToMs(3 * frequency), 3000u);
    EXPECT_EQ(OsTimePerfToMs(frequency / 2), 500u);
    EXPECT_EQ(OsTimePerfToMicroseconds(frequency / 4), 250000u);
    // Only the low 32 bits: 5000 s is 5e9 microseconds.
    EXPECT_EQ(OsTimePerfToMicroseconds(5000 * frequency), 5000000000ull & 0xFFFFFFFFu);

    // Large tick counts scale exactly where ticks * scale would overflow
    // (reference values from 128-bit arithmetic, modulo 2^64).
    const struct {
        // The result is the whole part of ticks * 1000000 / frequency: 999 ticks at 3579545 per
        // second are 279.08 microseconds, so 279 (0x117). Only the final result may wrap; the
        // largest count at frequency 1000 ends as 2^64 - 1000.
        uint64_t ticks, frequency, microseconds;
    } cases[] = {
        {0x0ull, 1000u, 0x0ull},
        {0x1ull, 1000u, 0x3e8ull},
        {0x3e7ull, 1000u, 0xf3e58ull},
        {0xffffffffull, 1000u, 0x3e7fffffc18ull},
        {0x4000000000000ull, 1000u, 0xfa0000000000000ull},
        {0xffffffffffffffffull, 1000u, 0xfffffffffffffc18ull},
        {0x0ull, 3579545u, 0x0ull},
        {0x1ull, 3579545u, 0x0ull},
        {0x3e7ull, 3579545u, 0x117ull},
        {0xffffffffull, 3579545u, 0x478478dfull},
        {0x4000000000000ull, 3579545u, 0x11e11e37f864bull},
        {0xffffffffffffffffull, 3579545u, 0x478478dfe192d7f5ull},
        {0x0ull, 10000000u, 0x0ull},
        {0x1ull, 10000000u, 0x0ull},
        {0x3e7ull, 10000000u, 0x63ull},
        {0xffffffffull, 10000000u, 0x19999999ull},
        {0x4000000000000ull, 10000000u, 0x666666666666ull},
        {0xffffffffffffffffull, 10000000u, 0x1999999999999999ull},
        {0x0ull, 2995200000u, 0x0ull},
        {0x1ull, 2995200000u, 0x0ull},
        {0x3e7ull, 2995200000u, 0x0ull},
        {0xffffffffull, 2995200000u, 0x15e15eull},
        {0x4000000000000ull, 2995200000u, 0x5785785785ull},
        {0xffffffffffffffffull, 2995200000u, 0x15e15e15e15e15ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsTimePerfScale(c.ticks, 1000000, c.frequency), c.microseconds)
            << c.ticks << "/" << c.frequency;

    // Two reads in a row may return the same count, so the second need only be no smaller.
    uint64_t a = OsTimeGetPerfCounter();
    uint64_t b = OsTimeGetPerfCounter();
    EXPECT_GE(b, a);
}

} // namespace

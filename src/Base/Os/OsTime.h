// Broken-down and local times, the locale's clock style and the performance counter.
#pragma once

#include <cstdint>

struct OsTimeDesc {
    uint32_t year;
    uint32_t month;     // 1..12
    uint32_t day;       // 1..31
    uint32_t dayOfWeek; // 0 = Sunday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};
static_assert(sizeof(OsTimeDesc) == 28);

// From a UTC file time.
void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc);
// The file time converted to local time first.
void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc);
// Milliseconds 0, day of week ignored; 0 when the date is rejected.
uint64_t OsTimeFromDesc(const OsTimeDesc* desc);
// A real date and time of day from 1601 to 30827, the range of a file time.
bool OsTimeDescIsValid(const OsTimeDesc* desc);

// File time of 1900-01-01 00:00.
constexpr uint64_t OS_TIME_FILE_TIME_1900 = 94354848000000000ull;
// File time of a packed server date: days since 1900-01-01 in the low 16 bits,
// minutes into that day in the high 16 bits (larger minute counts run on).
uint64_t OsTimeFromDayMinute(uint32_t packed);

// Clock style bits of a time format.
constexpr uint32_t OS_TIME_FORMAT_24_HOUR = 1;
constexpr uint32_t OS_TIME_FORMAT_AM_PM = 2;
constexpr uint32_t OS_TIME_FORMAT_TWO_DIGIT_HOURS = 4;
// Clock style of the user's locale time format.
uint32_t OsGetTimeFormatKind();
// The classification itself: "H" gives 1, or 5 with "hh" in either case; otherwise
// 4 for "hh" in either case plus 2 for the AM/PM marker "t".
uint32_t OsTimeFormatKindFromText(const char16_t* format);

uint64_t OsTimeGetPerfCounter();
// Counter ticks per second, read once.
uint64_t OsTimeGetPerfFrequency();
uint64_t OsTimePerfToMs(uint64_t ticks);
// Only the low 32 bits (the high half is zero): for short intervals.
uint64_t OsTimePerfToMicroseconds(uint64_t ticks);
// ticks * scale / frequency without overflowing 64 bits on the way.
uint64_t OsTimePerfScale(uint64_t ticks, uint64_t scale, uint64_t frequency);

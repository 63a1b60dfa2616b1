// The portable half of OsTime: the time-format classifier and the counter
// conversions. The OS readings come from the platform's OsTime/HostTime.
#include "Base/Os/OsTime.h"

#include "Base/Rtl/Err.h"

uint32_t OsTimeFormatKindFromText(const char16_t* format) {
    ASSERT(format);
    bool has24 = false, hasTwoDigit = false, hasAmPm = false;
    for (const char16_t* p = format; *p; ++p) {
        if (*p == u'H')
            has24 = true;
        else if (*p == u't')
            hasAmPm = true;
        if ((p[0] == u'h' || p[0] == u'H') && (p[1] == u'h' || p[1] == u'H'))
            hasTwoDigit = true;
    }
    if (has24)
        return OS_TIME_FORMAT_24_HOUR | (hasTwoDigit ? OS_TIME_FORMAT_TWO_DIGIT_HOURS : 0);
    return (hasTwoDigit ? OS_TIME_FORMAT_TWO_DIGIT_HOURS : 0) |
           (hasAmPm ? OS_TIME_FORMAT_AM_PM : 0);
}

bool OsTimeDescIsValid(const OsTimeDesc* desc) {
    static const uint8_t daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (desc->year < 1601 || desc->year > 30827 || desc->month < 1 || desc->month > 12 ||
        desc->day < 1 || desc->hour > 23 || desc->minute > 59 || desc->second > 59)
        return false;
    uint32_t year = desc->year;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return desc->day <= daysInMonth[desc->month - 1] + (desc->month == 2 && leap ? 1u : 0u);
}

uint64_t OsTimeFromDayMinute(uint32_t packed) {
    const uint64_t day = 864000000000ull, minute = 600000000ull;
    return (packed & 0xFFFF) * day + (packed >> 16) * minute + OS_TIME_FILE_TIME_1900;
}

uint64_t OsTimePerfScale(uint64_t ticks, uint64_t scale, uint64_t frequency) {
    ASSERT(frequency);
    // Whole seconds and the remainder apart: ticks * scale alone overflows after
    // a few weeks of a GHz counter. Same result wherever the product fits.
    return ticks / frequency * scale + ticks % frequency * scale / frequency;
}

uint64_t OsTimePerfToMs(uint64_t ticks) {
    return OsTimePerfScale(ticks, 1000, OsTimeGetPerfFrequency());
}

uint64_t OsTimePerfToMicroseconds(uint64_t ticks) {
    return static_cast<uint32_t>(OsTimePerfScale(ticks, 1000000, OsTimeGetPerfFrequency()));
}

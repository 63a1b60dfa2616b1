// Date, time and duration texts as coded strings of the text service.
#pragma once

#include "Base/Rtl/Time.h"

#include <cstdint>

enum : uint32_t {
    CONST_TIME_UTC = 8,
    CONST_TIME_24_HOUR = 1,
    CONST_TIME_AM_PM = 2,
    CONST_TIME_TWO_DIGIT_HOUR = 4,
};

// Times are file times (UTC), shown in local time unless a flag says otherwise.
const char16_t* ConstTimeFormatLongDate(uint64_t fileTime);
const char16_t* ConstTimeFormatDate(uint64_t fileTime, bool longForm);
const char16_t* ConstTimeEncodeDuration(uint32_t seconds);
const char16_t* ConstTimeFormatElapsedDesc(const TimeElapsedDesc& desc);
const char16_t* ConstTimeFormatSimpleElapsed(uint32_t seconds);
const char16_t* ConstTimeEncodeHoursMinutes(uint32_t seconds);
// Month 1..12 of the second month table.
uint32_t ConstTimeGetMonthName(uint32_t month);
const char16_t* ConstTimeFormatTimeOfDay(uint64_t fileTime, uint32_t flags);
// The same from a broken-down time (the tests' and the formatters' common part).
const char16_t* ConstTimeFormatTimeOfDayAt(uint32_t hour, uint32_t minute, uint32_t flags);

// Windows-only: the clocks and locale facts against the system's own functions.
#include "Base/Os/OsTime.h"
#include "Base/Os/ExeTime.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include <string>

namespace {

// Minute 5 and second 7 keep "13" and "01" out of the rest of the text, so finding either proves
// how the hour was written: hour 1 gives "01:05:07" only when hours are padded, else "1:05:07".
std::wstring FormatTime(WORD hour) {
    SYSTEMTIME st = {};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = hour;
    st.wMinute = 5;
    st.wSecond = 7;
    wchar_t text[80];
    // The count includes the terminator; zero means failure, and the caller then gets an empty
    // string.
    int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, text, 80);
    EXPECT_GT(length, 0);
    return length > 0 ? std::wstring(text) : std::wstring();
}

// The style must describe what the system's formatter writes for the same locale.
TEST(OsTimeWin32, FormatKindMatchesTheLocalesFormatter) {
    uint32_t kind = OsGetTimeFormatKind();
    std::wstring afternoon = FormatTime(13);
    std::wstring morning = FormatTime(1);
    EXPECT_EQ(afternoon.find(L"13") != std::wstring::npos, (kind & OS_TIME_FORMAT_24_HOUR) != 0)
        << kind;
    EXPECT_EQ(morning.find(L"01") != std::wstring::npos,
              (kind & OS_TIME_FORMAT_TWO_DIGIT_HOURS) != 0)
        << kind;
    wchar_t am[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_S1159, am, 16);
    // A locale may have no morning designator, and a 24-hour clock need not show one, so both
    // cases are skipped.
    if (am[0] && !(kind & OS_TIME_FORMAT_24_HOUR)) {
        EXPECT_EQ(morning.find(am) != std::wstring::npos, (kind & OS_TIME_FORMAT_AM_PM) != 0);
    }
}

TEST(OsTimeWin32, LocalDescMatchesTheSystemsZone) {
    uint64_t fileTime = IoTimeGetFileTime();
    FILETIME ft = {static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    SYSTEMTIME utc, local;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &utc));
    // A null zone selects the system's currently active one.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    OsTimeDesc desc;
    OsTimeToLocalDesc(fileTime, &desc);
    EXPECT_EQ(desc.year, local.wYear);
    EXPECT_EQ(desc.month, local.wMonth);
    EXPECT_EQ(desc.day, local.wDay);
    EXPECT_EQ(desc.dayOfWeek, local.wDayOfWeek);
    EXPECT_EQ(desc.hour, local.wHour);
    EXPECT_EQ(desc.minute, local.wMinute);
    EXPECT_EQ(desc.second, local.wSecond);
}

TEST(OsTimeWin32, ClocksRestOnTheSystemTimers) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(OsTimeGetPerfFrequency(), static_cast<uint64_t>(frequency.QuadPart));

    // One odd offset fixed for the process.
    uint32_t offset = IoTimeGetMs() - timeGetTime();
    EXPECT_EQ(offset & 1, 1u);
    Sleep(20);
    uint32_t later = IoTimeGetMs() - timeGetTime();
    // Unsigned arithmetic accepts a drift of -1, 0 or 1, which become 0, 1 and 2 after adding one;
    // a larger step either way exceeds 2.
    EXPECT_LE(later - offset + 1, 2u); // the two readings may straddle a tick

    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t system = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // The units are 100 ns, so the limit is one second. The system clock is read first: a layer
    // clock behind it would wrap to a huge difference and fail.
    EXPECT_LT(IoTimeGetFileTime() - system, 10000000u);
}

} // namespace

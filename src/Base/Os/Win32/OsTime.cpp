// Broken-down times, the locale's time format and the performance counter on Windows.
#include "Base/Os/OsTime.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <windows.h>

namespace {

// Splits the count into two halves: 0x0000000100000002 gives high 1 and low 2. OsTimeFromDesc
// joins them again the same way.
FILETIME IFileTimeFrom(uint64_t fileTime) {
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(fileTime);
    result.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    return result;
}

void IDescFromFileTime(const FILETIME& fileTime, OsTimeDesc* desc) {
    SYSTEMTIME st;
    // The call rejects counts with the top bit set. The record is then zeroed, so month 0 and day
    // 0 mark a failed conversion.
    if (!FileTimeToSystemTime(&fileTime, &st)) {
        LogMsg(LOG_ERROR, "FileTimeToSystemTime() failed %#x", (unsigned)GetLastError());
        *desc = {};
        return;
    }
    desc->year = st.wYear;
    desc->month = st.wMonth;
    desc->day = st.wDay;
    desc->dayOfWeek = st.wDayOfWeek;
    desc->hour = st.wHour;
    desc->minute = st.wMinute;
    desc->second = st.wSecond;
}

} // namespace

void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    IDescFromFileTime(IFileTimeFrom(fileTime), desc);
}

// The shift to local time uses the bias in force now, not the one at the given date, so a January
// time converted in summer gets the summer offset.
void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    FILETIME utc = IFileTimeFrom(fileTime);
    FILETIME local;
    if (!FileTimeToLocalFileTime(&utc, &local)) {
        LogMsg(LOG_ERROR, "FileTimeToLocalFileTime() failed %#x", (unsigned)GetLastError());
        *desc = {};
        return;
    }
    IDescFromFileTime(local, desc);
}

// No time zone is applied: the fields come back as the same clock reading they went in with. 0
// stands for failure.
uint64_t OsTimeFromDesc(const OsTimeDesc* desc) {
    ASSERT(desc);
    // Checked here as well: SYSTEMTIME's 16-bit fields would wrap larger values
    // into valid ones, and some systems roll February 29 of a common year over
    // into March.
    if (!OsTimeDescIsValid(desc))
        return 0;
    // wDayOfWeek stays 0 because SystemTimeToFileTime ignores it, so desc->dayOfWeek has no effect
    // on the result.
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(desc->year);
    st.wMonth = static_cast<WORD>(desc->month);
    st.wDay = static_cast<WORD>(desc->day);
    st.wHour = static_cast<WORD>(desc->hour);
    st.wMinute = static_cast<WORD>(desc->minute);
    st.wSecond = static_cast<WORD>(desc->second);
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&st, &fileTime))
        return 0;
    return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

uint32_t OsGetTimeFormatKind() {
    wchar_t format[80];
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, 80)) {
        LogMsg(LOG_ERROR, "GetLocaleInfoW() failed %#x", (unsigned)GetLastError());
        // An empty text keeps the call below defined, since the buffer holds nothing usable after
        // a failure.
        format[0] = 0;
    }
    // The cast works because wchar_t is 16 bits wide on Windows.
    return OsTimeFormatKindFromText(reinterpret_cast<const char16_t*>(format));
}

uint64_t OsTimeGetPerfCounter() {
    LARGE_INTEGER counter;
    BOOL result = QueryPerformanceCounter(&counter);
    ASSERT(result);
    return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t OsTimeGetPerfFrequency() {
    // Queried once, on the first call: the frequency is fixed while the system runs, and the
    // static's initialization is thread-safe.
    static const uint64_t frequency = [] {
        LARGE_INTEGER value;
        BOOL result = QueryPerformanceFrequency(&value);
        ASSERT(result);
        return static_cast<uint64_t>(value.QuadPart);
    }();
    return frequency;
}

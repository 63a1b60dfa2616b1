// Host build: the clocks and broken-down times from the C library.
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsTime.h"

#include "Base/Rtl/Err.h"

#include <ctime>

namespace {

// The same 1601 to 1970 gap as the constant below, in 100-ns units: 11,644,473,600 s times
// 10,000,000.
constexpr uint64_t HOST_UNIX_EPOCH_FILE_TIME = 116444736000000000ull;
constexpr int64_t HOST_UNIX_EPOCH_SECONDS = 11644473600; // 1601 to 1970

uint64_t IHostMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t IHostGetOffset() {
    // Computed once, on the first call, even with several threads; a changing offset would make
    // the millisecond clock jump.
    static const uint32_t offset =
        ExeTimeMsOffset(static_cast<uint32_t>(IHostMonotonicNs() / 1000000u));
    return offset;
}

struct CHostTimeStartup {
    // Fixes the offset during static start-up. A static constructor that reads the clock earlier
    // gets the same value, because the offset is a function-local static.
    CHostTimeStartup() { IHostGetOffset(); }
} s_hostTimeStartup;

void IHostDescFromTm(const tm& t, OsTimeDesc* desc) {
    // The C library counts years from 1900 and months from 0.
    desc->year = static_cast<uint32_t>(t.tm_year + 1900);
    desc->month = static_cast<uint32_t>(t.tm_mon + 1);
    desc->day = static_cast<uint32_t>(t.tm_mday);
    desc->dayOfWeek = static_cast<uint32_t>(t.tm_wday);
    desc->hour = static_cast<uint32_t>(t.tm_hour);
    desc->minute = static_cast<uint32_t>(t.tm_min);
    desc->second = static_cast<uint32_t>(t.tm_sec);
}

// Windows rejects file times of 2^63 and more; so does the host.
bool IHostTimeFromFileTime(uint64_t fileTime, time_t* out) {
    if (fileTime >> 63)
        return false;
    *out =
        static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000u) - HOST_UNIX_EPOCH_SECONDS);
    return true;
}

} // namespace

uint32_t IoTimeGetMs() {
    // The cast keeps the low 32 bits and the unsigned sum wraps, so intervals must be taken by
    // unsigned subtraction.
    return static_cast<uint32_t>(IHostMonotonicNs() / 1000000u) + IHostGetOffset();
}

uint64_t IoTimeGetFileTime() {
    timespec ts;
    // The real-time clock follows changes to the system time, so it can jump; intervals belong on
    // the monotonic clock.
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u +
           HOST_UNIX_EPOCH_FILE_TIME;
}

void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    time_t t;
    tm parts;
    // The range test comes first because t is set only when it succeeds. Either failure gives an
    // all-zero description.
    if (!IHostTimeFromFileTime(fileTime, &t) || !gmtime_r(&t, &parts)) {
        *desc = {};
        return;
    }
    IHostDescFromTm(parts, desc);
}

void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    time_t t;
    tm parts;
    if (!IHostTimeFromFileTime(fileTime, &t) || !localtime_r(&t, &parts)) {
        *desc = {};
        return;
    }
    IHostDescFromTm(parts, desc);
}

uint64_t OsTimeFromDesc(const OsTimeDesc* desc) {
    ASSERT(desc);
    // timegm would normalise bad fields into another date.
    if (!OsTimeDescIsValid(desc))
        return 0;
    tm parts = {};
    parts.tm_year = static_cast<int>(desc->year) - 1900;
    parts.tm_mon = static_cast<int>(desc->month) - 1;
    parts.tm_mday = static_cast<int>(desc->day);
    parts.tm_hour = static_cast<int>(desc->hour);
    parts.tm_min = static_cast<int>(desc->minute);
    parts.tm_sec = static_cast<int>(desc->second);
    // timegm reads the fields as UTC. Dates before 1970 come out negative, and the added gap moves
    // them to the 1601 scale.
    int64_t seconds = static_cast<int64_t>(timegm(&parts)) + HOST_UNIX_EPOCH_SECONDS;
    // 1970-01-02 gives 86,400 + 11,644,473,600 = 11,644,560,000 s, times 10,000,000. Fractions of
    // a second are not carried, so a round trip through a description loses them.
    return static_cast<uint64_t>(seconds) * 10000000u;
}

uint32_t OsGetTimeFormatKind() {
    // The host has no user locale of ours: a fixed 24-hour format.
    return OsTimeFormatKindFromText(u"HH:mm:ss");
}

uint64_t OsTimeGetPerfCounter() {
    // One tick is a nanosecond; the frequency below must stay at a billion to match.
    return IHostMonotonicNs();
}

uint64_t OsTimeGetPerfFrequency() {
    return 1000000000u;
}

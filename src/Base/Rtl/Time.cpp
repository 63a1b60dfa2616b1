#include "Base/Rtl/Time.h"

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <atomic>

namespace {

enum : uint32_t {
    TIME_MODE_SYSTEM_AT_LOAD = 0,
    TIME_MODE_CONTEXT = 1,
    TIME_MODE_SYSTEM = 2,
};

// Written under the event scheduler's lock, read everywhere without one.
constinit std::atomic<uint32_t> s_clockMode = TIME_MODE_SYSTEM_AT_LOAD;

constexpr uint32_t s_unitSeconds[TIME_NUM_UNITS] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};

// The clock queries read, or null for the system clock.
TimeClock* ITimeGetContextClock() {
    if (s_clockMode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT)
        return nullptr;
    auto* context = static_cast<TimeClock*>(PropGet(PROP_SLOT_CLOCK));
    // Nothing may ask the time inside a context before its start event.
    if (context)
        ASSERT(context->realTime);
    return context;
}

// The current context's own clock, for the event loop's controls.
TimeClock* ITimeGetClockToSet() {
    auto* context = static_cast<TimeClock*>(PropGet(PROP_SLOT_CLOCK));
    ASSERT(context);
    return context;
}

void* ITimeContextCreate() {
    return MemAlloc(sizeof(TimeClock), MEM_FLAG_ZERO);
}

void ITimeContextDestroy(void* value) {
    MemFree(value);
}

// Static start-up: each context gets a clock record. It lives in the file of
// the time queries, so it is linked into every program that reads the time; the
// slot tables are constant-initialised, so initialiser order does not matter.
struct CTimeStartup {
    CTimeStartup() {
        PropRegisterCreateProc(PROP_SLOT_CLOCK, ITimeContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CLOCK, ITimeContextDestroy);
    }
} s_timeStartup;

} // namespace

uint32_t TimeGetMs() {
    if (TimeClock* context = ITimeGetContextClock())
        return context->ms;
    return IoTimeGetMs();
}

uint64_t TimeGetFileTime() {
    if (TimeClock* context = ITimeGetContextClock())
        return context->realTime;
    return IoTimeGetFileTime();
}

uint32_t TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    return static_cast<uint32_t>(TimeGetFileTime() / (60 * TIME_FILE_TIME_PER_SECOND) -
                                 TIME_EPOCH_FILE_TIME / (60 * TIME_FILE_TIME_PER_SECOND));
}

uint32_t TimeGetSystemMs() {
    return IoTimeGetMs();
}

void TimeSetRealTime(uint32_t realTimeLow, uint32_t realTimeHigh, uint32_t ms) {
    uint64_t realTime = (static_cast<uint64_t>(realTimeHigh) << 32) | realTimeLow;
    ASSERT(realTime);
    TimeClock* context = ITimeGetClockToSet();
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->ms = ms;
}

uint32_t TimeAdvance(uint32_t ms) {
    TimeClock* context = ITimeGetClockToSet();
    ASSERT(context->realTime);
    context->realTime += ms * TIME_FILE_TIME_PER_MS;
    context->ms += ms;
    return context->ms;
}

void TimeUseContextClock() {
    s_clockMode.store(TIME_MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeUseSystemClock() {
    s_clockMode.store(TIME_MODE_SYSTEM, std::memory_order_relaxed);
}

uint64_t TimeSecondsToFileTime(uint32_t seconds) {
    return seconds * TIME_FILE_TIME_PER_SECOND + TIME_EPOCH_FILE_TIME;
}

uint32_t TimeFileTimeToSeconds(uint64_t fileTime) {
    return static_cast<uint32_t>((fileTime - TIME_EPOCH_FILE_TIME) / TIME_FILE_TIME_PER_SECOND);
}

void TimeSplitDuration(uint32_t seconds, TimeElapsedDesc* out) {
    ASSERT(out);
    for (uint32_t unit = TIME_UNIT_YEARS; unit >= TIME_UNIT_MINUTES; --unit) {
        if (seconds >= s_unitSeconds[unit]) {
            out->timeUnit = unit;
            out->count = seconds / s_unitSeconds[unit];
            return;
        }
    }
    out->timeUnit = TIME_UNIT_SECONDS;
    out->count = seconds;
}

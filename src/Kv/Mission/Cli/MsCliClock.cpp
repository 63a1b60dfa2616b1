/*
 * Keeps the context's single optional mission clock, driven by server messages, and tells the UI
 * about it by broadcast. A start message replaces any existing clock; later messages adjust, stop
 * or relabel it and do nothing when there is none. The clock's start field has two meanings: the
 * millisecond tick it began at while MS_CLOCK_COUNTING is set, and the elapsed time itself once
 * stopped. Code that changes the flag must therefore change start with it.
 */
#include "Kv/Mission/Cli/MsCliClock.h"

#include "Kv/Mission/Cli/MsCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

namespace {

// The handlers cast the raw message to these structs, so field order and sizes must match what is
// delivered.
struct MsClockStartMsg {
    uint32_t id;
    char16_t text[122];
    uint32_t flags, elapsed, limit;
};
struct MsClockWordMsg {
    uint32_t id;
    uint32_t value;
};
struct MsClockTextMsg {
    uint32_t id;
    char16_t text[122];
    uint32_t flag;
};

// Unsigned subtraction survives the tick counter's wrap: start 0xFFFFFF00 and now 0x100 give 512
// ms.
uint32_t IMsClockElapsed(const MissionCliClock& clock) {
    return clock.flags & MS_CLOCK_COUNTING ? TimeGetMs() - clock.start : clock.start;
}

void IMsClockAnnounce(const MissionCliClock& clock) {
    const MissionCliClockMsg msg = {clock.flags & 1, (clock.flags >> 1) & 1, clock.text};
    FrameBroadcast(UI_MSG_CLOCK_SET, &msg, nullptr);
}

} // namespace

// Sends no broadcast, so callers that need the UI told do it themselves.
void IMsCliClockFree(MissionCliContext* context) {
    if (!context->clock)
        return;
    MemFree(context->clock->text);
    MemFree(context->clock);
    context->clock = nullptr;
}

bool MissionCliClockGetRemaining(uint32_t* ms) {
    const MissionCliClock* clock = IMsCliGet()->clock;
    *ms = 0;
    if (!clock)
        return false;
    const uint32_t elapsed = IMsClockElapsed(*clock);
    // Without a limit the clock counts up. With limit 60000, 45000 elapsed gives 15000, and past
    // the limit the result stays 0.
    if (!clock->limit)
        *ms = elapsed;
    else if (elapsed < clock->limit)
        *ms = clock->limit - elapsed;
    return true;
}

uint32_t IMsCliOnClockStart(const void* msg, void*) {
    const auto& m = *static_cast<const MsClockStartMsg*>(msg);
    MissionCliContext* context = IMsCliGet();
    if (context->clock) {
        FrameBroadcast(UI_MSG_CLOCK_CLEAR, nullptr, nullptr);
        IMsCliClockFree(context);
    }
    // Start is set back by the time already elapsed, so a clock joined midway shows the right
    // value.
    auto* clock = static_cast<MissionCliClock*>(MemAlloc(sizeof(MissionCliClock)));
    *clock = {m.limit, TimeGetMs() - m.elapsed, m.flags | MS_CLOCK_COUNTING, StrDup(m.text)};
    context->clock = clock;
    IMsClockAnnounce(*clock);
    return 1;
}

uint32_t IMsCliOnClockRemove(const void*, void*) {
    MissionCliContext* context = IMsCliGet();
    if (context->clock) {
        IMsCliClockFree(context);
        FrameBroadcast(UI_MSG_CLOCK_CLEAR, nullptr, nullptr);
    }
    return 1;
}

uint32_t IMsCliOnClockValue(const void* msg, void*) {
    const uint32_t value = static_cast<const MsClockWordMsg*>(msg)->value;
    MissionCliClock* clock = IMsCliGet()->clock;
    if (!clock)
        return 1;
    if (clock->flags & MS_CLOCK_COUNTING) {
        // Later on the wrapping millisecond clock: the difference read as signed.
        const uint32_t start = TimeGetMs() - value;
        // A running clock is only ever corrected to less elapsed time. At tick 10000 a value of
        // 3000 gives start 7000: against 6500 it is taken, against 7200 ignored.
        if (int32_t(start - clock->start) <= 0)
            return 1;
        clock->start = start;
    } else {
        if (value == clock->start)
            return 1;
        clock->start = value;
    }
    IMsClockAnnounce(*clock);
    return 1;
}

uint32_t IMsCliOnClockStop(const void* msg, void*) {
    if (MissionCliClock* clock = IMsCliGet()->clock) {
        // From here start holds the frozen elapsed time; no broadcast follows.
        clock->flags &= ~MS_CLOCK_COUNTING;
        clock->start = static_cast<const MsClockWordMsg*>(msg)->value;
    }
    return 1;
}

uint32_t IMsCliOnClockText(const void* msg, void*) {
    const auto& m = *static_cast<const MsClockTextMsg*>(msg);
    MissionCliClock* clock = IMsCliGet()->clock;
    if (!clock)
        return 1;
    // Only bit 0 follows the message; the counting state is kept.
    clock->flags = m.flag ? clock->flags | 1 : clock->flags & ~1u;
    MemFree(clock->text);
    clock->text = StrDup(m.text);
    IMsClockAnnounce(*clock);
    return 1;
}

// The mission clock: one server-driven timer that counts up, or down from a limit, with a
// text. The UI reads it through MissionCliClockGetRemaining.
#pragma once

#include <cstdint>

enum : uint32_t {
    UI_MSG_CLOCK_CLEAR = 0x10000091, // no payload
    UI_MSG_CLOCK_SET = 0x10000092,   // MissionCliClockMsg
};

// Flag bits 0 and 1 come from the server; bit 2: counting.
constexpr uint32_t MS_CLOCK_COUNTING = 4;

struct MissionCliClock {
    uint32_t limit; // 0: counts up
    uint32_t start; // counting: the time at which elapsed time was 0; stopped: the elapsed time
    uint32_t flags;
    char16_t* text; // owned
};

struct MissionCliClockMsg {
    uint32_t flag0;
    uint32_t flag1;
    const char16_t* text;
};

// False and 0 without a clock; else the elapsed time (counting up) or the time left.
bool MissionCliClockGetRemaining(uint32_t* ms);

// The rows' procedures of the clock messages 0x17D-0x181.
uint32_t IMsCliOnClockRemove(const void* msg, void* param);
uint32_t IMsCliOnClockValue(const void* msg, void* param);
uint32_t IMsCliOnClockStart(const void* msg, void* param);
uint32_t IMsCliOnClockStop(const void* msg, void* param);
uint32_t IMsCliOnClockText(const void* msg, void* param);

struct MissionCliContext;
// Frees the clock without telling the UI (the mission reset, the context's end).
void IMsCliClockFree(MissionCliContext* context);

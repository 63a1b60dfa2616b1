// Traffic counters of all message connections: running byte totals in slots of
// 512 ms, and the recent rate for the UI. Any thread.
#pragma once

#include <cstdint>

enum : uint32_t {
    MSG_PERF_RECV = 0,
    MSG_PERF_SEND = 1,
    MSG_PERF_COUNTERS = 2,
};

constexpr uint32_t MSG_PERF_SLOT_MS = 512;
constexpr uint32_t MSG_PERF_SLOTS = 8;
// The rate looks back this far at most.
constexpr uint32_t MSG_PERF_WINDOW_MS = 4096;

void MsgPerfAdd(uint32_t counter, uint32_t bytes);
// Bytes per second over the last few slots.
uint32_t MsgPerfGetRate(uint32_t counter);

// The same at a given time, and a reset to the state at start-up: for the tests.
void IMsgPerfAddAt(uint32_t counter, uint32_t bytes, uint32_t nowMs);
uint32_t IMsgPerfGetRateAt(uint32_t counter, uint32_t nowMs);
void IMsgPerfReset();
// The running byte total of the counter's current slot.
uint32_t IMsgPerfGetTotal(uint32_t counter);

// Hardware self-test: a time-sliced floating-point and memory workload whose results
// must match a table computed on a sound machine.
#pragma once

#include <cstdint>

constexpr uint32_t STRESS_SLICES = 8;
constexpr uint32_t STRESS_SLICE_DOUBLES = 65536;
constexpr uint32_t STRESS_PASSES = 1024;
constexpr uint32_t STRESS_ITERATIONS = 1024;
constexpr uint32_t STRESS_ADDEND = 0x9E3779B9;
// The seed after each pass, from tools/gen/stress_table.py.
extern const uint32_t g_stressExpected[STRESS_PASSES];

// Runs about `budgetMs` of work; 1 while the machine passes, 0 once a check failed.
uint32_t OsStressTest(uint32_t budgetMs);
// Caption of the failure box (at most 256 characters); "The application" at load.
void OsStressTestSetCaption(const char* text);
// Shows the failure box, then ends the process with exit code 1.
[[noreturn]] void OsStressTestFail();

// One pass over one slice: the computation itself (the test and its table generator
// must agree on it). Returns the new seed.
uint32_t OsStressCompute(double* slice, uint32_t seed);

// Test seams (never armed by the product).
// Replaces the message box: receives the text and the caption.
void OsStressTestSetBoxProc(void (*proc)(const char* text, const char* caption));
// Spoils the current slice, as a faulty memory chip would.
void OsStressTestCorrupt();
// Passes completed since the last refill (0..1024), for tests.
uint32_t OsStressTestGetPass();

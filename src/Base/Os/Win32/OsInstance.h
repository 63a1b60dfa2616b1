// Single-instance check: one running program per window title, kept by a named
// mutex that the first instance owns for its whole life.
#pragma once

#include <cstdint>

// False: this process is the single instance and owns the mutex
// "HM-Mutex-Window-" + title (the title cut at 239 characters). True: it is not;
// with *failed clear the other instance's window was brought to the front, with
// *failed set the check could not decide (no access to the mutex, or no window
// and no abandoned mutex within the time limit).
bool OsSingleInstanceCheck(const char* title, bool* failed);

// Test seam: the wait of one round and the overall limit (250 ms and 60 s).
// The product never calls it.
void OsSingleInstanceSetTiming(uint32_t roundMs, uint32_t limitMs);

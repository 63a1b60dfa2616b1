// The event loop's Windows side.
#pragma once

#include <windows.h>

// The scheduler's exception filter around a turn: steps over stray breakpoints;
// otherwise adds the "Game Context" crash section of the calling thread's
// interactive context and gives the crash report's verdict.
LONG EventAddCrashText(EXCEPTION_POINTERS* pointers);

// The graphics core's start-up work, run once by the program's start-up before the
// first graphics call. Kept as an explicit list: static initialisers in a static
// library are dropped by the linker when nothing else references their object file,
// and their order across files is unordered.
#pragma once

#include <cstdint>

void GrStartup();

// Sizes the Direct3D 9 back end reads: the next power of two above 48 and above 160.
extern uint32_t g_grDdiSmallPow2;
extern uint32_t g_grDdiLargePow2;

// The program's one pseudo-random sequence for the procedural effects: the classic
// C-library generator (0 to 32767), the same numbers on every build, so effects
// look alike everywhere and tests can replay them.
#pragma once

#include <cstdint>

constexpr uint32_t GR_RAND_MAX = 0x7FFF;

// state = state x 214013 + 2531011; the result is bits 16 to 30 of the new state.
uint32_t GrRand();
// Restarts the sequence (the program starts as if seeded with 1).
void GrRandSeed(uint32_t seed);

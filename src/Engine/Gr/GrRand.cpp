#include "Engine/Gr/GrRand.h"

namespace {

// Game thread only, like every effect that draws from it.
uint32_t s_grRandState = 1;

} // namespace

uint32_t GrRand() {
    s_grRandState = s_grRandState * 214013u + 2531011u;
    return (s_grRandState >> 16) & GR_RAND_MAX;
}

void GrRandSeed(uint32_t seed) {
    s_grRandState = seed;
}

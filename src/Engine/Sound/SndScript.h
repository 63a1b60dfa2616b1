// Sound scripts: their random generator and the queue of waiting scripts.
#pragma once

#include <cstdint>

void SndScriptSeedRandom(uint32_t seed);
uint32_t SndScriptGetSeed();
void SndScriptQueueStep();
uint32_t SndScriptGetWaitingCount();

// The sound file cache: one entry per file and flag set, shared decoded buffers, and
// the byte budget. Game thread only.
#pragma once

#include "Engine/Sound/Snd.h"

#include <cstdint>

class CSoundHandle;

void SndCacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags,
                     const SndInfo* info);
void SndCacheStepPending();
void SndCacheTrim();
void SndCacheUpdateVolumes(uint32_t type);
void SndCacheClear();
void SndCacheDropSounds();
// From the machine's physical memory: below 272 MB 16 MiB, below 400 MB 32 MiB,
// else 64 MiB.
void SndCacheSetBudget();
uint32_t SndCacheGetBudget();
uint32_t SndCacheBudgetForMemory(uint32_t memoryMb);

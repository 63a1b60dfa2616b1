// The sound file cache. Entries, file loads and decoded buffers come with their own
// module; until then a play request gets its handle and no sound, and only the byte
// budget is kept.
#include "Engine/Sound/SndCache.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Sound/SndSound.h"

namespace {

constexpr uint32_t SND_CACHE_MIB = 1024 * 1024;
uint32_t s_cacheBudget = 16 * SND_CACHE_MIB;

} // namespace

uint32_t SndCacheBudgetForMemory(uint32_t memoryMb) {
    if (memoryMb < 272)
        return 16 * SND_CACHE_MIB;
    if (memoryMb < 400)
        return 32 * SND_CACHE_MIB;
    return 64 * SND_CACHE_MIB;
}

void SndCacheSetBudget() {
    MemStatus status = {};
    MemGetStatus(&status);
    s_cacheBudget = SndCacheBudgetForMemory(status.totalPhys);
}

uint32_t SndCacheGetBudget() {
    return s_cacheBudget;
}

void SndCacheRequest(const char16_t*, CSoundHandle*, uint32_t, const SndInfo*) {}

void SndCacheStepPending() {}

void SndCacheTrim() {}

// Until the entries exist, the sounds are reached through their own lists.
void SndCacheUpdateVolumes(uint32_t type) {
    SndSoundUpdateTypeVolumes(type);
}

void SndCacheClear() {}

void SndCacheDropSounds() {}

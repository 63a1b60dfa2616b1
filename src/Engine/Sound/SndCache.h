// The sound file cache: one entry per file and flag set, whose decoded device buffer
// every sound of that file plays a duplicate of (or a stream for large files, or
// sound-script code). Files are read asynchronously and decoded on the decode thread;
// entries without sounds are dropped oldest first while the cache is over its byte
// budget. Game thread only.
#pragma once

#include "Engine/Sound/Snd.h"

#include <cstdint>

class CSoundHandle;
typedef HandleRec* HFile;

// Serves one play request of the facade: finds or opens the file and makes the sound.
void SndCacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags,
                     const SndInfo* info);
// One load step for every entry whose sounds wait for data.
void SndCacheStepPending();
// Drops entries without sounds, oldest first, while over the budget.
void SndCacheTrim();
void SndCacheUpdateVolumes(uint32_t type);
// Destroys every entry.
void SndCacheClear();
// Destroys every entry that holds no script code (decoded buffers belong to the
// device of the run).
void SndCacheDropSounds();
// From the machine's physical memory: below 272 MB 16 MiB, below 400 MB 32 MiB,
// else 64 MiB.
void SndCacheSetBudget();
uint32_t SndCacheGetBudget();
uint32_t SndCacheBudgetForMemory(uint32_t memoryMb);

// The file operations the cache and the decode tasks use: the Base file layer on
// Windows; the host build has none (every open fails).
struct SndFileOps {
    // Opens for reading (the whole content is read asynchronously); null on failure.
    HFile (*open)(const char16_t* path, uint32_t* error);
    bool (*isReady)(HFile file);
    const void* (*lock)(HFile file, uint32_t* bytes);
    void (*unlock)(HFile file, const void* data);
};
const SndFileOps* SndGetFileOps();

// For tests.
void SndTestSetFileOps(const SndFileOps* ops); // null restores the default
void SndCacheTestSetBudget(uint32_t bytes);
uint32_t SndCacheGetBytes();
uint32_t SndCacheGetEntryCount();
uint32_t SndCacheGetPendingCount();
uint32_t SndCacheGetLruCount();
// The entry of a name and flag set: whether it exists, is valid, has a buffer, streams.
struct SndCacheEntryInfo {
    bool exists;
    bool valid;
    bool buffer;
    bool streaming;
    uint32_t sounds;
    uint32_t cacheBytes;
};
SndCacheEntryInfo SndCacheTestGetEntry(const char16_t* name, uint32_t flags);

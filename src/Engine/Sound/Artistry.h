// The binding of the optional adaptive-music library, found through the registry and
// loaded with the decode thread. Every call with a handle other than the current
// start's does nothing and answers 0 or false. No lock: start and volume come from the
// game thread, format, data and stop from the decode thread or the music tracks.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// The library's file, in the folder of the registry value.
#define SND_ARTISTRY_DLL u"ds_Quorvast.dll"
constexpr uint32_t SND_ARTISTRY_PATH_CHARS = 512;

enum : uint32_t {
    SND_ARTISTRY_NONE = 0,    // no library installed
    SND_ARTISTRY_BROKEN = 1,  // installed but not usable
    SND_ARTISTRY_IDLE = 2,    // loaded
    SND_ARTISTRY_PLAYING = 3, // a start is current
};

// The library's entry points, in the order they are resolved (C calling convention).
struct SndArtistryProcs {
    int32_t (*initialize)();
    void (*destroy)();
    void (*setLogging)(int32_t level);
    int32_t (*start)(const uint32_t* state);
    void (*stop)();
    int32_t (*getFormat)(SndWaveFormat* format);
    uint32_t (*getData)(void* buffer, uint32_t bytes);
    int32_t (*getVolume)(uint32_t handle);
};
constexpr uint32_t SND_ARTISTRY_PROCS = 8;
extern const char* const SND_ARTISTRY_EXPORTS[SND_ARTISTRY_PROCS];

uint32_t SndArtistryGetState();
// With the decode thread's start: true when the library is ready.
bool SndArtistryLoad();
// With the decode thread's stop: the library is destroyed and freed.
void SndArtistryUnload();
// Offers the music state record (six words); the new instance handle, or 0.
uint32_t SndArtistryStart(const uint32_t* state);
void SndArtistryStop(uint32_t handle);
bool SndArtistryGetFormat(uint32_t handle, SndWaveFormat* format);
// Fills the buffer as far as the library gives data now; the bytes written.
uint32_t SndArtistryGetData(uint32_t handle, void* buffer, uint32_t bytes);
int32_t SndArtistryGetVolume(uint32_t handle);

// For tests: entry points given directly in place of the registry and the library
// (some may be null, as for a library that lacks them); null restores the library.
void SndArtistryTestSetProcs(const SndArtistryProcs* procs);

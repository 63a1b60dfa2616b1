// The optional adaptive-music library.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// 0 no library, 1 not usable, 2 loaded, 3 playing.
uint32_t SndArtistryGetState();
// With the decode thread's start: true when the library is ready.
bool SndArtistryLoad();
// With the decode thread's stop.
void SndArtistryUnload();
// For the instance of a start (its handle): the music's format, and as much PCM as the
// library has now (0: none).
bool SndArtistryGetFormat(uint32_t handle, SndWaveFormat* format);
uint32_t SndArtistryGetData(uint32_t handle, void* buffer, uint32_t bytes);

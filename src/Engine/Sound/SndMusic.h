// Music tracks.
#pragma once

#include <cstdint>

void SndMusicUpdate();
// Only type 3 has an effect.
void SndMusicUpdateVolume(uint32_t type);
void SndStopMusic();
void SndMusicDestroyAll();
// The music mode or map key changed.
void SndMusicOnKey(uint32_t key, uint32_t value);

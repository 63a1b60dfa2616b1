// Music tracks. They come with their own module; until then no track ever plays.
#include "Engine/Sound/SndMusic.h"

void SndMusicUpdate() {}

void SndMusicUpdateVolume(uint32_t) {}

void SndStopMusic() {}

void SndMusicDestroyAll() {}

void SndMusicOnKey(uint32_t, uint32_t) {}

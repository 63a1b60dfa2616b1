// The optional adaptive-music library.
#pragma once

#include <cstdint>

// 0 no library, 1 not usable, 2 loaded, 3 playing.
uint32_t SndArtistryGetState();

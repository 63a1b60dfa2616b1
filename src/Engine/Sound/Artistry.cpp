// The adaptive-music library's binding. It comes with its own module; until then there
// is no library: it never loads and no instance gives music.
#include "Engine/Sound/Artistry.h"

uint32_t SndArtistryGetState() {
    return 0;
}

bool SndArtistryLoad() {
    return false;
}

void SndArtistryUnload() {}

bool SndArtistryGetFormat(uint32_t, SndWaveFormat*) {
    return false;
}

uint32_t SndArtistryGetData(uint32_t, void*, uint32_t) {
    return 0;
}

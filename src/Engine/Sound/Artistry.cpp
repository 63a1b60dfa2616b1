// The adaptive-music library's binding. It comes with its own module; until then there
// is no library.
#include "Engine/Sound/Artistry.h"

uint32_t SndArtistryGetState() {
    return 0;
}

#include "Engine/Sound/SndOs.h"

// The host build has no system description to fill.
void SndOsSetInfo(const char*, const char*, uint32_t, uint32_t, uint32_t) {}

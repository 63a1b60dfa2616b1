#include "Engine/Sound/SndOs.h"

#include "Base/Os/Win32/OsSys.h"

void SndOsSetInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                  uint32_t eaxLevel) {
    OsSetSoundInfo(name, vendor, channels2d, channels3d, eaxLevel);
}

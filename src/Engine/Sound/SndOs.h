// The sound device's facts for the machine's system description (Windows only; the
// host build keeps nothing).
#pragma once

#include <cstdint>

void SndOsSetInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                  uint32_t eaxLevel);

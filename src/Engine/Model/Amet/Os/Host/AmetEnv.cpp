/*
 * Copies the ArtRoot environment variable into 16-bit units, leaving the result empty when it is
 * unset or too long.
 */
#include "Engine/Model/Amet/Amet.h"

#include <cstdlib>

void IMdlAmetGetEnvArtRoot(char16_t* root, uint32_t chars) {
    root[0] = 0;
    const char* value = std::getenv("ArtRoot");
    if (!value)
        return;
    uint32_t i = 0;
    for (; value[i] && i + 1 < chars; ++i)
        root[i] = char16_t(static_cast<unsigned char>(value[i]));
    root[value[i] ? 0 : i] = 0;
}

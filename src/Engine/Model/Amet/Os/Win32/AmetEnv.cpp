#include "Engine/Model/Amet/Amet.h"

#include <windows.h>

void IMdlAmetGetEnvArtRoot(char16_t* root, uint32_t chars) {
    root[0] = 0;
    DWORD length = GetEnvironmentVariableW(L"ArtRoot", reinterpret_cast<wchar_t*>(root), chars);
    // Not set, or longer than the room: the default applies.
    if (!length || length >= chars)
        root[0] = 0;
}

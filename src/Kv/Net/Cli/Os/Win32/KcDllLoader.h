// Outside libraries kept as files of the data archive: written beside the program
// (or under a temporary name when the program's folder is closed to us) and loaded
// from there by full path, only when their Authenticode signature names the
// publisher.
#pragma once

#include <windows.h>

#include <cstdint>

// Archive file ids of the libraries.
constexpr uint32_t KC_DLL_ID_LOGIN_CLIENT = 376457;
constexpr uint32_t KC_DLL_ID_STEAM = 381477;
constexpr uint32_t KC_DLL_ID_EGL = 381654;
constexpr uint32_t KC_DLL_ID_GLES = 381655;

// Fetches the archive file into a library file; its path goes to `path`. False when
// the library is not available; *failed is set only when the program's folder
// needs administrator rights the process lacks (start-up then stops).
bool KcDllLoad(uint32_t fileId, const char16_t* name, char16_t* path, uint32_t chars, bool* failed);

// The OpenGL ES pair, both or neither.
bool KcGlesLoad(bool* failed);
void KcGlesUnload();
bool KcGlesIsLoaded();

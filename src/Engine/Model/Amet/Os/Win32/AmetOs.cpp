/*
 * Supplies the Windows side of two services: the art root taken from the environment, left empty
 * when unset or too long, and a whole file appended to a byte array.
 */
#include "Engine/Model/Amet/Amet.h"

#include "Base/Rtl/File.h"

#include <windows.h>

void IMdlAmetGetEnvArtRoot(char16_t* root, uint32_t chars) {
    root[0] = 0;
    DWORD length = GetEnvironmentVariableW(L"ArtRoot", reinterpret_cast<wchar_t*>(root), chars);
    // Not set, or longer than the room: the default applies.
    if (!length || length >= chars)
        root[0] = 0;
}

bool IMdlAmetReadFile(const char16_t* path, TArray<uint8_t>* bytes) {
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARE_READ, nullptr);
    if (!file)
        return false;
    uint32_t size = 0;
    const void* content = FileLockData(file, &size);
    if (content && size)
        bytes->Add(static_cast<const uint8_t*>(content), size);
    // The locked data is released before the handle it came from is closed.
    if (content)
        FileUnlockData(file, content);
    HandleClose(file);
    return true;
}

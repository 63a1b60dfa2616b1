/*
 * Supplies the art-root lookup and the file read through the C library. The read narrows the path,
 * refuses units above 0x7F and appends the content in blocks of up to 4096 bytes.
 */
#include "Engine/Model/Amet/Amet.h"

#include <cstdio>
#include <cstdlib>

void IMdlAmetGetEnvArtRoot(char16_t* root, uint32_t chars) {
    root[0] = 0;
    const char* value = std::getenv("ArtRoot");
    if (!value)
        return;
    uint32_t i = 0;
    for (; value[i] && i + 1 < chars; ++i)
        root[i] = char16_t(static_cast<unsigned char>(value[i]));
    // A value that does not fit gives an empty root, not a cut path: with chars 4, "abc" fits and
    // "abcd" does not.
    root[value[i] ? 0 : i] = 0;
}

// Without the file layer: ordinary files only, read whole with the C library.
bool IMdlAmetReadFile(const char16_t* path, TArray<uint8_t>* bytes) {
    char narrow[1024];
    uint32_t i = 0;
    for (; path[i] && i + 1 < sizeof(narrow); ++i) {
        if (path[i] > 0x7F)
            return false;
        narrow[i] = char(path[i] == u'\\' ? u'/' : path[i]);
    }
    narrow[i] = 0;
    std::FILE* file = std::fopen(narrow, "rb");
    if (!file)
        return false;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes->Add(buffer, uint32_t(got));
    std::fclose(file);
    return true;
}

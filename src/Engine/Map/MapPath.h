// The dependency list: the names of the files a map chunk's data refers to, kept as
// the chunk's "Dependencies" chunk beside it. In memory the names are one 16-bit text
// of zero-terminated names closed by an empty name.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Services/Riff.h"

#include <cstdint>

constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr uint32_t MAP_PATH_VERSION = 1;
constexpr uint32_t MAP_PATH_MAX_NAME = 259;

// Appends each name with its zero (not the closing one). False, logged, and the text
// back at its length on entry, on a bad header or name; a last name without its zero
// is dropped.
bool MapPathRead(uint32_t bytes, const void* data, TArray<char16_t>* names);
// The list of a map file's chunk (its "Dependencies" chunk id) into `names`, closed by
// an empty name. MAP_PATH_CHUNK_NONE when the file has none; MAP_PATH_CHUNK_CORRUPT, logged,
// when it does not read.
enum MapPathChunkResult : uint32_t {
    MAP_PATH_CHUNK_NONE = 0,
    MAP_PATH_CHUNK_READ = 1,
    MAP_PATH_CHUNK_CORRUPT = 2,
};
MapPathChunkResult MapPathReadChunk(HRiff riff, uint32_t depsId, TArray<char16_t>* names);
// Appends the list for names closed by an empty name; every name must be valid.
void MapPathWrite(const char16_t* names, TArray<uint8_t>* out);

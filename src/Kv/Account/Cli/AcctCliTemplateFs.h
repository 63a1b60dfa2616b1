// The template store's hold on the file system: the user-data folder, the listing of
// a type's folder tree and whole-file reads, writes and deletes by path. Windows
// only; the host build has no file layer, so there every call fails.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

enum : uint32_t {
    ACCOUNT_FS_READ_OK = 0,
    ACCOUNT_FS_READ_FAILED = 1,
    ACCOUNT_FS_READ_TOO_LARGE = 2,
};

// False (and an empty text) where there is none.
bool IAccountCliFsGetUserDataDir(char16_t* dest, uint32_t chars);
// Appends the full path of every folder (dirs) or every ".txt" file under `folder`,
// at any depth; MemFree each.
void IAccountCliFsFind(const char16_t* folder, bool dirs, TArray<char16_t*>* found);
// The whole file, unless it is longer than maxBytes.
uint32_t IAccountCliFsRead(const char16_t* path, uint32_t maxBytes, TArray<uint8_t>* bytes);
// Creates the file's folder and its parents, then replaces the file's content; fails
// when the file exists and overwriting is not allowed.
bool IAccountCliFsWrite(const char16_t* path, const void* data, uint32_t bytes, bool overwrite);
bool IAccountCliFsDelete(const char16_t* path);

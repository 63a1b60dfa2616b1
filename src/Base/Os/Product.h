// Product identity and the user-data folder.
#pragma once

#include <cstdint>

const char16_t* ProductGetCode();      // "kv1": file and portal names
uint32_t ProductGetId();               // 1: part of the archive header magic
const char16_t* ProductGetShortName(); // "Kv": log file name, install paths
const char16_t* ProductGetName();      // "Quorvast": install folder, shortcuts

// Copies the user-data folder (bounded, terminated). When none was set yet, the
// program's folder (with a trailing separator) becomes it and is created.
void OsGetUserDataDir(uint32_t chars, char16_t* dest);
// The first folder set wins (and is created); later calls do nothing.
void OsSetUserDataDir(const char16_t* path);

// Typed access to registry keys and values. Absence is reported as a null key,
// false or an empty text; only null arguments are assertions.
#pragma once

#include <windows.h>

#include <cstdint>

// Null on failure.
HKEY RegKeyCreate(HKEY root, const char16_t* keyName, REGSAM access);
// Null when absent.
HKEY RegKeyOpen(HKEY root, const char16_t* keyName, REGSAM access);
void RegKeyClose(HKEY key);
// Deletes a key that has no subkeys; nothing for a null root.
void RegKeyDelete(HKEY root, const char16_t* keyName);
void RegValueDelete(HKEY key, const char16_t* valueName);

// Reads at most chars - 1 characters of a REG_SZ value; any other type, a missing
// value or a null key gives an empty text.
void RegGetString(HKEY key, const char16_t* valueName, uint32_t chars, char16_t* dest);
// True only for a REG_DWORD value; otherwise *result is 0.
bool RegGetDword(HKEY key, const char16_t* valueName, uint32_t* result);
void RegSetString(HKEY key, const char16_t* valueName, const char16_t* text);
void RegSetDword(HKEY key, const char16_t* valueName, uint32_t number);
// The value under "Software\<programName>" of HKEY_LOCAL_MACHINE, else of
// HKEY_CURRENT_USER (the first key that exists); empty when neither exists.
void RegGetProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                         uint32_t chars);

// Test seam (never armed by the product): RegKeyCreate under HKEY_LOCAL_MACHINE
// fails as for an account without administrator rights, which Wine does not refuse.
void RegTestSetMachineWritesFail(bool fail);

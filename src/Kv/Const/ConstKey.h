// Key and command codes: names and descriptions as coded strings, and the default key
// bindings (entry k is the code that key k produces by default: a command code, or a
// key code below 117).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_KEYS = 117;
constexpr uint32_t CONST_KEY_FIRST = 128; // first command code
constexpr uint32_t CONST_KEY_TERM = 298;  // past the last command code

struct ConstKeyInfo {
    uint32_t name;
    uint32_t description;
};

const uint32_t* ConstKeyGetDefaultBindings();
// A key's printable character or name, or a command's name, numbered where the command
// is one of a numbered group.
const char16_t* ConstKeyGetName(uint32_t code);
// A command's description (codes CONST_KEY_FIRST..CONST_KEY_TERM - 1).
const char16_t* ConstKeyGetDescription(uint32_t code);
// The character the platform gives a key; tests set their own (null restores it).
using ConstKeyCharProc = char16_t (*)(uint32_t key);
void ConstKeySetCharProcForTest(ConstKeyCharProc proc);

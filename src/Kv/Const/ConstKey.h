// The default key bindings: entry k is the code that key k produces by default (a
// command code, or a key code below 117).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_KEYS = 117;

const uint32_t* ConstKeyGetDefaultBindings();

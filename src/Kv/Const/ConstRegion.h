// Country and state codes with their name texts; null past the end.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_COUNTRIES = 196;
constexpr uint32_t CONST_STATES = 61;

const char* ConstCountryGetCode(uint32_t index);
// 0 past the end.
uint32_t ConstCountryGetName(uint32_t index);
const char* ConstStateGetCode(uint32_t index);
uint32_t ConstStateGetName(uint32_t index);

// The attribute table and its enumeration by profession.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_ATTRIBS = 51; // also "no attribute"
constexpr uint32_t CHAR_ATTRIB_FLAG_PRIMARY = 1;

uint32_t ConstAttribGetProfession(uint32_t attrib);
uint32_t ConstAttribGetName(uint32_t attrib);
uint32_t ConstAttribGetDescription(uint32_t attrib);
uint32_t ConstAttribGetFlags(uint32_t attrib);
// Builds the profession index; start-up calls it once, the enumeration on first use.
void ConstAttribInitIndex();
// The next attribute of the profession, or CHAR_ATTRIBS at the end; a cursor of 0 starts.
uint32_t ConstAttribEnumByProfession(uint32_t profession, uint32_t* cursor);

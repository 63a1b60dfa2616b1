// Character creation's appearance choices: how many a field offers for a race (the
// chapter index), sex and profession, and how a choice's position turns into the value
// the appearance word stores and back. Faces are numbered across the chapters, the other
// fields through the constant choice tables. Pure functions over the constant tables and
// the composite data; game thread only.
#pragma once

#include <cstdint>

// Choices of a field; 0 for fields without choices and for races or professions outside
// the tables.
uint32_t CrAppearanceGetChoiceCount(uint32_t property, uint32_t race, uint32_t sex,
                                    uint32_t profession);
uint32_t CrAppearanceIndexToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex,
                                  uint32_t profession);
// The inverse; a value no choice has comes back unchanged.
uint32_t CrAppearanceValueToIndex(uint32_t property, uint32_t value, uint32_t race, uint32_t sex,
                                  uint32_t profession);

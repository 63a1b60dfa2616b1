// Hair and skin colour records per sex, their groups by race and profession, and the flags
// that mark the colours a random appearance may pick.
#pragma once

#include "Kv/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t CONST_COLOR_HAIR_RECORDS = 243;
constexpr uint32_t CONST_COLOR_SKIN_RECORDS = 161;
constexpr uint32_t CONST_COLOR_RACES = 4;
constexpr uint32_t CONST_COLOR_FLAG_RANDOM = 1;

// The first record of the group; `count` takes the group's size (0: none).
const ConstItemColorRecord* ConstColorHairGetColors(uint32_t race, uint32_t sex,
                                                    uint32_t profession, uint32_t* count);
const ConstItemColorRecord* ConstColorSkinGetColors(uint32_t race, uint32_t sex,
                                                    uint32_t profession, uint32_t* count);
// The record index of a group's first record.
uint32_t ConstColorHairGetFirst(uint32_t race, uint32_t profession);
uint32_t ConstColorSkinGetFirst(uint32_t race, uint32_t profession);
const uint32_t* ConstColorHairGetFlags(uint32_t index);
const uint32_t* ConstColorSkinGetFlags(uint32_t index);

// Costume sets: body sets 1..23 of four item values per profession (the fourth is the
// key a body costume is found by) and hat sets 1..59 of one value per profession, each
// set with its aura index (44: none).
#pragma once

#include <cstdint>

constexpr uint32_t COSTUME_BODY_COUNT = 23;
constexpr uint32_t COSTUME_HAT_COUNT = 59;
// Professions 0..9 have values; the tenth profession has none.
constexpr uint32_t CONST_COSTUME_PROFESSIONS = 10;

// Assert "set - 1 < COSTUME_BODY_COUNT" / "set - 1 < COSTUME_HAT_COUNT".
uint32_t ConstCostumeBodyGetAura(uint32_t set);
uint32_t ConstCostumeHatGetAura(uint32_t set);
// Assert the set, "slot < 4" and "profession < CHAR_PROFESSIONS"; 0 for the profession
// without values.
uint32_t ConstCostumeBodyGetValue(uint32_t set, uint32_t slot, uint32_t profession);
uint32_t ConstCostumeHatGetValue(uint32_t set, uint32_t profession);
// The first set, from 1, whose value (a body's fourth) for the profession is the key;
// 0 when none, for key 0 and for a profession without values.
uint32_t ConstCostumeBodyFind(uint32_t key, uint32_t profession);
uint32_t ConstCostumeHatFind(uint32_t key, uint32_t profession);

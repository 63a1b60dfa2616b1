// Sealed decks: a seeded, reproducible choice of skills per profession.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// One past profession 10, the highest with a deck.
constexpr uint32_t CONST_SEALED_DECK_ALL = 11; // every profession
// Ten professions with two pools each, main and elite, and a separate sub-seed for each pool.
constexpr uint32_t CONST_SEALED_DECK_SEEDS = 20;

// Appends to out without clearing it; with noElite the deck is shorter, as no normal skills
// replace the elite ones.
void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool noElite);
bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
void ConstSealedDeckPickPool(TArray<uint32_t>* out, const uint32_t* pool, uint32_t poolSize,
                             const uint32_t* oneOf1, uint32_t oneOf1Size, const uint32_t* oneOf2,
                             uint32_t oneOf2Size, uint32_t seed, uint32_t draws);
// Needs the same arguments as the ConstSealedDeckPickPool call it is asked about, or it follows a
// different draw.
bool ConstSealedDeckPoolHas(uint32_t skill, const uint32_t* pool, uint32_t poolSize,
                            const uint32_t* oneOf1, uint32_t oneOf1Size, const uint32_t* oneOf2,
                            uint32_t oneOf2Size, uint32_t seed, uint32_t draws);
uint32_t ConstSealedDeckAppendFixed(TArray<uint32_t>* out, uint32_t count, const uint32_t* fixed);
bool ConstSealedDeckIsMission(uint32_t mission);
bool ConstSealedDeckIsAllSkillsMission(uint32_t mission);

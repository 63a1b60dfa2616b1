// Territories (the regions accounts belong to) and their districts: which
// territories may play in each other's districts, and the languages a
// territory's districts offer.
#pragma once

#include <cstdint>

constexpr int GM_TERRITORY_FIRST = 0;
constexpr int GM_TERRITORY_LAST = 6;
constexpr int GM_TERRITORY_INTERNATIONAL = -2;

// Whether a player of the home territory may join a district of the other territory
// (or an international one, -2).
bool GmTerritoryCanJoin(int homeTerritory, int districtTerritory);
// The district language for the asked language: itself where the territory's
// districts offer it, else 0 (English).
uint32_t GmDistrictGetLanguage(int territory, uint32_t language);
// The languages of the territory's districts, in order.
const uint32_t* GmDistrictGetLanguages(int territory, uint32_t* count);

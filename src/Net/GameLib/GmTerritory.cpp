/*
 * Decides from constant tables which territories may play together and which languages a
 * territory's districts offer. Two territories can meet when their group numbers match, and the
 * language functions give one territory a list while the others get language 0 alone. Nothing here
 * is written after start, so the functions need no lock.
 */
#include "Net/GameLib/GmTerritory.h"

#include "Base/Rtl/Err.h"

namespace {

// Territories 0..4 share their districts; 5 and 6 keep to themselves.
constexpr uint8_t GM_TERRITORY_JOIN_GROUP[GM_TERRITORY_LAST + 1] = {0, 0, 0, 0, 0, 5, 6};

constexpr uint32_t GM_TERRITORY_MULTILINGUAL = 2;
constexpr uint32_t GM_TERRITORY_MANY_LANGUAGES[] = {0, 2, 3, 4, 5, 9, 10};
constexpr uint32_t GM_TERRITORY_ENGLISH_ONLY[] = {0};

bool IGmTerritoryIsRegion(int territory) {
    return territory >= GM_TERRITORY_FIRST && territory <= GM_TERRITORY_LAST;
}

} // namespace

bool GmTerritoryCanJoin(int homeTerritory, int districtTerritory) {
    if (!IGmTerritoryIsRegion(homeTerritory))
        return false;
    // The value -2 lies outside the group table, so it is handled before the range test. Homes in
    // group 0 pass: home 3 may join, home 5 may not.
    if (districtTerritory == GM_TERRITORY_INTERNATIONAL)
        return GM_TERRITORY_JOIN_GROUP[homeTerritory] == 0;
    return IGmTerritoryIsRegion(districtTerritory) &&
           GM_TERRITORY_JOIN_GROUP[homeTerritory] == GM_TERRITORY_JOIN_GROUP[districtTerritory];
}

uint32_t GmDistrictGetLanguage(int territory, uint32_t language) {
    if (territory != int(GM_TERRITORY_MULTILINGUAL))
        return 0;
    for (uint32_t offered : GM_TERRITORY_MANY_LANGUAGES)
        if (offered == language)
            return language;
    return 0;
}

const uint32_t* GmDistrictGetLanguages(int territory, uint32_t* count) {
    ASSERT(count);
    if (territory == int(GM_TERRITORY_MULTILINGUAL)) {
        *count = sizeof(GM_TERRITORY_MANY_LANGUAGES) / sizeof(GM_TERRITORY_MANY_LANGUAGES[0]);
        return GM_TERRITORY_MANY_LANGUAGES;
    }
    *count = 1;
    return GM_TERRITORY_ENGLISH_ONLY;
}

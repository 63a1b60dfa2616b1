/*
 * Serves title and hero records that are assembled once, during static initialisation, from
 * compact lists of name ids. The constructor of the single table object derives ids, prices and
 * the further text ids, and the lookups then only assert the index and return a pointer into that
 * object.
 */
#include "Kv/Const/ConstHero.h"

#include "Kv/Const/ConstText.h"

#include "Base/Rtl/Err.h"

namespace {

const uint32_t s_titleNames[CONST_TITLES] = {
    16419, 27516, 27524, 32056, 32071, 32086, 32095, 32104, 32109, 32119, 32125, 32129,
    32139, 32149, 32153, 39320, 39328, 51047, 51149, 51158, 53240, 55298, 57300, 57716,
    58718, 58722, 58727, 58731, 58736, 58740, 58744, 58748, 58752, 58756, 57731, 61734,
    61738, 61742, 70085, 70098, 70111, 70124, 72137, 81193, 82604, 84011, 84021, 88535,
};

// Entry 0 stands for no hero and keeps hero ids equal to positions, so inserting a name in the
// middle would renumber the heroes after it and upset the prices and mercenary range below.
const uint32_t s_heroNames[CONST_HEROES] = {
    CONST_TEXT_EMPTY, 46817, 46815, 36274, 46813, 42179, 46760, 46762, 42178, 46764,
    46769, 46819, 46791, 46865, 46843, 46842, 82779, 93405, 66396, 66387,
    66392, 62896, 66385, 66398, 69295, 66400, 66383, 66390, 93656, 93657,
    93658, 93659, 93660, 93661, 93662, 93663, 95250, 98867,
};

constexpr uint32_t CONST_HERO_VALUE = 157942;
constexpr uint32_t CONST_HERO_MERCENARY_FIRST = 28;
// Exclusive, so the mercenaries are heroes 28 to 35.
constexpr uint32_t CONST_HERO_MERCENARY_END = 36;

struct ConstHeroTables {
    ConstTitleData titles[CONST_TITLES];
    ConstHeroData heroes[CONST_HEROES];

    ConstHeroTables() {
        for (uint32_t t = 0; t < CONST_TITLES; ++t)
            titles[t] = {t, s_titleNames[t]};
        // Hero 0 is written apart because the loop's price and name + 1 rule must not apply to the
        // empty text.
        heroes[0] = {0, 0, 0, CONST_TEXT_EMPTY, CONST_TEXT_EMPTY, CONST_TEXT_EMPTY};
        for (uint32_t h = 1; h < CONST_HEROES; ++h) {
            // The usual price; the branches below list the exceptions by hero id. Hero 36 costs
            // 6000 although it directly follows the mercenaries, which keep 3000.
            uint32_t price = 3000;
            if (h == 2 || h == 3 || h == 4 || h == 10 || h == 12 || h == 15 || h == 36)
                price = 6000;
            else if (h == 16)
                price = 999999;
            else if (h == 17)
                price = 7777;
            else if (h == 37)
                price = 10000;
            uint32_t name = s_heroNames[h];
            // The mercenaries' three texts are one; the others' further texts are game
            // data, kept beside the name.
            bool mercenary = h >= CONST_HERO_MERCENARY_FIRST && h < CONST_HERO_MERCENARY_END;
            // Hero 17 gets texts 93405, 93406 and 93407. Mercenary 28 gets 93656 three times,
            // since 93657 is already the name of hero 29.
            heroes[h] = {h, price, CONST_HERO_VALUE, name, mercenary ? name : name + 1,
                         mercenary ? name : name + 2};
        }
    }
};
// Filled by a constructor at start-up, so static initialisers in other source files must not
// depend on these lookups.
const ConstHeroTables s_heroTables;

} // namespace

const ConstTitleData* ConstTitleGetClientData(uint32_t title) {
    ASSERT_MSG(title < CONST_TITLES, "index < arrsize(s_titleClientData)");
    return &s_heroTables.titles[title];
}

const ConstHeroData* ConstHeroGetClientData(uint32_t hero) {
    ASSERT_MSG(hero < CONST_HEROES, "index < arrsize(s_heroClientData)");
    return &s_heroTables.heroes[hero];
}

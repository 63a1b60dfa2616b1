/*
 * Derives skill decks from a seed so that the same seed gives the same deck again.
 * ConstSealedDeckBuild expands the seed into 20 sub-seeds, then for a profession appends its fixed
 * skills, a draw from the main pool and a draw from the elite pool. ConstSealedDeckHasSkill stores
 * no deck: it repeats the matching draw and looks for the skill. Both rely on ConstDeckDraw, so
 * changing the order or number of its random calls changes the decks that existing seeds give.
 */
#include "Kv/Const/ConstSealedDeck.h"

#include "Kv/Const/ConstDataWorld.h"
#include "Kv/Const/ConstSkill.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Random.h"

namespace {

// One profession's recipe: normal includes the fixed skills and the picks from the one-of lists,
// so just the remainder is drawn from the general candidates.
struct ConstDeckProfession {
    uint32_t fixed[2]; // SKILLS: none
    const uint32_t* oneOf1;
    uint32_t oneOf1Size;
    const uint32_t* oneOf2;
    uint32_t oneOf2Size;
    uint32_t normal, elite; // the standard deck
    uint32_t mainDraw, eliteDraw; // which of the 20 seed values seeds each pool (1..20)
};

const uint32_t s_deckOneOf4[] = {84, 83, 85, 1351, 805};
const uint32_t s_deckOneOf7a[] = {779, 1024, 948, 1025, 1637, 1026, 782, 1023, 783};
const uint32_t s_deckOneOf7b[] = {780, 1988, 1021, 1987, 1022};
const uint32_t s_deckOneOf8[] = {2205, 1745, 1253, 920, 923, 1249, 921, 1252, 1747, 1251,
                                 1247, 1748, 981, 2204, 963, 871, 982, 1266, 911};

const ConstDeckProfession s_deckProfessions[CHAR_PROFESSIONS] = {
    {{SKILLS, SKILLS}, nullptr, 0, nullptr, 0, 0, 0, 0, 0},
    {{1, SKILLS}, nullptr, 0, nullptr, 0, 17, 3, 6, 16},
    {{446, 3068}, nullptr, 0, nullptr, 0, 19, 4, 7, 17},
    {{SKILLS, SKILLS}, nullptr, 0, nullptr, 0, 16, 4, 5, 15},
    {{115, SKILLS}, s_deckOneOf4, 5, nullptr, 0, 20, 5, 3, 13},
    {{40, SKILLS}, nullptr, 0, nullptr, 0, 20, 5, 2, 12},
    {{180, SKILLS}, nullptr, 0, nullptr, 0, 20, 5, 4, 14},
    {{814, SKILLS}, s_deckOneOf7a, 9, s_deckOneOf7b, 5, 17, 3, 1, 11},
    {{SKILLS, SKILLS}, s_deckOneOf8, 19, nullptr, 0, 16, 4, 9, 19},
    {{1584, SKILLS}, nullptr, 0, nullptr, 0, 17, 3, 10, 20},
    {{1506, SKILLS}, nullptr, 0, nullptr, 0, 17, 3, 8, 18},
};

// Sets the order of output, not the picks, because the sub-seed numbers come from the profession's
// own row.
const uint32_t s_deckOrder[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
const uint32_t s_deckProfession0[] = {0, 2};
constexpr uint32_t CONST_DECK_STANDARD_SIZE = 20;
// The largest candidate list: the biggest main pool and both one-of lists.
constexpr uint32_t CONST_DECK_CANDIDATES_MAX = 128;

void ConstDeckSeeds(uint32_t seed, uint32_t (&seeds)[CONST_SEALED_DECK_SEEDS + 1]) {
    CRandom random;
    random.Seed(seed);
    // Entry 0 is filler so that the draw numbers 1 to 20 index the array directly.
    seeds[0] = 0;
    for (uint32_t n = 1; n <= CONST_SEALED_DECK_SEEDS; ++n)
        seeds[n] = random.Get();
}

uint32_t ConstDeckFixedCount(const ConstDeckProfession& p) {
    return uint32_t(p.fixed[0] != SKILLS) + uint32_t(p.fixed[1] != SKILLS);
}

// The pool draw; stops at `stopAt` (when not SKILLS) and reports whether it was picked.
bool ConstDeckDraw(TArray<uint32_t>* out, const uint32_t* pool, uint32_t poolSize,
                   const uint32_t* oneOf1, uint32_t oneOf1Size, const uint32_t* oneOf2,
                   uint32_t oneOf2Size, uint32_t seed, uint32_t draws, uint32_t stopAt) {
    // The sum is taken in 64 bits so that large sizes cannot wrap and pass; it bounds what
    // candidates can receive.
    ASSERT_MSG(uint64_t(poolSize) + oneOf1Size + oneOf2Size <= CONST_DECK_CANDIDATES_MAX,
               "poolSize + oneOfSizes <= CONST_DECK_CANDIDATES_MAX");
    CRandom random;
    random.Seed(seed);
    uint32_t candidates[CONST_DECK_CANDIDATES_MAX];
    uint32_t count = 0;
    // Gives true once the wanted skill is picked; with a null out the draw is a pure search.
    // SKILLS as stopAt matches no real skill, so the draw runs to its end.
    auto pick = [&](uint32_t skill) {
        if (out)
            out->Add(skill);
        return skill == stopAt;
    };
    const uint32_t* lists[2] = {oneOf1, oneOf2};
    const uint32_t sizes[2] = {oneOf1Size, oneOf2Size};
    for (uint32_t l = 0; l < 2; ++l) {
        // An empty list must use up neither a draw nor a random number, and a modulo by zero has
        // to be avoided.
        if (!sizes[l] || !draws)
            continue;
        // One entry of the list is guaranteed; the others join the candidates and can still be
        // drawn later.
        uint32_t forced = random.Get() % sizes[l];
        --draws;
        if (pick(lists[l][forced]))
            return true;
        for (uint32_t i = 0; i < sizes[l]; ++i)
            if (i != forced)
                candidates[count++] = lists[l][i];
    }
    for (uint32_t i = 0; i < poolSize; ++i)
        candidates[count++] = pool[i];
    // Drawing is without replacement, and fewer candidates than draws just give fewer skills.
    for (; draws && count; --draws) {
        uint32_t at = random.Get() % count;
        uint32_t skill = candidates[at];
        // Closes the gap in order, since later picks depend on positions: taking index 1 of {10,
        // 11, 12, 13} leaves {10, 12, 13}.
        for (uint32_t i = at + 1; i < count; ++i)
            candidates[i - 1] = candidates[i];
        --count;
        if (pick(skill))
            return true;
    }
    return false;
}

} // namespace

uint32_t ConstSealedDeckAppendFixed(TArray<uint32_t>* out, uint32_t count, const uint32_t* fixed) {
    uint32_t appended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (fixed[i] == SKILLS)
            continue;
        out->Add(fixed[i]);
        ++appended;
    }
    return appended;
}

void ConstSealedDeckPickPool(TArray<uint32_t>* out, const uint32_t* pool, uint32_t poolSize,
                             const uint32_t* oneOf1, uint32_t oneOf1Size, const uint32_t* oneOf2,
                             uint32_t oneOf2Size, uint32_t seed, uint32_t draws) {
    ConstDeckDraw(out, pool, poolSize, oneOf1, oneOf1Size, oneOf2, oneOf2Size, seed, draws, SKILLS);
}

bool ConstSealedDeckPoolHas(uint32_t skill, const uint32_t* pool, uint32_t poolSize,
                            const uint32_t* oneOf1, uint32_t oneOf1Size, const uint32_t* oneOf2,
                            uint32_t oneOf2Size, uint32_t seed, uint32_t draws) {
    return ConstDeckDraw(nullptr, pool, poolSize, oneOf1, oneOf1Size, oneOf2, oneOf2Size, seed,
                         draws, skill);
}

void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool noElite) {
    ASSERT_MSG(profession <= CONST_SEALED_DECK_ALL, "profession <= CONST_SEALED_DECK_ALL");
    // Seed 0 means no sealed deck: nothing is appended here, and ConstSealedDeckHasSkill accepts
    // any skill.
    if (!seed)
        return;
    uint32_t seeds[CONST_SEALED_DECK_SEEDS + 1];
    ConstDeckSeeds(seed, seeds);
    for (uint32_t prof : s_deckOrder) {
        if (profession != CONST_SEALED_DECK_ALL && profession != prof)
            continue;
        const ConstDeckProfession& p = s_deckProfessions[prof];
        const ConstSealedDeckPools& pools = g_constSealedDeckPools[prof];
        // A size of 30 gives 7 elite and 23 normal; size 20 takes the profession's own counts
        // instead.
        uint32_t elite = deckSize / 4;
        uint32_t normal = deckSize - elite;
        if (deckSize == CONST_DECK_STANDARD_SIZE) {
            normal = p.normal;
            elite = p.elite;
        }
        // Profession 7 at size 20 has 17 normal skills and one fixed one, leaving 16 draws, two of
        // them for the one-of lists. When the fixed skills exceed normal, the draw count is 0
        // instead of wrapping.
        uint32_t fixed = ConstSealedDeckAppendFixed(out, 2, p.fixed);
        ConstSealedDeckPickPool(out, pools.main, pools.mainCount, p.oneOf1, p.oneOf1Size, p.oneOf2,
                                p.oneOf2Size, seeds[p.mainDraw], normal > fixed ? normal - fixed : 0);
        if (!noElite)
            ConstSealedDeckPickPool(out, pools.elite, pools.eliteCount, nullptr, 0, nullptr, 0,
                                    seeds[p.eliteDraw], elite);
    }
    // Profession 0 is absent from s_deckOrder, and its two skills are the same for any nonzero
    // seed.
    if (profession == 0 || profession == CONST_SEALED_DECK_ALL)
        ConstSealedDeckAppendFixed(out, 2, s_deckProfession0);
}

// Answers for a deck of the standard size, as it draws with the row's own counts. The elite
// argument chooses which of the two pools is searched, and fixed skills count as non-elite.
bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    if (profession == 0)
        return skill == 0 || skill == 2;
    if (profession >= CHAR_PROFESSIONS) {
        ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
        return false;
    }
    uint32_t seeds[CONST_SEALED_DECK_SEEDS + 1];
    ConstDeckSeeds(seed, seeds);
    const ConstDeckProfession& p = s_deckProfessions[profession];
    const ConstSealedDeckPools& pools = g_constSealedDeckPools[profession];
    if (elite)
        return ConstSealedDeckPoolHas(skill, pools.elite, pools.eliteCount, nullptr, 0, nullptr, 0,
                                      seeds[p.eliteDraw], p.elite);
    if (skill == p.fixed[0] || skill == p.fixed[1])
        return true;
    return ConstSealedDeckPoolHas(skill, pools.main, pools.mainCount, p.oneOf1, p.oneOf1Size,
                                  p.oneOf2, p.oneOf2Size, seeds[p.mainDraw],
                                  p.normal - ConstDeckFixedCount(p));
}

// The ids here and in ConstSealedDeckIsAllSkillsMission do not overlap, so no mission is both.
bool ConstSealedDeckIsMission(uint32_t mission) {
    return mission == 796 || (mission >= 823 && mission <= 836);
}

bool ConstSealedDeckIsAllSkillsMission(uint32_t mission) {
    return mission >= 721 && mission <= 725;
}

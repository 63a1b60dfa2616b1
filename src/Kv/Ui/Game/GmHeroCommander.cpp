/*
 * Keeps the own player's hero commanders in two structures of the game context that must agree: a
 * list of records sorted by hero id, and a slot array holding the hero id of each taken slot, with
 * 0 for a free one. Lookups go through one binary search, and adding or removing a record updates
 * both structures together. The sync reads the party, drops the records of departed heroes, then
 * adds or renumbers the rest. Removing a single hero closes the gap in the roster numbers and
 * broadcasts the changed ones.
 */
#include "Kv/Ui/Game/GmHeroCommander.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmViewDialog.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

namespace {

struct GmHcOwnHero {
    uint32_t rosterIndex;
    uint32_t hero;
};

// Lower bound by hero id: the record's position, or where a new one goes.
uint32_t IGmHcLowerBound(const TArray<GmHeroCommander>& list, uint32_t hero) {
    uint32_t low = 0, high = list.Count();
    // With ids 3, 7 and 12, looking for 7 gives 1, for 8 gives 2 and for 20 gives 3. The last is
    // the count itself, so a caller checks the position before reading the record there.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (list[mid].heroId < hero)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Closes the gap by moving the later records down one place, which keeps the id order the search
// relies on. The position must be that of an existing record, since the count would wrap below
// zero on an empty list.
void IGmHcErase(GmContext* context, uint32_t position) {
    TArray<GmHeroCommander>& list = context->heroCommanders;
    for (uint32_t i = position; i + 1 < list.Count(); ++i)
        list[i] = list[i + 1];
    list.SetCount(list.Count() - 1);
}

// The own player's heroes in the own party, in party order; false (logged) past seven.
bool IGmHcOwnHeroes(GmHcOwnHero (&out)[GM_CONTEXT_HERO_SLOTS], uint32_t* count) {
    const uint32_t player = MissionCliGetPlayerId();
    *count = 0;
    for (uint32_t i = 0; const PartyClient::HeroEntry* entry = PartyCliGetHero(0, i); ++i) {
        if (entry->owner != player)
            continue;
        // Tested before the write, so an eighth own hero can't run past the array. The sync gives
        // up on this result and leaves the records as they were.
        if (*count == GM_CONTEXT_HERO_SLOTS) {
            LogMsg(LOG_ERROR, "GmHeroCommander: more than %u own heroes in the party",
                   GM_CONTEXT_HERO_SLOTS);
            return false;
        }
        // The roster index counts own heroes only: with owners own, other, own, the two own heroes
        // get 0 and 1.
        out[*count] = {*count, entry->value};
        ++*count;
    }
    return true;
}

} // namespace

uint32_t GmHeroCommanderGetWindowPref(uint32_t slot) {
    ASSERT_MSG(slot < GM_CONTEXT_HERO_SLOTS, "slot < arrsize(context->heroCommanderSlot)");
    // The two ranges don't join: slot 2 gives 53, slot 3 gives 94 and slot 6 gives 97.
    return slot < 3 ? GM_HERO_COMMANDER_PREF_LOW + slot : GM_HERO_COMMANDER_PREF_HIGH + slot;
}

const GmHeroCommander* GmHeroCommanderFind(uint32_t hero) {
    const TArray<GmHeroCommander>& list = GmContextGet()->heroCommanders;
    const uint32_t at = IGmHcLowerBound(list, hero);
    return at < list.Count() && list[at].heroId == hero ? &list[at] : nullptr;
}

const GmHeroCommander* GmHeroCommanderFromSlot(uint32_t slot) {
    if (slot >= GM_CONTEXT_HERO_SLOTS)
        return nullptr;
    const uint32_t hero = GmContextGet()->heroCommanderSlot[slot];
    return hero ? GmHeroCommanderFind(hero) : nullptr;
}

const GmHeroCommander* GmHeroCommanderEnum(uint32_t* enumIndex) {
    ASSERT_MSG(enumIndex, "enumIndex");
    const GmContext* context = GmContextGet();
    while (*enumIndex < GM_CONTEXT_HERO_SLOTS) {
        // The index moves on before the slot is tested, so free slots are passed over and the next
        // call starts after the slot returned here.
        const uint32_t hero = context->heroCommanderSlot[(*enumIndex)++];
        if (!hero)
            continue;
        const GmHeroCommander* commander = GmHeroCommanderFind(hero);
        // A taken slot without a record means the two structures have come apart, which is a
        // programmer error and not bad party data.
        ASSERT_MSG(commander, "commander");
        return commander;
    }
    return nullptr;
}

GmHeroCommander* GmHeroCommanderGetOrAdd(uint32_t hero) {
    GmContext* context = GmContextGet();
    TArray<GmHeroCommander>& list = context->heroCommanders;
    const uint32_t at = IGmHcLowerBound(list, hero);
    if (at < list.Count() && list[at].heroId == hero)
        return &list[at];
    uint32_t slot = 0;
    while (slot < GM_CONTEXT_HERO_SLOTS && context->heroCommanderSlot[slot])
        ++slot;
    // Nothing has been changed yet at this point, so a full slot array leaves both structures
    // intact.
    if (slot == GM_CONTEXT_HERO_SLOTS) {
        LogMsg(LOG_ERROR, "GmHeroCommander: no free slot for hero %u", hero);
        return nullptr;
    }
    context->heroCommanderSlot[slot] = hero;
    // This entry only makes the list one longer; the shift below or the final assignment
    // overwrites it. Adding 7 to ids 3 and 12 has position 1: 12 is copied from 1 to 2, then 7 is
    // written at 1.
    list.Add({GM_HERO_COMMANDER_ROSTER_UNKNOWN, slot, hero});
    for (uint32_t i = list.Count() - 1; i > at; --i)
        list[i] = list[i - 1];
    list[at] = {GM_HERO_COMMANDER_ROSTER_UNKNOWN, slot, hero};
    return &list[at];
}

// Counts own heroes in party order up to this one, so its roster index is the number of own heroes
// before it. The index is written to an existing record as well as a new one.
GmHeroCommander* GmHeroCommanderAdd(uint32_t hero) {
    const uint32_t player = MissionCliGetPlayerId();
    uint32_t rosterIndex = GM_HERO_COMMANDER_ROSTER_UNKNOWN;
    uint32_t own = 0;
    for (uint32_t i = 0; const PartyClient::HeroEntry* entry = PartyCliGetHero(0, i); ++i) {
        if (entry->owner != player)
            continue;
        if (entry->value == hero) {
            rosterIndex = own;
            break;
        }
        ++own;
    }
    if (rosterIndex == GM_HERO_COMMANDER_ROSTER_UNKNOWN)
        LogMsg(LOG_ERROR, "GmHeroCommander: hero %u is not the own player's in the party", hero);
    GmHeroCommander* commander = GmHeroCommanderGetOrAdd(hero);
    if (commander)
        commander->rosterIndex = rosterIndex;
    return commander;
}

void GmHeroCommanderSync() {
    GmHcOwnHero heroes[GM_CONTEXT_HERO_SLOTS];
    uint32_t count = 0;
    if (!IGmHcOwnHeroes(heroes, &count))
        return;
    GmContext* context = GmContextGet();
    TArray<GmHeroCommander>& list = context->heroCommanders;
    // Goes backwards because erasing moves the later records down, and those have already been
    // checked. Departed heroes go first so that their slots are free for the newcomers below.
    for (uint32_t i = list.Count(); i-- > 0;) {
        bool kept = false;
        for (uint32_t h = 0; h < count && !kept; ++h)
            kept = heroes[h].hero == list[i].heroId;
        if (kept)
            continue;
        ASSERT_MSG(list[i].slotIndex < GM_CONTEXT_HERO_SLOTS,
                   "commander->slotIndex < arrsize(context->heroCommanderSlot)");
        // The slot is read from the record before the erase, after which this position holds
        // another record or none.
        context->heroCommanderSlot[list[i].slotIndex] = 0;
        IGmHcErase(context, i);
    }
    for (uint32_t h = 0; h < count; ++h) {
        // Fetched anew for each hero, since an insertion can shift the records and make an earlier
        // address point at another hero.
        GmHeroCommander* commander = GmHeroCommanderGetOrAdd(heroes[h].hero);
        if (!commander)
            continue;
        commander->rosterIndex = heroes[h].rosterIndex;
        if (PrefGetWindowVisible(GmHeroCommanderGetWindowPref(commander->slotIndex))) {
            const uint32_t open[1] = {heroes[h].hero};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_OPEN, open, nullptr);
        }
    }
}

void GmHeroCommanderRemove(uint32_t hero) {
    GmContext* context = GmContextGet();
    TArray<GmHeroCommander>& list = context->heroCommanders;
    const uint32_t at = IGmHcLowerBound(list, hero);
    if (at >= list.Count() || list[at].heroId != hero)
        return;
    // A copy, because the erase overwrites this position and the roster index is still needed for
    // the renumbering.
    const GmHeroCommander removed = list[at];
    ASSERT_MSG(removed.slotIndex < GM_CONTEXT_HERO_SLOTS,
               "commander->slotIndex < arrsize(context->heroCommanderSlot)");
    context->heroCommanderSlot[removed.slotIndex] = 0;
    IGmHcErase(context, at);
    for (GmHeroCommander& commander : list) {
        // An unknown roster index stays unknown.
        if (commander.rosterIndex == GM_HERO_COMMANDER_ROSTER_UNKNOWN ||
            commander.rosterIndex <= removed.rosterIndex)
            continue;
        // Removing roster index 1 from 0, 1, 2, 3 turns 2 into 1 and 3 into 2. If the removed
        // index was unknown, the largest value, no index lies above it and none changes. The
        // number is corrected before the agent lookup, so it holds even when no message can be
        // sent.
        --commander.rosterIndex;
        const HeroPoolEntry* heroData = CharCliHeroFindData(commander.heroId);
        if (!heroData || !heroData->agent) {
            LogMsg(LOG_ERROR, "GmHeroCommander: hero %u has no data or agent", commander.heroId);
            continue;
        }
        const uint32_t agent[1] = {heroData->agent};
        FrameBroadcast(UI_MSG_HERO_COMMANDER_NUMBER, agent, nullptr);
    }
}

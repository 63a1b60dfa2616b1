/*
 * Works out which skills the skill panel offers for an agent and which secondary professions the
 * builder lists. GmDeckSkillPanelFill gathers the facts from the character, mission and account
 * clients into a GmDeckFillIn, and GmDeckSkillPanelFillRules then chooses one source and filters
 * it. The input holds pointers to arrays that belong to the gathering function, so the rules have
 * to run before it returns. For professions, GmDeckProfessionMask supplies the permitted bits and
 * GmDeckProfessionListRules turns such a mask into entries and a selection.
 */
#include "Kv/Ui/Game/Deck/GmDeckFill.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

namespace {

// The table's record, or null (logged) for an id the server named outside it.
const ConstSkill* GmDeckSkillRecord(const GmDeckFillIn& in, uint32_t skill) {
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmDeck: skill %u is outside the skill table", skill);
        return nullptr;
    }
    // A lookup given in the input takes the place of the constant table, so the rules can run on
    // other records.
    return in.lookup ? in.lookup(skill) : ConstSkillGetData(skill);
}

void GmDeckFillSealed(const GmDeckFillIn& in, TArray<uint32_t>* out) {
    // A small all-professions deck is offered whole; otherwise foreign professions are
    // left out, and the secondary's only without its elites.
    const bool everything = in.deckSize <= GM_DECK_ALL_PROFESSIONS_MAX;
    for (uint32_t i = 0; i < in.deckSize; ++i) {
        uint32_t skill = in.deck[i];
        // Zero marks a blank deck entry and is passed over without a log line.
        if (!skill)
            continue;
        const ConstSkill* data = GmDeckSkillRecord(in, skill);
        if (!data)
            continue;
        // With primary 1 and secondary 2, a skill of profession 0 or 1 stays, one of 2 stays
        // unless it is elite, and one of 3 goes. The whole test is skipped for a small deck with
        // all professions allowed.
        if (!(everything && in.allProfessions) && data->profession != 0 &&
            data->profession != in.primary &&
            (data->profession != in.secondary || (data->flags & GM_DECK_SKILL_FLAG_ELITE)))
            continue;
        out->Add(GmDeckSkillVariant(skill, in.pvp, in.lookup));
    }
}

// A skill is added once for each copy owned, so three copies give three equal entries in the list.
void GmDeckFillInventory(const GmDeckFillIn& in, TArray<uint32_t>* out) {
    for (uint32_t i = 0; i < in.inventorySize; ++i) {
        const GmDeckInventoryEntry& entry = in.inventory[i];
        if (!GmDeckSkillRecord(in, entry.skill))
            continue;
        // A count over the limit drops the skill altogether instead of being cut down, which also
        // keeps the loop below short.
        if (entry.copies > CHAR_SKILL_COPIES_LIMIT) {
            LogMsg(LOG_ERROR, "GmDeck: skill %u with %u copies", entry.skill, entry.copies);
            continue;
        }
        uint32_t shown = GmDeckSkillVariant(entry.skill, in.pvp, in.lookup);
        for (uint32_t n = 0; n < entry.copies; ++n)
            out->Add(shown);
    }
}

void GmDeckFillHero(const GmDeckFillIn& in, TArray<uint32_t>* out) {
    // GmDeckSkillPanelFill sets this for heroes outside chapter 5, the one case in which the rules
    // get here.
    ASSERT_MSG(in.unlocked, "unlockedSkills");
    // The bit array is counted in words of 32 bits: 3 words cover skills 0 to 95. The cap at
    // SKILLS keeps spare bits in the last word from naming skills beyond the table.
    uint32_t bits = in.unlocked->Count() * 32u;
    uint32_t end = bits < SKILLS ? bits : SKILLS;
    for (uint32_t skill = 0; skill < end; ++skill) {
        if (!in.unlocked->GetBit(skill))
            continue;
        const ConstSkill* data = GmDeckSkillRecord(in, skill);
        // Unlike in a sealed deck, elites of the secondary profession are not held back here.
        if (data->profession != 0 && data->profession != in.primary &&
            data->profession != in.secondary)
            continue;
        if (data->combo != GM_DECK_SKILL_HERO_FIELD || (data->flags & GM_DECK_SKILL_FLAGS_NOT_HEROES))
            continue;
        out->Add(GmDeckSkillVariant(skill, in.pvp, in.lookup));
    }
}

} // namespace

// Swaps a skill for its linked one in PvP: if 100 links to 200, it becomes 200 there and stays 100
// elsewhere. A link equal to SKILLS means there is none. Ids outside the table come back
// unchanged, before any record is read.
uint32_t GmDeckSkillVariant(uint32_t skill, bool pvp, GmDeckSkillLookup lookup) {
    if (!pvp || skill >= SKILLS)
        return skill;
    const ConstSkill* data = lookup ? lookup(skill) : ConstSkillGetData(skill);
    if (data->linkedSkill == SKILLS || (data->flags & GM_DECK_SKILL_FLAG_KEEPS_ID))
        return skill;
    return data->linkedSkill;
}

// The output is cleared first, so the early returns leave an empty list and not the previous
// agent's skills.
void GmDeckSkillPanelFillRules(const GmDeckFillIn& in, TArray<uint32_t>* out) {
    out->Clear();
    switch (in.kind) {
    case GmDeckAgentKind::None:
        return;
    case GmDeckAgentKind::Other:
        // The roster offers only the player and activated heroes; one the server has just
        // taken away gets an empty list.
        LogMsg(LOG_ERROR, "GmDeck: the agent is neither the player nor an activated hero");
        return;
    default:
        break;
    }
    // Tested before the kind, so in chapter 5 the player and heroes alike are offered just what is
    // on their bar. Empty slots are left out and the ids are not swapped for variants.
    if (in.chapter5) {
        for (uint32_t slot = 8; slot-- > 0;)
            if (uint32_t skill = in.hotKeys[slot])
                out->Add(skill);
        return;
    }
    if (in.kind == GmDeckAgentKind::Player) {
        if (in.sealed)
            GmDeckFillSealed(in, out);
        else
            GmDeckFillInventory(in, out);
        return;
    }
    GmDeckFillHero(in, out);
}

void GmDeckSkillPanelFill(uint32_t agent, const GmDeckSealed& sealed, TArray<uint32_t>* out) {
    GmDeckFillIn in{};
    if (!agent)
        in.kind = GmDeckAgentKind::None;
    else if (agent == CharCliAgentGetControlled())
        in.kind = GmDeckAgentKind::Player;
    else if (CharCliHeroFindActivated(agent))
        in.kind = GmDeckAgentKind::Hero;
    else
        in.kind = GmDeckAgentKind::Other;
    in.chapter5 = MissionCliIsMissionChapter5();
    in.pvp = (MissionCliGetMissionFlags() & GM_DECK_PVP_MISSION_FLAG) ||
             MissionCliGetMissionType() == GM_DECK_PVP_MISSION_TYPE;
    if (agent) {
        in.primary = CharCliAgentGetProfessionPrimary(agent);
        in.secondary = CharCliAgentGetProfessionSecondary(agent);
    }
    TArray<uint32_t> deck;
    TArray<GmDeckInventoryEntry> inventory;
    // These branches follow the order of the rules, so the source filled here is the one read
    // there. The other sources keep the null and zero values from the initialisation.
    if (in.kind != GmDeckAgentKind::None && in.chapter5) {
        for (uint32_t slot = 0; slot < 8; ++slot) {
            uint32_t copy = 0;
            CharCliSkillGetHotKey(agent, slot, &in.hotKeys[slot], &copy);
        }
    } else if (in.kind == GmDeckAgentKind::Player && sealed.seed) {
        // Every profession's deck, elites included.
        ConstSealedDeckBuild(&deck, sealed.seed, sealed.count, CONST_SEALED_DECK_ALL, false);
        in.sealed = true;
        in.allProfessions = sealed.allProfessions;
        in.deck = deck.Ptr();
        in.deckSize = deck.Count();
    } else if (in.kind == GmDeckAgentKind::Player) {
        uint32_t position = 0;
        GmDeckInventoryEntry entry;
        while (CharCliSkillEnumBits(&position, &entry.skill, &entry.copies))
            inventory.Add(entry);
        // The pointer is taken after the last Add, since growing the array can move its contents.
        in.inventory = inventory.Ptr();
        in.inventorySize = inventory.Count();
    } else if (in.kind == GmDeckAgentKind::Hero) {
        in.unlocked = &AccountCliGetSkillUnlocks();
    }
    GmDeckSkillPanelFillRules(in, out);
}

// Lists the secondary now held, even if the mask lacks it, and the masked professions other than 0
// and the primary. With primary 1, secondary 0 and mask 0xE the values are 0, 2, 3 and entry 0 is
// selected; with secondary 3 they are 2, 3 and entry 1 is selected. When nothing matches, selected
// stays UINT32_MAX.
void GmDeckProfessionListRules(uint32_t primary, uint32_t secondary, uint32_t mask,
                               GmDeckProfessionEntries* out) {
    out->count = 0;
    out->selected = UINT32_MAX;
    if (primary == secondary)
        LogMsg(LOG_ERROR, "GmDeck: primary and secondary profession are both %u", primary);
    for (uint32_t v = 0; v < CHAR_PROFESSIONS; ++v)
        if (v == secondary || (v != 0 && v != primary && (mask >> v & 1)))
            out->values[out->count++] = v;
    // The last entry with the secondary's value is the selected one.
    for (uint32_t i = out->count; i-- > 0;)
        if (out->values[i] == secondary) {
            out->selected = i;
            break;
        }
    if (out->selected == UINT32_MAX)
        LogMsg(LOG_ERROR, "GmDeck: secondary profession %u is not offered", secondary);
}

// An activated hero gets one fixed mask; for other agents the bits come from the character client.
uint32_t GmDeckProfessionMask(uint32_t agent) {
    if (CharCliHeroFindActivated(agent))
        return GM_DECK_HERO_SECONDARIES;
    return CharCliAgentGetProfessionSecondaryBits(agent);
}

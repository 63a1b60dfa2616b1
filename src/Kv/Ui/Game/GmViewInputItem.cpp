#include "Kv/Ui/Game/GmViewInputItem.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmHeroCommander.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"

#include "Base/Rtl/Log.h"

namespace {

// First key of each commander slot's eight hero-skill keys.
constexpr uint32_t s_gmInputHeroSkillFirst[GM_CONTEXT_HERO_SLOTS] = {229, 237, 245, 262,
                                                                     270, 278, 286};

// Commands 220..222 and 294..297 (commander windows), 224..226 and 254..257 (hero pets).
bool IGmInputCommanderSlot(uint32_t key, uint32_t low, uint32_t high, uint32_t* slot) {
    if (key >= low && key < low + 3) {
        *slot = key - low;
        return true;
    }
    if (key >= high && key < high + 4) {
        *slot = key - high + 3;
        return true;
    }
    return false;
}

const HeroActivated* IGmInputHero(uint32_t slot) {
    const GmHeroCommander* commander = GmHeroCommanderFromSlot(slot);
    if (!commander || !commander->heroId || commander->heroId >= GM_HERO_COMMANDER_NO_HERO)
        return nullptr;
    uint32_t index = 0;
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (hero->hero == commander->heroId)
            return hero;
    return nullptr;
}

// The first pet the agent owns.
void IGmInputPetToggle(AgentId owner) {
    if (!owner)
        return;
    uint32_t index = 0;
    PetRecord pet = {};
    while (CharCliPetEnum(&index, &pet)) {
        if (pet.owner == owner) {
            const uint32_t words[1] = {pet.agent};
            FrameBroadcast(UI_MSG_PET_COMMANDER_TOGGLE, words, nullptr);
            return;
        }
    }
}

void IGmInputHeroSkill(uint32_t slot, uint32_t hotKey) {
    const HeroActivated* hero = IGmInputHero(slot);
    if (!hero || !hero->agent)
        return;
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetHotKey(hero->agent, hotKey, &skill, &copy);
    if (!skill)
        return;
    if (GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS) {
        CharCliHeroUseSkill(hero->agent, hotKey); // the hot key's toggle
        return;
    }
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    if (CharCliSkillIsCurrent(hero->agent, hotKey))
        CharCliHeroCancelSkill(hero->agent, hotKey);
    else
        CharCliHeroSkillUse(hero->agent, hotKey, AvGetTarget());
}

} // namespace

bool GmViewHeroSkillKey(uint32_t key, uint32_t* slot, uint32_t* hotKey) {
    for (uint32_t s = 0; s < GM_CONTEXT_HERO_SLOTS; ++s) {
        if (key >= s_gmInputHeroSkillFirst[s] && key < s_gmInputHeroSkillFirst[s] + 8) {
            *slot = s;
            *hotKey = key - s_gmInputHeroSkillFirst[s];
            return true;
        }
    }
    return false;
}

bool GmViewOnHeroCommand(FrameId view, uint32_t key) {
    (void)view;
    uint32_t slot = 0, hotKey = 0;
    if (IGmInputCommanderSlot(key, 220, 294, &slot)) {
        if (const GmHeroCommander* commander = GmHeroCommanderFromSlot(slot)) {
            const uint32_t words[1] = {commander->heroId};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_TOGGLE, words, nullptr);
        }
        return true;
    }
    if (key == 223) {
        IGmInputPetToggle(CharCliAgentGetControlled());
        return true;
    }
    if (IGmInputCommanderSlot(key, 224, 254, &slot)) {
        if (const HeroActivated* hero = IGmInputHero(slot))
            IGmInputPetToggle(hero->agent);
        return true;
    }
    if (GmViewHeroSkillKey(key, &slot, &hotKey)) {
        IGmInputHeroSkill(slot, hotKey);
        return true;
    }
    return false;
}

/*
 * Turns hero command keys and the windows' item requests into calls on the character, item and
 * party clients. A key enters through GmViewOnHeroCommand, which maps its number to a commander
 * slot, then to the hero in that slot and the hero's agent. A broadcast enters through
 * GmViewOnHeroItemMessage, which takes the messages of the same table that GmViewHeroItemSubscribe
 * subscribes. Both return true once the key or message is theirs, even when nothing could be done
 * with it. Moving part of a stack takes two steps: IGmInputMove opens a popup, and
 * GmViewOnItemSplitMoveNotify finishes the move with its answer.
 */
#include "Kv/Ui/Game/GmViewInputItem.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmHeroCommander.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/Trade/GmSplit.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr uint32_t GM_INPUT_DIALOG_DYE = 11;

// UI_MSG_PARTY_HERO_REMOVED.
struct GmInputHeroRemoved {
    // The message data is cast straight to this type, so the order and width of the fields are the
    // layout of the message. The handler reads owner and hero only.
    uint32_t party;
    AgentId agent;
    uint32_t owner;
    uint32_t hero;
};
// UI_MSG_ITEM_UPGRADE.
struct GmInputUpgrade {
    // This is cast from the message data too; the first word holds its place in the layout and is
    // not read here.
    uint32_t word;
    uint32_t resultClass;
    uint32_t targetItem;
    uint32_t component;
};

// First key of each commander slot's eight hero-skill keys.
constexpr uint32_t s_gmInputHeroSkillFirst[GM_CONTEXT_HERO_SLOTS] = {229, 237, 245, 262,
                                                                     270, 278, 286};

// Commands 220..222 and 294..297 (commander windows), 224..226 and 254..257 (hero pets).
bool IGmInputCommanderSlot(uint32_t key, uint32_t low, uint32_t high, uint32_t* slot) {
    // The low range holds three keys for slots 0..2 and the high range four for slots 3..6. With
    // low 220 and high 294, key 222 gives slot 2 and key 296 gives 296 - 294 + 3 = 5. On false the
    // slot is left untouched.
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

// A commander slot stores only a hero id, so the live record is found by walking the activated
// heroes. The result is null for an empty slot (id 0 or from GM_HERO_COMMANDER_NO_HERO up) and for
// a hero that is not activated, and callers must test for it.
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
    // Without this test an owner of 0 would match a pet record whose owner is 0.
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

// The slot is a commander slot and hotKey one of its eight skill places, as GmViewHeroSkillKey
// yields them. An empty skill place ends the call before any command is sent.
void IGmInputHeroSkill(uint32_t slot, uint32_t hotKey) {
    const HeroActivated* hero = IGmInputHero(slot);
    if (!hero || !hero->agent)
        return;
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetHotKey(hero->agent, hotKey, &skill, &copy);
    if (!skill)
        return;
    // This test comes before the map test, so the toggle works on any map while the suppress flag
    // is set.
    if (GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS) {
        CharCliHeroUseSkill(hero->agent, hotKey); // the hot key's toggle
        return;
    }
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    // A second press of the key while the skill is current cancels it. Otherwise the skill goes to
    // whatever the player has targeted at the moment of the press.
    if (CharCliSkillIsCurrent(hero->agent, hotKey))
        CharCliHeroCancelSkill(hero->agent, hotKey);
    else
        CharCliHeroSkillUse(hero->agent, hotKey, AvGetTarget());
}

} // namespace

// Each slot owns eight consecutive keys from its first one, and the ranges do not overlap, so the
// order of the search does not matter. Key 264 lies in 262..269 and gives slot 3 and hot key 2;
// key 253 lies in none. The outputs are written only on true.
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
        // This row sends the slot's hero id as it stands, without the search for an activated hero
        // that the pet and skill rows make.
        if (const GmHeroCommander* commander = GmHeroCommanderFromSlot(slot)) {
            const uint32_t words[1] = {commander->heroId};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_TOGGLE, words, nullptr);
        }
        return true;
    }
    // Key 223 is the player's own pet; the seven keys tested next are the pets of the heroes.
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

namespace {

// The own character or one of its activated heroes.
bool IGmInputIsOwnAgent(AgentId agent) {
    // Zero is refused first, since it would equal a controlled agent of 0.
    return agent && (agent == CharCliAgentGetControlled() || CharCliHeroFindActivated(agent));
}

void IGmInputUseOnAgent(const GmItemUseOnAgentMsg& msg) {
    if (!ItemCliValidate(msg.sourceItemId) || !IGmInputIsOwnAgent(msg.targetAgentId)) {
        LogMsg(LOG_ERROR, "GmView: item %u on agent %u: no such item or agent of the player",
               msg.sourceItemId, msg.targetAgentId);
        return;
    }
    GmItemUseOnAgent(msg.sourceItemId, msg.targetAgentId);
}

constexpr uint32_t GM_INPUT_SPLIT_MOVE_OK = 32942;
constexpr uint32_t GM_INPUT_SPLIT_MOVE_PROMPT = 32945;

void IGmInputMove(FrameId view, const GmItemMoveMsg& msg) {
    // Both ids are tested before anything is opened or sent, so a stale request leaves no popup
    // behind.
    if (!ItemCliValidate(msg.item) || msg.bagSlot >= ITEM_BAG_SLOTS) {
        LogMsg(LOG_ERROR, "GmView: item %u into bag slot %u: no such item or bag slot", msg.item,
               msg.bagSlot);
        return;
    }
    // Part of a stack: the quantity popup asks how many, and keeps the target slot until
    // it answers (GmViewOnItemSplitMoveNotify). A single item has nothing to ask.
    if (msg.askQuantity && ItemCliGetQuantity(msg.item) > 1) {
        const GmItemSplitCreate create = {msg.item, TextEncodeId(GM_INPUT_SPLIT_MOVE_OK),
                                          TextEncodeId(GM_INPUT_SPLIT_MOVE_PROMPT)};
        const FrameId popup = FrameCreate(view, 0, GM_VIEW_CHILD_SPLIT_MOVE,
                                          GmItemSplitFrameProc, &create, nullptr);
        if (!popup)
            return;
        FrameAddClass(popup, UiCtlDlgProc, uint32_t(0));
        // The popup holds the target, so the view keeps no state for a move in progress and a
        // closed popup simply forgets it.
        const GmItemSplitSlot slot = {msg.bagSlot, msg.slot};
        FrameSendMessage(popup, GM_ITEM_SPLIT_MSG_SET_SLOT, &slot, nullptr);
        return;
    }
    // An equipped item moves whole; one of no inventory has no owner to take it off.
    if (ItemCliGetEquipSlot(msg.item) != ITEM_EQUIP_SLOTS) {
        // ITEM_EQUIP_SLOTS is the value of an item that is not equipped; such an item skips the
        // owner test.
        const uint32_t inventory = ItemCliGetInventoryId(msg.item);
        if (!inventory || !GmItemInventoryToAgent(inventory)) {
            LogMsg(LOG_ERROR, "GmView: equipped item %u has no owner of the player", msg.item);
            return;
        }
    }
    // The whole quantity goes, also for a single item whose request asked for a quantity.
    GmItemMoveToBag(msg.item, ItemCliGetQuantity(msg.item), msg.bagSlot, msg.slot);
}

void IGmInputUpgrade(const GmInputUpgrade& msg) {
    // The pending upgrade is recorded before the item client hears of the target, because the
    // later upgrade messages in GmViewMsg.cpp read it back.
    GmViewSetPendingUpgrade(msg.targetItem, msg.resultClass, msg.component);
    const uint32_t inventory = ItemCliGetInventoryId(msg.targetItem);
    if (!inventory) {
        LogMsg(LOG_ERROR, "GmView: upgrade of item %u: no such item in an inventory",
               msg.targetItem);
        return;
    }
    ItemCliUpgradeSetTarget(inventory, msg.targetItem);
}

// This table decides both what is subscribed and what is accepted. A new message needs an entry
// here and a case in GmViewOnHeroItemMessage; with the entry alone it would be swallowed without
// effect.
constexpr uint32_t s_gmInputHeroItemMessages[] = {
    UI_MSG_ITEM_USE_ON_AGENT,  UI_MSG_ITEM_MOVE,       UI_MSG_ITEM_KIT_SELECT,
    UI_MSG_ITEM_DYE,           UI_MSG_ITEM_UPGRADE,    UI_MSG_PARTY_HERO_ADDED,
    UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_OWN_PARTY,
};

} // namespace

void GmViewOnItemSplitMoveNotify(const FrameNotifyMsg& notify) {
    if (notify.notifyId != GM_SPLIT_NOTIFY_DONE)
        return;
    const auto* chosen = static_cast<const GmItemSplitResult*>(notify.data);
    ASSERT_MSG(chosen && chosen->itemId, "notify.itemId");
    // The target comes back from the popup that sent the notification, its two words in the order
    // IGmInputMove stored them: bag slot, then place in the bag.
    GmItemSplitSlot slot = {};
    FrameSendMessage(notify.frameId, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, &slot);
    // The item is tested a second time because it can disappear while the popup waits for its
    // answer.
    if (!ItemCliValidate(chosen->itemId)) {
        LogMsg(LOG_ERROR, "GmView: item %u went before its move", chosen->itemId);
        return;
    }
    GmItemMoveToBag(chosen->itemId, chosen->count, slot.word1, slot.word2);
}

void GmViewHeroItemSubscribe(FrameId view) {
    // An observer does not subscribe to the own-party message, so that message does not start a
    // commander sync for him.
    for (uint32_t msg : s_gmInputHeroItemMessages)
        if (msg != UI_MSG_PARTY_OWN_PARTY || !MissionCliIsObserver())
            FrameSubscribe(view, msg);
}

bool GmViewOnHeroItemMessage(FrameId view, uint32_t msg, const void* param) {
    bool known = false;
    for (uint32_t mine : s_gmInputHeroItemMessages)
        known = known || mine == msg;
    if (!known)
        return false;
    // The test follows the table search, so an unknown message without data returns false and is
    // not logged here.
    if (!param) {
        LogMsg(LOG_ERROR, "GmView: UI message 0x%x without its data", msg);
        return true;
    }
    const auto* words = static_cast<const uint32_t*>(param);
    switch (msg) {
    case UI_MSG_ITEM_USE_ON_AGENT:
        IGmInputUseOnAgent(*static_cast<const GmItemUseOnAgentMsg*>(param));
        break;
    case UI_MSG_ITEM_MOVE:
        IGmInputMove(view, *static_cast<const GmItemMoveMsg*>(param));
        break;
    case UI_MSG_ITEM_KIT_SELECT:
        // The two words are kept as a pair; IGmMsgKit in GmViewMsg.cpp later validates the second
        // as the kit.
        GmViewSetPendingKit(words[0], words[1]);
        break;
    case UI_MSG_ITEM_DYE:
        GmViewDialogShow(view, GM_INPUT_DIALOG_DYE, true, param);
        break;
    case UI_MSG_ITEM_UPGRADE:
        IGmInputUpgrade(*static_cast<const GmInputUpgrade*>(param));
        break;
    case UI_MSG_PARTY_HERO_ADDED: {
        // The message can name a hero of another party member, so the owner is compared with the
        // own player before a commander is added.
        const PartyClient::HeroEntry* entry = static_cast<const PartyCliHeroMsg*>(param)->entry;
        if (entry && entry->owner == MissionCliGetPlayerId())
            GmHeroCommanderAdd(entry->value);
        break;
    }
    case UI_MSG_PARTY_HERO_REMOVED: {
        const auto* removed = static_cast<const GmInputHeroRemoved*>(param);
        if (removed->owner != MissionCliGetPlayerId())
            break;
        // The windows are told to close first, while the commander still has its slot; the slot is
        // given up afterwards.
        const uint32_t hero[1] = {removed->hero};
        FrameBroadcast(UI_MSG_HERO_COMMANDER_CLOSE, hero, nullptr);
        GmHeroCommanderRemove(removed->hero);
        break;
    }
    case UI_MSG_PARTY_OWN_PARTY:
        GmHeroCommanderSync();
        break;
    default:
        break;
    }
    return true;
}

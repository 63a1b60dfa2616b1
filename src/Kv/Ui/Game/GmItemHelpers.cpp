/*
 * Turns the item actions of the game windows into requests to the character and item clients. The
 * common step is deciding whose item it is: the controlled agent and an activated hero need
 * different requests, and any other agent asserts. Moving an item to a bag first sorts out placed
 * bags, whole stacks and part stacks, and hands an equipped item on to the unequip path. The one
 * piece of state is the replaceable sound procedure.
 */
#include "Kv/Ui/Game/GmItemHelpers.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"

namespace {

// While this is null, sounds go to the sound system.
void (*s_gmItemSoundProc)(uint32_t fileId);

void IGmItemSound(uint32_t fileId) {
    if (s_gmItemSoundProc) {
        s_gmItemSoundProc(fileId);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    UiSoundPlay(path, false);
}

// Fails on a bit above equipment slot 8: 0x200 loses its bit in the masking and no longer equals
// itself.
void IGmItemCheckMask(uint32_t equipMask) {
    ASSERT_MSG(equipMask == (equipMask & EQUIP_MASK_ALL),
               "equipMask == (equipMask & EQUIP_MASK_ALL)");
}

} // namespace

void GmItemTestSetSoundProc(void (*proc)(uint32_t fileId)) {
    s_gmItemSoundProc = proc;
}

bool GmItemEquipMaskTestSlots2To8(uint32_t equipMask) {
    IGmItemCheckMask(equipMask);
    // 0x1FC is bits 2 to 8, and the 3 in the next test is bits 0 and 1, so the two split the full
    // mask 0x1FF. A mask such as 5 has bits in both and passes both tests.
    return (equipMask & 0x1FC) != 0;
}

bool GmItemEquipMaskTestSlots0To1(uint32_t equipMask) {
    IGmItemCheckMask(equipMask);
    return (equipMask & 3) != 0;
}

AgentId GmItemInventoryToAgent(uint32_t inventoryId) {
    ASSERT_MSG(inventoryId, "inventoryId");
    if (inventoryId == ItemCliGetPlayerInventoryId())
        return CharCliAgentGetControlled();
    uint32_t index = 0;
    // The inventory isn't the own character's, so the activated heroes are searched one by one;
    // the index carries the position between calls.
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (hero->inventoryId == inventoryId)
            return hero->agent;
    return 0;
}

// The reverse of the inventory lookup, with the controlled agent again tested before the heroes.
uint32_t GmItemAgentToInventory(AgentId agentId) {
    ASSERT_MSG(agentId, "agentId");
    if (agentId == CharCliAgentGetControlled())
        return ItemCliGetPlayerInventoryId();
    const HeroActivated* hero = CharCliHeroFindActivated(agentId);
    return hero ? hero->inventoryId : 0;
}

void GmItemUseOnAgent(uint32_t sourceItemId, AgentId targetAgentId) {
    ASSERT_MSG(sourceItemId, "sourceItemId");
    ASSERT_MSG(targetAgentId, "targetAgentId");
    // The sound goes with the player's action and doesn't wait for any answer to the request.
    IGmItemSound(GM_ITEM_SOUND_USE);
    if (targetAgentId == CharCliAgentGetControlled())
        CharCliSendUseItem(sourceItemId);
    else if (CharCliHeroFindActivated(targetAgentId))
        CharCliSendHeroUseItem(targetAgentId, sourceItemId);
    else
        ASSERT_MSG(false, "targetAgentId is neither the controlled agent nor a hero");
}

void GmItemMoveToBag(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag,
                     uint32_t targetSlot) {
    ASSERT_MSG(sourceItemId, "sourceItemId");
    ASSERT_MSG(ItemCliValidate(sourceItemId), "ItemCliValidate(sourceItemId)");
    ASSERT_MSG(quantity, "quantity");
    ASSERT_MSG(targetBag < ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
    uint32_t placedSlot = ITEM_BAG_SLOT_NONE, placedCount = 0;
    ItemCliBagItemGetSlot(sourceItemId, &placedSlot, &placedCount);
    // A bag in use moves only when empty.
    if (placedSlot != ITEM_BAG_SLOT_NONE && placedCount)
        return;
    const uint32_t equipSlot = ItemCliGetEquipSlot(sourceItemId);
    const uint32_t total = ItemCliGetQuantity(sourceItemId);
    // The slot count stands for an item that isn't equipped. The choice below then runs from a
    // placed bag to a whole stack to a part: of a stack of 20, a quantity of 20 moves the item and
    // 5 splits it.
    if (equipSlot == ITEM_EQUIP_SLOTS) {
        if (placedSlot != ITEM_BAG_SLOT_NONE)
            ItemCliMoveBagItem(sourceItemId, targetBag, targetSlot);
        else if (quantity == total)
            ItemCliMoveItem(sourceItemId, int32_t(targetBag), targetSlot);
        else
            ItemCliMoveStack(sourceItemId, quantity, int32_t(targetBag), targetSlot);
        return;
    }
    ASSERT_MSG(quantity == total, "quantity == sourceQuantityTotal");
    const uint32_t inventory = ItemCliGetInventoryId(sourceItemId);
    ASSERT_MSG(inventory, "inventoryId");
    // The unequip request names an agent, not an inventory, so the owner is looked up from the
    // inventory the item is in.
    const AgentId owner = GmItemInventoryToAgent(inventory);
    ASSERT_MSG(owner, "sourceAgentId");
    GmItemAgentEquip(owner, equipSlot, int32_t(targetBag), targetSlot);
}

void GmItemAgentEquip(AgentId sourceAgentId, uint32_t equipSlot, int32_t targetBag,
                      uint32_t targetSlot) {
    ASSERT_MSG(sourceAgentId, "sourceAgentId");
    IGmItemSound(GM_ITEM_SOUND_UNEQUIP);
    const uint32_t bagId = ItemCliGetBagId(targetBag);
    // The slot is narrowed to 8 bits, which still holds 255, the value for anywhere in the bag.
    if (sourceAgentId == CharCliAgentGetControlled())
        CharCliSendUnequip(uint8_t(equipSlot), uint16_t(bagId), uint8_t(targetSlot));
    else if (CharCliHeroFindActivated(sourceAgentId))
        CharCliSendHeroUnequip(sourceAgentId, uint8_t(equipSlot), uint16_t(bagId),
                               uint8_t(targetSlot));
    else
        ASSERT_MSG(false, "sourceAgentId is neither the controlled agent nor a hero");
}

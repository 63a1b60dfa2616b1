// Bags, the items in them and the player's equipment sets. The server's messages are
// checked whole before anything changes: one that names a bag, item or slot the client
// does not hold, or a place that is taken, is logged and dropped.
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/ItemName.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <new>

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// An override item of this type is itself announced as shown in equip slot 0. For an override of
// another type, only the equipped items' own shown state changes.
constexpr uint8_t IT_BAG_TYPE_OVERRIDE_SHOWN = 6;

// The fields of the longest bag message (0x13e).
struct ItBagMsg {
    uint32_t id;
    // Every handler reads w[0] as the inventory id; the meaning of the other words depends on the
    // message. A handler may read only the words its own message carries, since a shorter message
    // ends before this array does.
    uint32_t w[6];
};

const ItBagMsg& IItBagMsg(const void* msg) {
    return *static_cast<const ItBagMsg*>(msg);
}

uint32_t IItBagItemId(const CItem* item) {
    return item ? item->itemId : 0;
}

bool IItBagIsEquip(const CBag* bag) {
    return bag->bagType == ITEM_BAG_TYPE_EQUIP;
}

CItem* IItBagEquipped(const CInventory* inventory, uint32_t slot) {
    return inventory->m_bagEquip ? inventory->m_bagEquip->GetItem(slot) : nullptr;
}

// Returns 1 if the equipped item is to be drawn, else 0. An override hides slots 0 and 1 alike,
// and a slot 0 item flagged ITEM_FLAG_HIDES_SECOND also hides slot 1. From slot 2 on, being in the
// inventory is enough.
uint32_t IItBagShown(const CInventory* inventory, const CItem* item, uint32_t slot) {
    if (!item->IsInInventory())
        return 0;
    if (slot == 0)
        return inventory->overrideId ? 0 : 1;
    if (slot == 1) {
        if (inventory->overrideId)
            return 0;
        const CItem* first = IItBagEquipped(inventory, 0);
        return first && (first->data.flags & ITEM_FLAG_HIDES_SECOND) ? 0 : 1;
    }
    return 1;
}

// Repeats the equip message for an item that has not moved, because its shown state can change
// when the other of slots 0 and 1 or the override does. An empty slot sends nothing for itself.
void IItBagAnnounceAgain(const CInventory* inventory, uint32_t slot) {
    if (const CItem* item = IItBagEquipped(inventory, slot))
        IItCliBroadcast(UI_MSG_ITEM_EQUIP, {inventory->inventoryId, item->itemId, slot,
                                            IItBagShown(inventory, item, slot)});
    if (slot == 0) {
        const CItem* over = IItCliItemFind(inventory->overrideId);
        if (over && over->GetType() == IT_BAG_TYPE_OVERRIDE_SHOWN)
            IItCliBroadcast(UI_MSG_ITEM_EQUIP, {inventory->inventoryId, over->itemId, 0, 1});
    }
}

// Keeps one bit per equipment set in the item's setMask. With setMask 3, turning set 1 off leaves
// 1, so the item still counts as part of set 0. An id the client does not know is skipped without
// a log entry, so a set may name an item that has no mask here.
void IItBagSetMask(const CInventory* inventory, uint32_t itemId, uint32_t set, bool on) {
    CItem* item = IItCliItemFind(itemId);
    if (!item)
        return;
    if (on)
        item->setMask = uint8_t(item->setMask | 1u << set);
    else
        item->setMask = uint8_t(item->setMask & ~(1u << set));
    IItCliBroadcast(UI_MSG_ITEM_SET_MASK, {inventory->inventoryId, itemId, item->setMask});
}

// Sets belong to the player inventory: another inventory's are never touched.
void IItBagSetFill(CInventory* inventory, uint32_t set, uint32_t first, uint32_t second) {
    if (inventory->isOther & 1)
        return;
    const uint32_t wanted[2] = {first, second};
    for (uint32_t pos = 0; pos < 2; ++pos) {
        // Taken by reference so that the new id lands in the inventory itself. The old id must be
        // read before it is overwritten, because its item has to lose this set's bit.
        uint32_t& stored = inventory->sets[set][pos];
        if (stored == wanted[pos])
            continue;
        if (stored)
            IItBagSetMask(inventory, stored, set, false);
        if (wanted[pos])
            IItBagSetMask(inventory, wanted[pos], set, true);
        stored = wanted[pos];
    }
    // Sent once for both entries, and also when neither of them differed.
    IItCliBroadcast(UI_MSG_ITEM_EQUIP_SET_CHANGE, {inventory->inventoryId, set});
}

// Makes the selected set mirror equip slots 0 and 1, with 0 for an empty slot. IItBagPlace and
// IItBagRemove call it after they change the equip bag, so it reads the new state.
void IItBagSetFillCurrent(CInventory* inventory) {
    IItBagSetFill(inventory, inventory->currentSet, IItBagItemId(IItBagEquipped(inventory, 0)),
                  IItBagItemId(IItBagEquipped(inventory, 1)));
}

// Takes an item out of every set whose bit it carries, for when it goes where sets cannot draw on
// it, such as a storage bag. Only items whose type belongs in equip slot 0 or 1 can be in a set,
// so others return early.
void IItBagSetCleanup(CInventory* inventory, const CItem* item) {
    if (inventory->isOther & 1)
        return;
    const uint32_t equipSlot = ItemNameItemTypeGetEquipSlot(item->GetType());
    if (equipSlot > 1)
        return;
    ASSERT_MSG(!(item->setMask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        // SetFill clears bits in this same mask while the loop runs. That does no harm, as the bit
        // it clears belongs to the set just tested. With setMask 2, set 0 is passed over and set 1
        // is emptied at this item's position.
        if (!(item->setMask & 1u << set))
            continue;
        // Only the item's own position is emptied; the other entry is passed back unchanged so
        // that the partner stays in the set.
        if (equipSlot == 1)
            IItBagSetFill(inventory, set, inventory->sets[set][0], 0);
        else
            IItBagSetFill(inventory, set, 0, inventory->sets[set][1]);
    }
}

// The one path into a bag; the caller has checked the bag, the slot and the item.
void IItBagPlace(CInventory* inventory, CItem* item, CBag* bag, uint32_t slot) {
    ASSERT_MSG(bag && !bag->GetItem(slot) && slot < bag->items.Count(),
               "!bagParent->GetItem(slot)");
    // The array, the count and the item's back links change together, before any broadcast.
    // IItBagMove relies on itemCount matching the filled slots, and IItBagShown looks the slot 0
    // item up through the equip bag.
    bag->items[slot] = item;
    ++bag->itemCount;
    item->internal |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->bagParent = bag;
    item->slot = uint8_t(slot);
    const uint32_t inventoryId = inventory ? inventory->inventoryId : 0;
    if (IItBagIsEquip(bag)) {
        IItCliBroadcast(UI_MSG_ITEM_EQUIP,
                        {inventoryId, item->itemId, slot,
                         inventory ? IItBagShown(inventory, item, slot) : 1});
        // Slots 0 and 1 affect each other, and 1 - slot names the other one. Putting an item with
        // ITEM_FLAG_HIDES_SECOND into slot 0, for example, turns the slot 1 item from shown to
        // hidden, so that one is announced again.
        if (inventory && slot < 2) {
            IItBagAnnounceAgain(inventory, 1 - slot);
            IItBagSetFillCurrent(inventory);
        }
    } else {
        IItCliBroadcast(UI_MSG_ITEM_PLACE, {inventoryId, item->itemId, bag->bagSlot, slot});
    }
}

// The reverse of IItBagPlace. The inventory may be null for a bag that belongs to none; the
// messages then carry inventory id 0, and no set is touched.
void IItBagRemove(CInventory* inventory, CItem* item) {
    CBag* bag = item->bagParent;
    // Bag and slot are kept in locals because the item's own links are cleared below, while the
    // messages still need the old place.
    const uint32_t slot = item->slot;
    ASSERT_MSG(bag && bag->GetItem(slot) == item, "bag->GetItem(slot) == item");
    bag->items[slot] = nullptr;
    --bag->itemCount;
    item->internal &= uint8_t(~ITEM_FLAG_INTERNAL_INVENTORY);
    item->bagParent = nullptr;
    item->slot = 0;
    const uint32_t inventoryId = inventory ? inventory->inventoryId : 0;
    if (IItBagIsEquip(bag)) {
        IItCliBroadcast(UI_MSG_ITEM_UNEQUIP, {inventoryId, item->itemId, slot});
        if (inventory && slot < 2)
            IItBagAnnounceAgain(inventory, 1 - slot);
        // The equip bag has no place among the numbered bags, so ITEM_BAG_SLOT_NONE stands in the
        // bag word. An equipped item thus sends two messages, unequip and then remove, with the
        // neighbour's fresh state between them.
        IItCliBroadcast(UI_MSG_ITEM_REMOVE, {inventoryId, item->itemId, ITEM_BAG_SLOT_NONE, slot});
        if (inventory && slot < 2)
            IItBagSetFillCurrent(inventory);
    } else {
        IItCliBroadcast(UI_MSG_ITEM_REMOVE, {inventoryId, item->itemId, bag->bagSlot, slot});
    }
}

// An item taken out of a bag without a word to the UI (the bag goes away).
void IItBagDrop(CItem* item) {
    // Touches the item only. The caller must deal with the bag's slot and itemCount:
    // IItBagOnResize lowers the count itself, and IItBagFree destroys the bag.
    item->internal &= uint8_t(~ITEM_FLAG_INTERNAL_INVENTORY);
    item->bagParent = nullptr;
    item->slot = 0;
}

// Announces the bag first and then its items, so a listener hears of the bag before anything is
// placed in it. Bag types other than basic are not announced.
void IItBagAnnounceAdd(const CInventory* inventory, const CBag* bag) {
    if (bag->bagType != ITEM_BAG_TYPE_BASIC)
        return;
    IItCliBroadcast(UI_MSG_ITEM_BAG_ADD,
                    {inventory->inventoryId, bag->bagSlot, IItBagItemId(bag->bagItem)});
    for (uint32_t slot = 0; slot < bag->items.Count(); ++slot)
        if (const CItem* item = bag->items[slot])
            IItCliBroadcast(UI_MSG_ITEM_PLACE,
                            {inventory->inventoryId, item->itemId, bag->bagSlot, slot});
}

// Mirrors IItBagAnnounceAdd in reverse order, items before their bag. The item array must still be
// filled when this is called, since the messages are built from it.
void IItBagAnnounceRemove(const CInventory* inventory, const CBag* bag) {
    if (bag->bagType != ITEM_BAG_TYPE_BASIC)
        return;
    for (uint32_t slot = 0; slot < bag->items.Count(); ++slot)
        if (const CItem* item = bag->items[slot])
            IItCliBroadcast(UI_MSG_ITEM_REMOVE,
                            {inventory->inventoryId, item->itemId, bag->bagSlot, slot});
    IItCliBroadcast(UI_MSG_ITEM_BAG_REMOVE, {inventory->inventoryId, bag->bagSlot});
}

// Builds a bag record with all its slots empty and enters it in m_bagArray. It belongs to no
// inventory until IItBagJoin. The memory comes from MemAlloc with placement new, which is why
// IItBagFree calls the destructor and MemFree instead of delete.
CBag* IItBagNew(uint32_t bagType, uint32_t bagSlot, uint32_t bagId, uint32_t slotCount) {
    ItemCliContext* context = IItCliGet();
    auto* bag = new (MemAlloc(sizeof(CBag))) CBag{};
    bag->bagType = bagType;
    bag->bagSlot = bagSlot;
    bag->bagId = bagId;
    bag->items.SetCount(slotCount);
    for (CItem*& slot : bag->items)
        slot = nullptr;
    // Freed records leave null holes in m_bagArray, and bagFree remembers their indexes. Reusing a
    // hole keeps the array from growing as bags come and go.
    if (context->bagFree.Count()) {
        const uint32_t index = *context->bagFree.Top();
        context->bagFree.Shrink(context->bagFree.Count() - 1);
        context->m_bagArray[index] = bag;
    } else {
        context->m_bagArray.Add(bag);
    }
    return bag;
}

// Frees the record; whatever still points at it (its inventory, its items, its bag item)
// lets go first.
void IItBagFree(CBag* bag) {
    ItemCliContext* context = IItCliGet();
    uint32_t index = 0;
    while (index < context->m_bagArray.Count() && context->m_bagArray[index] != bag)
        ++index;
    ASSERT_MSG(index != context->m_bagArray.Count(), "slot != m_bagArray.Count()");
    // A bag taken off by an unequip or remove message keeps its inventory pointer, though its slot
    // may hold a different bag by now. Comparing pointers first prevents clearing that newer bag
    // or lowering storageBagCount twice.
    if (CInventory* inventory = bag->inventory) {
        if (inventory->m_bagEquip == bag)
            inventory->m_bagEquip = nullptr;
        if (bag->bagSlot < ITEM_BAG_SLOTS && inventory->m_bag[bag->bagSlot] == bag) {
            inventory->m_bag[bag->bagSlot] = nullptr;
            if (bag->bagType == ITEM_BAG_TYPE_STORAGE)
                --inventory->storageBagCount;
        }
    }
    for (CItem* item : bag->items)
        if (item)
            IItBagDrop(item);
    if (bag->bagItem)
        bag->bagItem->ownBag = nullptr;
    // The entry is set to null instead of being removed, so other indexes stay valid. Callers can
    // therefore free bags while they loop over m_bagArray.
    context->m_bagArray[index] = nullptr;
    context->bagFree.Add(index);
    bag->~CBag();
    MemFree(bag);
}

CBag* IItBagFindLogged(const char* function, uint32_t bagId, const char* what = "bag") {
    CBag* bag = IItCliBagFind(bagId);
    if (!bag)
        LogMsg(LOG_ERROR, "%s (bag %u): %s", function, bagId, what);
    return bag;
}

// True only if the slot lies within the bag and is empty. Handlers ask this before they change
// anything, because IItBagPlace merely asserts the same condition.
bool IItBagSlotFree(const char* function, const CBag* bag, uint32_t slot) {
    if (slot < bag->items.Count() && !bag->items[slot])
        return true;
    LogMsg(LOG_ERROR, "%s (bag %u, slot %u): !bagParent->GetItem(slot)", function, bag->bagId,
           slot);
    return false;
}

// The slot number in the message counts only for basic and storage bags. Two types have a fixed
// slot, 5 or 6, whatever the server sent, and the equip bag gets ITEM_BAG_SLOT_NONE as it hangs on
// m_bagEquip.
uint32_t IItBagSlotOfType(uint32_t bagType, uint32_t bagSlot) {
    switch (bagType) {
    case ITEM_BAG_TYPE_BASIC:
    case ITEM_BAG_TYPE_STORAGE:
        return bagSlot;
    case ITEM_BAG_TYPE_SLOT6:
        return 6;
    case ITEM_BAG_TYPE_SLOT5:
        return 5;
    default:
        return ITEM_BAG_SLOT_NONE;
    }
}

// Whether the bag may join the inventory's slot (a same-id bag that leaves first aside).
bool IItBagSlotOpen(const char* function, const CInventory* inventory, uint32_t bagType,
                    uint32_t bagSlot, uint32_t bagId) {
    const CBag* there = bagType == ITEM_BAG_TYPE_EQUIP ? inventory->m_bagEquip
                        : bagSlot < ITEM_BAG_SLOTS     ? inventory->m_bag[bagSlot]
                                                       : nullptr;
    // A bag with the same id does not block the slot, because the create and equip handlers free
    // the old record of that id before they join the new one.
    if (!there || there->bagId == bagId)
        return true;
    LogMsg(LOG_ERROR, "%s (inventory %u, bag %u): %s", function, inventory->inventoryId, bagId,
           bagType == ITEM_BAG_TYPE_EQUIP ? "!m_bagEquip" : "!m_bag[bagSlot]");
    return false;
}

// The bag item provides this bag alone.
void IItBagTakeBagItem(CBag* bag, CItem* bagItem) {
    bag->bagItem = bagItem;
    if (!bagItem)
        return;
    // If the item already provided another bag, that bag lets go first; otherwise two bags would
    // name the same item while ownBag could point back to only one.
    if (bagItem->ownBag)
        bagItem->ownBag->bagItem = nullptr;
    // A bag item in use counts as in the inventory although it lies in no bag: its bagParent is
    // null and only ownBag leads to the inventory.
    bagItem->internal |= ITEM_FLAG_INTERNAL_INVENTORY;
    bagItem->ownBag = bag;
}

void IItBagJoin(CInventory* inventory, CBag* bag) {
    if (bag->bagType == ITEM_BAG_TYPE_EQUIP) {
        inventory->m_bagEquip = bag;
    } else {
        // A slot number outside the table is not linked, and such a bag gets no inventory and no
        // announcement.
        if (bag->bagSlot >= ITEM_BAG_SLOTS)
            return;
        inventory->m_bag[bag->bagSlot] = bag;
        if (bag->bagType == ITEM_BAG_TYPE_STORAGE)
            ++inventory->storageBagCount;
    }
    bag->inventory = inventory;
    IItBagAnnounceAdd(inventory, bag);
}

CInventory* IItBagPlayer() {
    CInventory* inventory = IItCliGet()->playerInventory;
    ASSERT_MSG(inventory, "inventory");
    return inventory;
}

// The slot must be in range, which the asserts enforce, so -1 has to be handled by the caller. The
// result is null when no bag is in that slot.
CBag* IItBagPlayerBag(uint32_t bagSlot) {
    ASSERT_MSG(int32_t(bagSlot) >= 0, "bagSlot >= 0");
    ASSERT_MSG(bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    return IItBagPlayer()->m_bag[bagSlot];
}

// Appends item ids at out[*count], so several calls can fill one buffer, and max limits the total
// rather than each call. With max 5 and *count 3, at most two more ids are written, to out[3] and
// out[4].
void IItBagCollect(const CInventory* inventory, uint32_t bagType, uint32_t max, uint32_t* out,
                   uint32_t* count) {
    uint32_t first = 0, last = 0;
    switch (bagType) {
    case ITEM_BAG_TYPE_BASIC:
        first = ITEM_BAG_SLOT_BASIC_FIRST, last = ITEM_BAG_SLOT_BASIC_LAST;
        break;
    case ITEM_BAG_TYPE_EQUIP:
        // first and last both stay 0, so the loop below runs exactly once and takes m_bagEquip
        // instead of a numbered bag.
        break;
    case ITEM_BAG_TYPE_SLOT6:
        first = last = 6;
        break;
    case ITEM_BAG_TYPE_STORAGE:
        first = 7, last = ITEM_BAG_SLOTS - 1;
        break;
    case ITEM_BAG_TYPE_SLOT5:
        first = last = 5;
        break;
    default:
        ErrAssert("No valid case for switch variable 'bagType'", __FILE__, __LINE__);
    }
    for (uint32_t s = first; s <= last; ++s) {
        const CBag* bag = bagType == ITEM_BAG_TYPE_EQUIP ? inventory->m_bagEquip : inventory->m_bag[s];
        for (uint32_t i = 0; bag && i < bag->items.Count() && *count < max; ++i)
            if (bag->items[i])
                out[(*count)++] = bag->items[i]->itemId;
    }
}

// Asks the server to move an item or part of a stack; nothing changes locally here. Returns false
// without sending when there is no bag to move to, the item is already in that place, or count
// exceeds the stack.
bool IItBagMove(uint32_t msgId, uint32_t itemId, uint32_t count, int32_t bagSlot, uint32_t slot) {
    CItem* item = IItCliApiItem(itemId);
    CInventory* inventory = IItBagPlayer();
    const CBag* bag = nullptr;
    if (bagSlot == -1) {
        // With bagSlot -1 the caller's slot is ignored: the first basic bag with room is taken,
        // and its first empty slot. If slots 0 and 1 are filled and 2 is empty, slot becomes 2.
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST && !bag; ++s) {
            const CBag* basic = inventory->m_bag[s];
            if (basic && basic->itemCount < basic->items.Count()) {
                bag = basic;
                // The loop has no bound of its own. It ends because itemCount below the slot count
                // means at least one entry is null, so itemCount must stay exact.
                for (slot = 0; basic->items[slot]; ++slot) {
                }
            }
        }
    } else {
        bag = IItBagPlayerBag(uint32_t(bagSlot));
    }
    if (!bag || (item->bagParent == bag && item->slot == slot))
        return false;
    if (msgId == 0x71) {
        // The struct is sent as it lies in memory, so the order and width of its fields are the
        // message format.
        const struct {
            uint32_t id, item, bag, slot;
        } record = {0x71, itemId, bag->bagId, slot};
        IItCliSend(&record, sizeof(record));
    } else {
        if (count > item->quantity)
            return false;
        const struct {
            uint32_t id, item, count, bag, slot;
        } record = {0x74, itemId, count, bag->bagId, slot};
        IItCliSend(&record, sizeof(record));
    }
    return true;
}

} // namespace

// The list may hold at most five words, the size of payload; words not given are sent as 0. The
// payload lives on this function's stack, so its address is good only until the function returns.
void IItCliBroadcast(uint32_t uiMsg, std::initializer_list<uint32_t> words) {
    uint32_t payload[5] = {};
    uint32_t i = 0;
    for (uint32_t word : words)
        payload[i++] = word;
    FrameBroadcast(uiMsg, payload, nullptr);
}

CBag* IItCliBagFind(uint32_t bagId) {
    for (CBag* bag : IItCliGet()->m_bagArray)
        if (bag && bag->bagId == bagId)
            return bag;
    return nullptr;
}

// Both arrays are emptied together after the records are freed. Indexes left in bagFree would
// otherwise point past the end of the cleared m_bagArray.
void IItCliBagClear() {
    ItemCliContext* context = IItCliGet();
    for (CBag* bag : context->m_bagArray)
        if (bag)
            IItBagFree(bag);
    context->m_bagArray.Clear();
    context->bagFree.Clear();
}

// Cuts every link from bags, sets and overrides to an item. Removal from its bag still sends the
// usual messages, while the loop over all inventories clears leftover ids silently.
void IItCliBagForgetItem(CItem* item) {
    if (item->bagParent)
        IItBagRemove(item->bagParent->inventory, item);
    if (item->ownBag)
        item->ownBag->bagItem = nullptr;
    item->ownBag = nullptr;
    for (CInventory* inventory : IItCliGet()->inventoryTable) {
        if (inventory->overrideId == item->itemId)
            inventory->overrideId = 0;
        // The inner arrays are bound by reference so that clearing an id changes the inventory,
        // not a copy.
        for (uint32_t(&set)[2] : inventory->sets)
            for (uint32_t& id : set)
                if (id == item->itemId)
                    id = 0;
    }
}

void IItCliInventoryFreeBags(CInventory* inventory) {
    for (CBag* bag : IItCliGet()->m_bagArray)
        if (bag && bag->inventory == inventory)
            IItBagFree(bag);
}

// ----- Server messages.

uint32_t IItBagOnPlace(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliItemPlace", m.w[0]);
    // Each lookup runs only if the one before it succeeded, so a bad message logs its first
    // failure alone. The other handlers chain their lookups in the same way.
    CItem* item = inventory ? IItCliItemLogged("ItemCliItemPlace", m.w[1]) : nullptr;
    CBag* bag = item ? IItBagFindLogged("ItemCliItemPlace", m.w[2], "bagParent") : nullptr;
    if (!bag || !IItBagSlotFree("ItemCliItemPlace", bag, m.w[3]))
        return 1;
    // An item that lies in a bag must come through the move message, which takes it out first.
    // Placing it here would leave the old bag still pointing at it.
    if (item->bagParent) {
        LogMsg(LOG_ERROR, "ItemCliItemPlace (item %u): already in bag %u", item->itemId,
               item->bagParent->bagId);
        return 1;
    }
    IItBagPlace(inventory, item, bag, m.w[3]);
    if (item->data.flags & ITEM_FLAG_COMPOSITE)
        IItCliCompositeFetch(item->data.modelFileId);
    return 1;
}

uint32_t IItBagOnCreate(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagCreate", m.w[0]);
    if (!inventory)
        return 1;
    const uint32_t bagType = m.w[1];
    const uint32_t bagId = m.w[3];
    if (bagType < ITEM_BAG_TYPE_BASIC || bagType > ITEM_BAG_TYPE_SLOT5) {
        LogMsg(LOG_ERROR, "ItemCliBagCreate (bag %u, type %u): No valid case for switch variable 'bagType'",
               bagId, bagType);
        return 1;
    }
    const uint32_t bagSlot = IItBagSlotOfType(bagType, m.w[2]);
    if (!IItBagSlotOpen("ItemCliBagCreate", inventory, bagType, bagSlot, bagId))
        return 1;
    // The old record goes only after the type and slot checks have passed, so a rejected message
    // leaves it intact. Freeing it also releases its bag item, which the new bag may then take.
    if (CBag* old = IItCliBagFind(bagId))
        IItBagFree(old);
    CBag* bag = IItBagNew(bagType, bagSlot, bagId, m.w[4]);
    IItBagTakeBagItem(bag, IItCliItemFind(m.w[5]));
    IItBagJoin(inventory, bag);
    return 1;
}

uint32_t IItBagOnEquipBag(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagEquip", m.w[0]);
    CItem* item = inventory ? IItCliItemLogged("ItemCliBagEquip", m.w[4]) : nullptr;
    if (!item)
        return 1;
    const uint32_t bagSlot = m.w[1];
    const uint32_t bagId = m.w[2];
    if (bagSlot >= ITEM_BAG_SLOTS) {
        LogMsg(LOG_ERROR, "ItemCliBagEquip (bag %u, slot %u): bagSlot < ITEM_BAG_SLOTS", bagId,
               bagSlot);
        return 1;
    }
    if (!IItBagSlotOpen("ItemCliBagEquip", inventory, ITEM_BAG_TYPE_BASIC, bagSlot, bagId))
        return 1;
    // The item becomes the bag's own item and must not lie in a bag as well. It is taken out
    // before the old record is freed, so it leaves with the normal messages even if it lay in that
    // very bag.
    if (item->bagParent) {
        const bool cleanup = item->setMask != 0;
        IItBagRemove(inventory, item);
        if (cleanup)
            IItBagSetCleanup(inventory, item);
    }
    if (CBag* old = IItCliBagFind(bagId))
        IItBagFree(old);
    CBag* bag = IItBagNew(ITEM_BAG_TYPE_BASIC, bagSlot, bagId, m.w[3]);
    IItBagTakeBagItem(bag, item);
    IItBagJoin(inventory, bag);
    return 1;
}

uint32_t IItBagOnUnequipBag(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagUnequip", m.w[0]);
    CItem* item = inventory ? IItCliItemLogged("ItemCliBagUnequip", m.w[1]) : nullptr;
    CBag* target = item ? IItBagFindLogged("ItemCliBagUnequip", m.w[2], "targetBag") : nullptr;
    if (!target)
        return 1;
    CBag* own = item->ownBag;
    // The item must provide a basic bag that sits in this inventory, and it cannot be put into the
    // bag it provides. It must also lie in no bag yet, because IItBagPlace does not unlink an
    // earlier place.
    if (!own || own->bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inventory->m_bag[own->bagSlot] != own ||
        own == target || item->bagParent) {
        LogMsg(LOG_ERROR, "ItemCliBagUnequip (item %u): no basic bag of this inventory",
               item->itemId);
        return 1;
    }
    if (!IItBagSlotFree("ItemCliBagUnequip", target, m.w[3]))
        return 1;
    // The bag leaves its slot but its record stays in m_bagArray with its contents, until a bag
    // with the same id replaces it or the inventory's bags are freed.
    inventory->m_bag[own->bagSlot] = nullptr;
    IItBagAnnounceRemove(inventory, own);
    own->bagItem = nullptr;
    item->ownBag = nullptr;
    IItBagPlace(inventory, item, target, m.w[3]);
    return 1;
}

uint32_t IItBagOnRemoveBag(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagRemove", m.w[0]);
    CBag* bag = inventory ? IItBagFindLogged("ItemCliBagRemove", m.w[1]) : nullptr;
    if (!bag)
        return 1;
    const bool equip = IItBagIsEquip(bag);
    if (equip ? inventory->m_bagEquip != bag
              : bag->bagSlot >= ITEM_BAG_SLOTS || inventory->m_bag[bag->bagSlot] != bag) {
        LogMsg(LOG_ERROR, "ItemCliBagRemove (bag %u): %s", bag->bagId,
               equip ? "m_bagEquip" : "m_bag[bagSlot]");
        return 1;
    }
    if (bag->bagItem)
        bag->bagItem->ownBag = nullptr;
    bag->bagItem = nullptr;
    for (CItem* item : bag->items) {
        if (!item)
            continue;
        // The items lose the inventory flag but stay in the bag's array with their links, as the
        // bag is only detached here. IItBagAnnounceRemove below still walks that array.
        item->internal &= uint8_t(~ITEM_FLAG_INTERNAL_INVENTORY);
        if (item->setMask)
            IItBagSetCleanup(inventory, item);
    }
    if (equip) {
        inventory->m_bagEquip = nullptr;
    } else {
        inventory->m_bag[bag->bagSlot] = nullptr;
        if (bag->bagType == ITEM_BAG_TYPE_STORAGE)
            --inventory->storageBagCount;
    }
    IItBagAnnounceRemove(inventory, bag);
    return 1;
}

uint32_t IItBagOnCompact(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagCompact", m.w[0]);
    CBag* bag = inventory ? IItBagFindLogged("ItemCliBagCompact", m.w[1]) : nullptr;
    if (!bag)
        return 1;
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->items.Count(); ++from) {
        if (CItem* item = bag->items[from]) {
            // The old slot is cleared before the new one is written, so an item that stays put (to
            // equal to from) survives. As to never passes from, no unmoved item is overwritten.
            // Slots A, empty, B, empty, C become A, B, C with slots 0, 1 and 2.
            bag->items[from] = nullptr;
            bag->items[to] = item;
            item->slot = uint8_t(to++);
        }
    }
    if (bag->bagType == ITEM_BAG_TYPE_BASIC)
        IItCliBroadcast(UI_MSG_ITEM_BAG_COMPACT, {inventory->inventoryId, bag->bagSlot});
    return 1;
}

uint32_t IItBagOnResize(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagResize", m.w[0]);
    CBag* bag = inventory ? IItBagFindLogged("ItemCliBagResize", m.w[1]) : nullptr;
    if (!bag)
        return 1;
    const uint32_t count = m.w[2];
    const uint32_t old = bag->items.Count();
    // Items beyond the new end must be unlinked before the array shrinks. Going from 10 slots to 5
    // drops whatever is in 5 to 9, with no remove message for each; when growing, this loop does
    // not run.
    for (uint32_t slot = count; slot < old; ++slot) {
        if (CItem* item = bag->items[slot]) {
            IItBagDrop(item);
            --bag->itemCount;
        }
    }
    bag->items.SetCount(count);
    // New slots are set to null, since an empty slot is recognised by a null pointer. Growing from
    // 5 to 10 clears slots 5 to 9.
    for (uint32_t slot = old; slot < count; ++slot)
        bag->items[slot] = nullptr;
    IItCliBroadcast(UI_MSG_ITEM_BAG_RESIZE, {inventory->inventoryId, bag->bagSlot, count});
    return 1;
}

uint32_t IItBagOnSwapBags(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliBagSwap", m.w[0]);
    const uint32_t slot1 = m.w[1], slot2 = m.w[2];
    if (!inventory || slot1 == slot2)
        return 1;
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST) {
        LogMsg(LOG_ERROR,
               "ItemCliBagSwap (slots %u, %u): slot1 >= ITEM_BAG_SLOT_BASIC_FIRST && slot1 <= "
               "ITEM_BAG_SLOT_BASIC_LAST",
               slot1, slot2);
        return 1;
    }
    CBag* bag1 = inventory->m_bag[slot1];
    inventory->m_bag[slot1] = inventory->m_bag[slot2];
    inventory->m_bag[slot2] = bag1;
    // Either slot may be empty. A bag's own bagSlot has to follow the swap, because messages,
    // queries and IItBagFree look it up there.
    if (inventory->m_bag[slot1])
        inventory->m_bag[slot1]->bagSlot = slot1;
    if (inventory->m_bag[slot2])
        inventory->m_bag[slot2]->bagSlot = slot2;
    IItCliBroadcast(UI_MSG_ITEM_BAG_SWAP, {inventory->inventoryId, slot1, slot2});
    return 1;
}

uint32_t IItBagOnMove(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliItemMove", m.w[0]);
    CItem* item = inventory ? IItCliItemLogged("ItemCliItemMove", m.w[1]) : nullptr;
    CBag* bag = item ? IItBagFindLogged("ItemCliItemMove", m.w[2]) : nullptr;
    if (!bag)
        return 1;
    // A move to the item's present place is allowed although the slot is taken, since the item
    // itself fills it. It is removed and placed again, which repeats the messages.
    const bool same = item->bagParent == bag && item->slot == m.w[3];
    if (!same && !IItBagSlotFree("ItemCliItemMove", bag, m.w[3]))
        return 1;
    if (item->bagParent)
        IItBagRemove(inventory, item);
    IItBagPlace(inventory, item, bag, m.w[3]);
    // Items in storage do not stay in equipment sets.
    if (bag->bagType == ITEM_BAG_TYPE_STORAGE)
        IItBagSetCleanup(inventory, item);
    return 1;
}

uint32_t IItBagOnTakeOut(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliItemTakeOut", m.w[0]);
    CItem* item = inventory ? IItCliItemFind(m.w[1]) : nullptr;
    if (!item)
        return 1;
    if (!item->bagParent) {
        LogMsg(LOG_ERROR, "ItemCliItemTakeOut (item %u): bag", item->itemId);
        return 1;
    }
    IItBagRemove(inventory, item);
    // Removal from equip slot 0 or 1 has already updated the selected set; this clears the item
    // from whatever sets remain.
    if (item->setMask)
        IItBagSetCleanup(inventory, item);
    return 1;
}

uint32_t IItBagOnSwapItems(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliItemSwap", m.w[0]);
    CItem* item1 = inventory ? IItCliItemLogged("ItemCliItemSwap", m.w[1], "item1") : nullptr;
    CItem* item2 = item1 ? IItCliItemLogged("ItemCliItemSwap", m.w[2], "item2") : nullptr;
    if (!item2 || item1 == item2)
        return 1;
    if (!item1->IsInInventory() || !item1->bagParent || !item2->IsInInventory() ||
        !item2->bagParent) {
        LogMsg(LOG_ERROR, "ItemCliItemSwap (items %u, %u): item1->IsInInventory()",
               item1->itemId, item2->itemId);
        return 1;
    }
    CBag* bag1 = item1->bagParent;
    CBag* bag2 = item2->bagParent;
    // Both slots are saved first because IItBagRemove resets item->slot to 0.
    const uint32_t slot1 = item1->slot, slot2 = item2->slot;
    // The test is crosswise: item1 is bound for bag2, so bag2's type decides whether item1 leaves
    // its sets.
    if (bag2->bagType == ITEM_BAG_TYPE_STORAGE)
        IItBagSetCleanup(inventory, item1);
    if (bag1->bagType == ITEM_BAG_TYPE_STORAGE)
        IItBagSetCleanup(inventory, item2);
    // Both items must be out before either is placed, as IItBagPlace requires an empty slot.
    IItBagRemove(inventory, item1);
    IItBagRemove(inventory, item2);
    IItBagPlace(inventory, item1, bag2, slot2);
    IItBagPlace(inventory, item2, bag1, slot1);
    return 1;
}

uint32_t IItBagOnOverride(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliSetOverride", m.w[0]);
    if (!inventory)
        return 1;
    // An id the client does not know is stored as 0, which means no override. Both slots are then
    // announced again, since the override decides whether either is shown.
    inventory->overrideId = IItCliItemFind(m.w[1]) ? m.w[1] : 0;
    IItBagAnnounceAgain(inventory, 0);
    IItBagAnnounceAgain(inventory, 1);
    return 1;
}

uint32_t IItBagOnSetFill(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliEquipSetFill", m.w[0]);
    if (!inventory)
        return 1;
    if (m.w[1] >= ITEM_PLAYER_EQUIP_SETS) {
        LogMsg(LOG_ERROR, "ItemCliEquipSetFill (set %u): set < ITEM_PLAYER_EQUIP_SETS", m.w[1]);
        return 1;
    }
    // Unknown item ids become 0, an empty entry, and do not reject the message.
    IItBagSetFill(inventory, m.w[1], IItCliItemFind(m.w[2]) ? m.w[2] : 0,
                  IItCliItemFind(m.w[3]) ? m.w[3] : 0);
    return 1;
}

uint32_t IItBagOnSetSelect(const void* msg, void*) {
    const ItBagMsg& m = IItBagMsg(msg);
    CInventory* inventory = IItCliInventoryLogged("ItemCliEquipSetSelect", m.w[0]);
    if (!inventory || (inventory->isOther & 1))
        return 1;
    if (m.w[1] >= ITEM_PLAYER_EQUIP_SETS) {
        LogMsg(LOG_ERROR, "ItemCliEquipSetSelect (set %u): set < ITEM_PLAYER_EQUIP_SETS", m.w[1]);
        return 1;
    }
    if (m.w[1] == inventory->currentSet)
        return 1;
    // Only the selection changes, not the equipped items. Later changes in equip slots 0 and 1 are
    // written to the set selected at that moment, so the others keep their entries.
    inventory->currentSet = m.w[1];
    IItCliBroadcast(UI_MSG_ITEM_EQUIP_SET_SELECT, {inventory->inventoryId, m.w[1]});
    return 1;
}

// ----- Queries and commands.

uint32_t ItemCliGetStorageBagCount() {
    return IItBagPlayer()->storageBagCount;
}

uint32_t ItemCliGetInventoryId(uint32_t itemId) {
    const CItem* item = IItCliItemFind(itemId);
    // A bag item in use has no bagParent, so its inventory is found through the bag it provides.
    // An unknown or loose item gives 0.
    const CBag* bag = !item ? nullptr : item->bagParent ? item->bagParent : item->ownBag;
    return bag && bag->inventory ? bag->inventory->inventoryId : 0;
}

uint32_t ItemCliGetBagSlot(uint32_t itemId) {
    const CItem* item = IItCliApiItem(itemId);
    // ITEM_BAG_SLOT_NONE is returned for a loose item and also for an equipped one, because the
    // equip bag carries that value as its bagSlot.
    return item->bagParent ? item->bagParent->bagSlot : ITEM_BAG_SLOT_NONE;
}

uint32_t ItemCliGetEquipSlot(uint32_t itemId) {
    const CItem* item = IItCliApiItem(itemId);
    // ITEM_EQUIP_SLOTS, one past the last valid slot, means not equipped.
    return item->bagParent && IItBagIsEquip(item->bagParent) ? item->slot : ITEM_EQUIP_SLOTS;
}

void ItemCliBagItemGetSlot(uint32_t itemId, uint32_t* outSlot, uint32_t* outCount) {
    const CItem* item = IItCliApiItem(itemId);
    *outSlot = ITEM_BAG_SLOT_NONE;
    *outCount = 0;
    if (item->GetType() == ITEM_TYPE_BAG && item->ownBag) {
        *outSlot = item->ownBag->bagSlot;
        *outCount = item->ownBag->itemCount;
    }
}

bool ItemCliIsBasicBagSlot(uint32_t bagSlot) {
    return bagSlot <= ITEM_BAG_SLOT_BASIC_LAST;
}

uint32_t ItemCliGetBagId(int32_t bagSlot) {
    if (bagSlot == -1)
        return 0;
    const CBag* bag = IItBagPlayerBag(uint32_t(bagSlot));
    return bag ? bag->bagId : 0;
}

uint32_t ItemCliGetBagItemId(uint32_t bagSlot) {
    const CBag* bag = IItBagPlayerBag(bagSlot);
    return bag ? IItBagItemId(bag->bagItem) : 0;
}

uint32_t ItemCliBagGetItemCount(uint32_t bagSlot) {
    const CBag* bag = IItBagPlayerBag(bagSlot);
    return bag ? bag->itemCount : 0;
}

uint32_t ItemCliBagGetSlotCount(uint32_t bagSlot) {
    const CBag* bag = IItBagPlayerBag(bagSlot);
    return bag ? bag->items.Count() : 0;
}

// Gives one entry per slot, with 0 for an empty one, so the index is the slot number. A missing
// bag gives an empty list.
void ItemCliBagEnumItems(uint32_t bagSlot, TArray<uint32_t>* items) {
    const CBag* bag = IItBagPlayerBag(bagSlot);
    const uint32_t count = bag ? bag->items.Count() : 0;
    items->SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        (*items)[i] = IItBagItemId(bag->items[i]);
}

void ItemCliGetItems(uint32_t inventoryId, uint32_t max, uint32_t* outIds, uint32_t* outCount) {
    const CInventory* inventory = IItCliInventoryFind(inventoryId);
    ASSERT_MSG(inventory, "inventory");
    *outCount = 0;
    IItBagCollect(inventory, ITEM_BAG_TYPE_BASIC, max, outIds, outCount);
    IItBagCollect(inventory, ITEM_BAG_TYPE_EQUIP, max, outIds, outCount);
}

// Finds the next item with this defId in the player's basic bags. Pass 0 to start and the last
// result to go on: after an item in slot 4 the search resumes at slot 5 of the same bag. Returns 0
// at the end, or at once if the previous item is not in a basic bag.
uint32_t ItemCliFindItemByDef(uint32_t defId, uint32_t prevItemId) {
    const CInventory* inventory = IItBagPlayer();
    const CBag* bag = nullptr;
    uint32_t slot = 0;
    if (prevItemId) {
        const CItem* prev = IItCliApiItem(prevItemId);
        ASSERT_MSG(prev->bagParent && prev->bagParent->inventory == inventory,
                   "prevItem->GetInventory() == this");
        bag = prev->bagParent;
        if (bag->bagType != ITEM_BAG_TYPE_BASIC)
            return 0;
        slot = prev->slot + 1u;
    } else {
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST && !bag; ++s)
            bag = inventory->m_bag[s];
    }
    while (bag) {
        for (; slot < bag->items.Count(); ++slot)
            if (const CItem* item = bag->items[slot])
                if (item->defId == defId)
                    return item->itemId;
        const CBag* next = nullptr;
        // Empty bag slots are skipped, but the next bag found must have the same type. A bag of
        // another type ends the search.
        for (uint32_t s = bag->bagSlot + 1; s < ITEM_BAG_SLOTS && !next; ++s)
            next = inventory->m_bag[s];
        if (next && next->bagType != bag->bagType)
            next = nullptr;
        bag = next;
        slot = 0;
    }
    return 0;
}

uint32_t ItemCliGetCurrentEquipSet() {
    return IItBagPlayer()->currentSet;
}

void ItemCliGetEquipSet(uint32_t set, uint32_t out[2]) {
    ASSERT_MSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    const CInventory* inventory = IItBagPlayer();
    out[0] = inventory->sets[set][0];
    out[1] = inventory->sets[set][1];
    const CItem* first = IItCliItemFind(out[0]);
    // The second entry is reported as 0 while the first hides it; the stored set keeps it.
    if (first && (first->data.flags & ITEM_FLAG_HIDES_SECOND))
        out[1] = 0;
}

bool ItemCliCanApplyComponent(uint32_t baseId, uint32_t componentId) {
    const CItem* base = IItCliItemFind(baseId);
    ASSERT_MSG(base, "baseItem");
    ASSERT_MSG(base->IsDetailHigh(), "baseItem->IsDetailHigh()");
    const CItem* component = IItCliItemFind(componentId);
    ASSERT_MSG(component, "componentItem");
    ASSERT_MSG(component->IsDetailHigh(), "componentItem->IsDetailHigh()");
    if (component->GetType() != ITEM_TYPE_COMPONENT)
        return false;
    if (component->profession != ITEM_PROFESSION_NONE && component->profession != base->profession)
        return false;
    if (!ItemNameComponentFlagsFit(component->data.flags, base->GetType(), base->data.flags, true))
        return false;
    for (uint32_t i = 0; i < component->codeCount; ++i) {
        const uint32_t word = component->code[i];
        // Bits 20 to 29 hold the modifier kind and bits 8 to 17 its argument: 0x12300500 gives
        // kind 0x123 and argument 5. One word that fits the base item's type is enough.
        if (word < ITEM_CODE_TERMINATOR && (word >> 20 & 0x3ff) == ITEM_MODIFIER_COMPONENT_KIND &&
            ItemNameComponentKindFits(word >> 8 & 0x3ff, base->GetType()))
            return true;
    }
    return false;
}

bool ItemCliMoveItem(uint32_t item, int32_t bagSlot, uint32_t slot) {
    return IItBagMove(0x71, item, 0, bagSlot, slot);
}

bool ItemCliMoveStack(uint32_t item, uint32_t count, int32_t bagSlot, uint32_t slot) {
    return IItBagMove(0x74, item, count, bagSlot, slot);
}

uint32_t ItemCliInventoryGetEquipped(uint32_t inventoryId, uint32_t slot, bool* shown) {
    ASSERT_MSG(slot < ITEM_EQUIP_SLOTS, "slot < 9");
    const ItemCliContext* context = IItCliGet();
    if (const CInventory* inventory = IItCliInventoryFind(inventoryId)) {
        const CItem* item = IItBagEquipped(inventory, slot);
        if (shown)
            *shown = item && IItBagShown(inventory, item, slot);
        return IItBagItemId(item);
    }
    // For an inventory the client does not hold, the context's standInEquip answers if the id
    // matches. The test for a nonzero id keeps 0 from matching an unset standInInventory.
    const bool own = inventoryId && inventoryId == context->standInInventory;
    if (shown)
        *shown = own && context->standInEquip[slot].shown;
    return own ? context->standInEquip[slot].item : 0;
}

/*
 * Owns the item client's per-thread context: makes it, hands it out, empties it and frees it. Code
 * reaches the shared state through IItCliGet, which reads the context slot and, when that is
 * empty, registers the slot's procedures and makes the record itself. ItemCliReset takes the
 * contents apart in order: inventories with their bags, the remaining bags, the items, then the
 * file table and the market lists. The book rows outlive a reset and go with the context.
 */
#include "Kv/Item/Cli/ItCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

void* ItemCliContextCreate() {
    // The agent layer's slot comes first; a context without one has no item agents.
    if (PropGet(PROP_SLOT_AGENT))
        IItCliAgentRegister();
    return new (MemAlloc(sizeof(ItemCliContext))) ItemCliContext{};
}

void ItemCliContextDestroy(void* value) {
    auto* context = static_cast<ItemCliContext*>(value);
    // The context is current while its slot is destroyed: the reset finds it.
    if (PropGet(PROP_SLOT_ITEM_CLI) == context)
        ItemCliReset();
    // The rows were made with MemAlloc and placement new, so each needs its destructor called by
    // hand before MemFree. Books that never got a text have a null row.
    for (TArray<ItemCliBookCell>* row : context->bookRows) {
        if (row) {
            row->~TArray<ItemCliBookCell>();
            MemFree(row);
        }
    }
    context->~ItemCliContext();
    MemFree(context);
}

ItemCliContext* IItCliGet() {
    auto* context = static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM_CLI));
    if (!context) {
        PropRegisterCreateProc(PROP_SLOT_ITEM_CLI, ItemCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ITEM_CLI, ItemCliContextDestroy);
        context = static_cast<ItemCliContext*>(ItemCliContextCreate());
        // ItemCliContextCreate does not store what it makes: without this the next call would make
        // a second context.
        PropSet(PROP_SLOT_ITEM_CLI, context);
    }
    return context;
}

ItemClient::CInventory* IItCliInventoryFind(uint32_t inventoryId) {
    for (ItemClient::CInventory* inventory : IItCliGet()->inventoryTable)
        if (inventory->inventoryId == inventoryId)
            return inventory;
    return nullptr;
}

ItemClient::CInventory* IItCliInventoryLogged(const char* function, uint32_t inventoryId) {
    ItemClient::CInventory* inventory = IItCliInventoryFind(inventoryId);
    if (!inventory)
        LogMsg(LOG_ERROR, "%s (inventory %u): inventory", function, inventoryId);
    return inventory;
}

ItemClient::CItem* IItCliItemLogged(const char* function, uint32_t itemId, const char* what) {
    ItemClient::CItem* item = IItCliItemFind(itemId);
    if (!item)
        LogMsg(LOG_ERROR, "%s (item %u): %s", function, itemId, what);
    return item;
}

void IItCliInventoryDestroy(ItemClient::CInventory* inventory) {
    ItemCliContext* context = IItCliGet();
    if (context->playerInventory == inventory)
        context->playerInventory = nullptr;
    TArray<ItemClient::CInventory*>& table = context->inventoryTable;
    for (uint32_t i = 0; i < table.Count(); ++i) {
        if (table[i] == inventory) {
            // The last entry fills the gap, so the table's order is not kept: [A, B, C] without A
            // becomes [C, B].
            table[i] = table[table.Count() - 1];
            table.Shrink(table.Count() - 1);
            break;
        }
    }
    IItCliInventoryFreeBags(inventory);
    MemFree(inventory->m_equipSpec);
    MemFree(inventory);
}

void ItemCliReset() {
    ItemCliContext* context = IItCliGet();
    while (context->inventoryTable.Count())
        IItCliInventoryDestroy(context->inventoryTable[context->inventoryTable.Count() - 1]);
    IItCliBagClear();
    // IItCliItemDelete nulls its entry and leaves the count alone, so the loop can run by index;
    // the array itself is emptied afterwards.
    for (uint32_t id = 0; id < context->m_itemArray.Count(); ++id)
        if (ItemClient::CItem* item = context->m_itemArray[id])
            IItCliItemDelete(item);
    context->m_itemArray.Clear();
    IItCliFileTableClear();
    IItCliMarketClear();
    context->standInInventory = 0;
    for (ItemCliStandInEquip& slot : context->standInEquip)
        slot = {};
}

void ItemCliEnableFileNotify() {
    IItCliGet()->fileTable.notify = true;
}

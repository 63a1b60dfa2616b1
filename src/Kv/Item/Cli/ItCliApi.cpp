#include "Kv/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t IT_CLI_MODIFIERS = 8;

struct ItCliItem {
    uint32_t id;
    uint32_t quantity;
    ItemCliData data;
    char16_t* name;
    char16_t* description;
    uint32_t modifierCount;
    uint32_t modifier[IT_CLI_MODIFIERS][2]; // {modifier, value}
};

struct ItCliEquipped {
    uint32_t item;
    bool shown;
};

struct ItCliStandIn {
    TArray<ItCliItem> items{16};
    uint32_t inventory = 0;
    ItCliEquipped equipped[ITEM_EQUIP_SLOTS] = {};
};

ItCliStandIn& IItCliState() {
    static ItCliStandIn state;
    return state;
}

ItCliItem* IItCliFind(uint32_t item) {
    if (!item)
        return nullptr;
    for (ItCliItem& rec : IItCliState().items)
        if (rec.id == item)
            return &rec;
    return nullptr;
}

const uint32_t* IItCliModifier(uint32_t item, uint32_t modifier) {
    const ItCliItem* rec = IItCliFind(item);
    if (!rec)
        return nullptr;
    for (uint32_t i = 0; i < rec->modifierCount; ++i)
        if (rec->modifier[i][0] == modifier)
            return &rec->modifier[i][1];
    return nullptr;
}

} // namespace

const ItemCliData* ItemCliGetData(uint32_t item) {
    const ItCliItem* rec = IItCliFind(item);
    return rec ? &rec->data : nullptr;
}

bool ItemCliValidate(uint32_t item) {
    return IItCliFind(item) != nullptr;
}

uint32_t ItemCliGetQuantity(uint32_t item) {
    const ItCliItem* rec = IItCliFind(item);
    return rec ? rec->quantity : 0;
}

const char16_t* ItemCliGetName(uint32_t item, uint32_t, uint32_t) {
    const ItCliItem* rec = IItCliFind(item);
    return rec ? rec->name : nullptr;
}

const char16_t* ItemCliGetDescription(uint32_t item, uint32_t, uint32_t) {
    const ItCliItem* rec = IItCliFind(item);
    return rec ? rec->description : nullptr;
}

uint32_t ItemCliGetAttackKind(uint32_t item) {
    const uint32_t* value = IItCliModifier(item, ITEM_MODIFIER_ATTACK_KIND);
    return value ? *value : ITEM_ATTACK_KIND_DEFAULT;
}

bool ItemCliIsAltStance(uint32_t item) {
    return IItCliModifier(item, ITEM_MODIFIER_ALT_STANCE) != nullptr;
}

uint32_t ItemCliGetPlayerInventoryId() {
    return IItCliState().inventory;
}

uint32_t ItemCliInventoryGetEquipped(uint32_t inventory, uint32_t slot, bool* shown) {
    ASSERT_MSG(slot < ITEM_EQUIP_SLOTS, "slot < 9");
    const ItCliStandIn& state = IItCliState();
    const bool own = inventory && inventory == state.inventory;
    if (shown)
        *shown = own && state.equipped[slot].shown;
    return own ? state.equipped[slot].item : 0;
}

void ItemCliTestReset() {
    ItCliStandIn& state = IItCliState();
    for (ItCliItem& rec : state.items) {
        MemFree(rec.name);
        MemFree(rec.description);
    }
    state.items.Clear();
    state.inventory = 0;
    for (ItCliEquipped& slot : state.equipped)
        slot = {};
}

void ItemCliTestAdd(uint32_t item, uint8_t type, uint32_t quantity) {
    ASSERT_MSG(item, "item");
    if (ItCliItem* old = IItCliFind(item)) {
        old->data.type = type;
        old->quantity = quantity;
        return;
    }
    ItCliItem rec{};
    rec.id = item;
    rec.quantity = quantity;
    rec.data.type = type;
    IItCliState().items.Add(rec);
}

void ItemCliTestSetData(uint32_t item, const ItemCliData& data) {
    ItCliItem* rec = IItCliFind(item);
    ASSERT_MSG(rec, "rec");
    rec->data = data;
}

void ItemCliTestSetName(uint32_t item, const char16_t* name, const char16_t* description) {
    ItCliItem* rec = IItCliFind(item);
    ASSERT_MSG(rec, "rec");
    MemFree(rec->name);
    MemFree(rec->description);
    rec->name = name ? StrDup(name) : nullptr;
    rec->description = description ? StrDup(description) : nullptr;
}

void ItemCliTestSetModifier(uint32_t item, uint32_t modifier, uint32_t value) {
    ItCliItem* rec = IItCliFind(item);
    ASSERT_MSG(rec && rec->modifierCount < IT_CLI_MODIFIERS, "rec && room");
    rec->modifier[rec->modifierCount][0] = modifier;
    rec->modifier[rec->modifierCount][1] = value;
    ++rec->modifierCount;
}

void ItemCliTestSetInventory(uint32_t inventory) {
    IItCliState().inventory = inventory;
}

void ItemCliTestEquip(uint32_t slot, uint32_t item, bool shown) {
    ASSERT_MSG(slot < ITEM_EQUIP_SLOTS, "slot < 9");
    IItCliState().equipped[slot] = {item, shown};
}

void ItemCliReset() {}

void ItemCliEnableFileNotify() {}

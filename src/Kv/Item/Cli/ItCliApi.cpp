#include "Kv/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Array.h"

namespace {

struct ItCliItem {
    uint32_t id;
    ItemCliData data;
    uint32_t quantity;
};

TArray<ItCliItem>& IItCliItems() {
    static TArray<ItCliItem> items(8);
    return items;
}

const ItCliItem* IItCliFind(uint32_t item) {
    for (const ItCliItem& entry : IItCliItems())
        if (entry.id == item)
            return &entry;
    return nullptr;
}

} // namespace

const ItemCliData* ItemCliGetData(uint32_t item) {
    const ItCliItem* entry = IItCliFind(item);
    return entry ? &entry->data : nullptr;
}

bool ItemCliValidate(uint32_t item) {
    return IItCliFind(item) != nullptr;
}

uint32_t ItemCliGetQuantity(uint32_t item) {
    const ItCliItem* entry = IItCliFind(item);
    return entry ? entry->quantity : 0;
}

void ItemCliTestReset() {
    IItCliItems().Clear();
}

void ItemCliTestAdd(uint32_t item, uint8_t type, uint32_t quantity) {
    ItCliItem entry = {};
    entry.id = item;
    entry.data.type = type;
    entry.quantity = quantity;
    IItCliItems().Add(entry);
}

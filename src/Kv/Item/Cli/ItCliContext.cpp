#include "Kv/Item/Cli/ItCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* ItemCliContextCreate() {
    return new (MemAlloc(sizeof(ItemCliContext))) ItemCliContext{};
}

void ItemCliContextDestroy(void* value) {
    auto* context = static_cast<ItemCliContext*>(value);
    context->~ItemCliContext();
    MemFree(context);
}

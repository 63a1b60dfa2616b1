#include "Kv/Trade/Cli/TrdCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* TradeCliContextCreate() {
    return new (MemAlloc(sizeof(TradeCliContext))) TradeCliContext{};
}

void TradeCliContextDestroy(void* value) {
    auto* context = static_cast<TradeCliContext*>(value);
    context->~TradeCliContext();
    MemFree(context);
}

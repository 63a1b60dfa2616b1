#include "Kv/Trade/Cli/TrdCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

namespace {

TradeCliContext* s_trdCliShared = nullptr;

} // namespace

void* TradeCliContextCreate() {
    return new (MemAlloc(sizeof(TradeCliContext))) TradeCliContext{};
}

void TradeCliContextDestroy(void* value) {
    auto* context = static_cast<TradeCliContext*>(value);
    if (!context)
        return;
    MemFree(context->partnerName);
    context->~TradeCliContext();
    MemFree(context);
}

TradeCliContext* ITrdCliGet() {
    if (auto* context = static_cast<TradeCliContext*>(PropGet(PROP_SLOT_TRADE_CLI)))
        return context;
    if (!s_trdCliShared)
        s_trdCliShared = static_cast<TradeCliContext*>(TradeCliContextCreate());
    return s_trdCliShared;
}

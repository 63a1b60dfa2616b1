#include "Kv/Party/Cli/PyCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* PartyCliContextCreate() {
    return new (MemAlloc(sizeof(PartyCliContext))) PartyCliContext{};
}

void PartyCliContextDestroy(void* value) {
    auto* context = static_cast<PartyCliContext*>(value);
    context->~PartyCliContext();
    MemFree(context);
}

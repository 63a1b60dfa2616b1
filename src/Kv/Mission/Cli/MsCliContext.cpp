#include "Kv/Mission/Cli/MsCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* MissionCliContextCreate() {
    return new (MemAlloc(sizeof(MissionCliContext))) MissionCliContext{};
}

void MissionCliContextDestroy(void* value) {
    auto* context = static_cast<MissionCliContext*>(value);
    context->~MissionCliContext();
    MemFree(context);
}

#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* GuildCliContextCreate() {
    return new (MemAlloc(sizeof(GuildCliContext))) GuildCliContext{};
}

void GuildCliContextDestroy(void* value) {
    auto* context = static_cast<GuildCliContext*>(value);
    context->~GuildCliContext();
    MemFree(context);
}

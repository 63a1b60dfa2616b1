#include "Kv/Gadget/Cli/GdCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* GadgetCliContextCreate() {
    return new (MemAlloc(sizeof(GadgetCliContext))) GadgetCliContext{};
}

void GadgetCliContextDestroy(void* value) {
    auto* context = static_cast<GadgetCliContext*>(value);
    context->~GadgetCliContext();
    MemFree(context);
}

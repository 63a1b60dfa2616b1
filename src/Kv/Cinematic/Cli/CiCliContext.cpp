#include "Kv/Cinematic/Cli/CiCliContext.h"

#include "Base/Rtl/Mem.h"

#include <new>

void* CinematicCliContextCreate() {
    return new (MemAlloc(sizeof(CinematicCliContext))) CinematicCliContext{};
}

void CinematicCliContextDestroy(void* value) {
    auto* context = static_cast<CinematicCliContext*>(value);
    context->~CinematicCliContext();
    MemFree(context);
}

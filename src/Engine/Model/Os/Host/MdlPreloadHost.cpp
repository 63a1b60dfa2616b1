// Without the file layer there is no data archive to preload from: every request is
// answered as needing nothing.
#include "Engine/Model/MdlPreload.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"

bool ModelPreload(const char16_t*) {
    ASSERT(PropIsInteractive());
    return true;
}

void ModelPreloadTick() {}

void ModelPreloadShutdown() {}

uint32_t IMdlPreloadCount() {
    return 0;
}

bool IMdlPreloadIsHeld(uint32_t) {
    return false;
}

void IMdlPreloadSetReadyCheck(bool (*)(HFile)) {}

/*
 * Owns the process's single BkContext: creating a second one or getting a missing one asserts,
 * while destroying none is harmless, so code that may run without a book asks BkContextExists
 * first.
 */
#include "Kv/Ui/Game/Book/BkContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

BkContext* s_context;

} // namespace

void BkContextCreate() {
    ASSERT_MSG(!s_context, "!s_context");
    s_context = new (MemAlloc(sizeof(BkContext), 0, __FILE__, __LINE__)) BkContext;
}

void BkContextDestroy() {
    if (!s_context)
        return;
    // Placement new into MemAlloc memory needs the destructor and MemFree as separate steps.
    s_context->~BkContext();
    MemFree(s_context);
    s_context = nullptr;
}

bool BkContextExists() {
    return s_context != nullptr;
}

BkContext* BkContextGet() {
    ASSERT_MSG(s_context, "s_context");
    return s_context;
}

#include "Kv/Account/Cli/AcctCliContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

void* AccountCliContextCreate() {
    return new (MemAlloc(sizeof(AccountCliContext))) AccountCliContext;
}

void AccountCliContextDestroy(void* value) {
    auto* context = static_cast<AccountCliContext*>(value);
    AccountCliTemplateStoreRelease(&context->templates);
    context->~AccountCliContext();
    MemFree(context);
}

AccountCliContext* AccountCliContextGet() {
    auto* context = static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT_CLI));
    ASSERT_MSG(context, "context");
    return context;
}

namespace {

// Static start-up: every per-thread context gets the module's record. The message
// table of this module names a function here, so the object file is always linked.
struct CAcctCliContextStartup {
    CAcctCliContextStartup() {
        PropRegisterCreateProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextDestroy);
    }
} s_acctCliContextStartup;

} // namespace

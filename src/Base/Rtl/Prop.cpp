#include "Base/Rtl/Prop.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// The tables and the default context are constant-initialised (zero at load, no
// constructor), so modules can register from their own static initialisers in any
// order: whichever translation unit is initialised first finds them ready.
constinit PropCreateProc s_createProcs[PROP_SLOTS] = {};
constinit PropDestroyProc s_destroyProcs[PROP_SLOTS] = {};
// Interactive (word 24 is 0); Random's start-up stores its default state in slot 0.
constinit PropContext s_defaultContext = {};

constinit thread_local PropContext* s_context = nullptr;

PropContext* GetContextSafe() {
    return s_context ? s_context : &s_defaultContext;
}

void IValidateSlot(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
}

// Process exit: release what start-up placed in the default context. Trivial
// construction keeps this object constant-initialised as well.
struct CPropExit {
    constexpr CPropExit() = default;
    ~CPropExit() {
        PropContext* context = GetContextSafe();
        ASSERT(context == &s_defaultContext);
        for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
            PropDestroyProc proc = s_destroyProcs[slot];
            if (!proc)
                continue;
            if (void* value = context->slots[slot])
                proc(value);
            s_destroyProcs[slot] = nullptr;
        }
    }
};
constinit CPropExit s_exit;

} // namespace

PropContext* PropContextGet() {
    return s_context;
}

void PropContextSet(PropContext* context) {
    s_context = context;
}

PropContext* PropContextCreate(uint32_t flags) {
    auto* context = static_cast<PropContext*>(MemAlloc(sizeof(PropContext), MEM_FLAG_ZERO));
    context->notInteractive = (flags & PROP_FLAG_INTERACTIVE) ? 0 : 1;

    // Current while the create procedures run, so each may read lower slots.
    PropContext* previous = s_context;
    s_context = context;
    if (!(flags & PROP_FLAG_BARE)) {
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (PropCreateProc proc = s_createProcs[slot])
                context->slots[slot] = proc();
        }
    }
    s_context = previous;
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    PropContext* previous = s_context;
    s_context = context;
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        PropDestroyProc proc = s_destroyProcs[slot];
        if (proc && context->slots[slot])
            proc(context->slots[slot]);
    }
    s_context = previous == context ? nullptr : previous;
    ASSERT(context != GetContextSafe());
    MemFree(context);
}

void* PropGet(unsigned slot) {
    IValidateSlot(slot);
    return GetContextSafe()->slots[slot];
}

unsigned PropSet(unsigned slot, void* value) {
    IValidateSlot(slot);
    GetContextSafe()->slots[slot] = value;
    return slot;
}

bool PropIsInteractive() {
    return GetContextSafe()->notInteractive == 0;
}

unsigned PropRegisterCreateProc(unsigned slot, PropCreateProc proc) {
    IValidateSlot(slot);
    s_createProcs[slot] = proc;
    return slot;
}

unsigned PropRegisterDestroyProc(unsigned slot, PropDestroyProc proc) {
    IValidateSlot(slot);
    s_destroyProcs[slot] = proc;
    return slot;
}

#include "Kv/Param/Param.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

struct ParamStore {
    bool flags[PARAM_IDS];
    uint32_t values[PARAM_IDS];
    char16_t strings[PARAM_IDS][PARAM_STRING_CHARS];
};

// Texts are copied out under the lock: a reader on the game thread never sees a
// half-written one.
CCritSect& IParamLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

ParamStore& IParamStore() {
    static ParamStore store = {};
    return store;
}

} // namespace

bool ParamGetFlag(uint32_t id) {
    ASSERT(id < PARAM_IDS);
    CCritSectLock lock(IParamLock());
    return IParamStore().flags[id];
}

void ParamSetFlag(uint32_t id, bool value) {
    ASSERT(id < PARAM_IDS);
    CCritSectLock lock(IParamLock());
    IParamStore().flags[id] = value;
}

uint32_t ParamGetValue(uint32_t id) {
    ASSERT(id < PARAM_IDS);
    CCritSectLock lock(IParamLock());
    return IParamStore().values[id];
}

void ParamSetValue(uint32_t id, uint32_t value) {
    ASSERT(id < PARAM_IDS);
    CCritSectLock lock(IParamLock());
    IParamStore().values[id] = value;
}

void ParamGetString(uint32_t id, char16_t* dest, uint32_t chars) {
    ASSERT(id < PARAM_IDS);
    ASSERT(dest && chars);
    CCritSectLock lock(IParamLock());
    StrCopy(dest, IParamStore().strings[id], chars);
}

void ParamSetString(uint32_t id, const char16_t* text) {
    ASSERT(id < PARAM_IDS);
    CCritSectLock lock(IParamLock());
    StrCopy(IParamStore().strings[id], text ? text : u"", PARAM_STRING_CHARS);
}

void ParamReset() {
    CCritSectLock lock(IParamLock());
    IParamStore() = ParamStore{};
}

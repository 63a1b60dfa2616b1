// Sound scripts. The interpreter comes with its own module; until then only the
// scripts' random seed is kept, and no script ever waits.
#include "Engine/Sound/SndScript.h"

namespace {

uint32_t s_scriptSeed = 1;

} // namespace

void SndScriptSeedRandom(uint32_t seed) {
    s_scriptSeed = seed;
}

uint32_t SndScriptGetSeed() {
    return s_scriptSeed;
}

void SndScriptQueueStep() {}

uint32_t SndScriptGetWaitingCount() {
    return 0;
}

// No script is run yet: a script file gives no code, so its sounds never play.
HSndScriptCode SndScriptLoad(HRiff) {
    return nullptr;
}

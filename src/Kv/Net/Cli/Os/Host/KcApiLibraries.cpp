// Host build: no outside libraries.
#include "Kv/Net/Cli/KcApi.h"

bool IKcApiLoadLibraries(bool* failed) {
    *failed = false;
    return true;
}

void IKcApiUnloadLibraries() {}

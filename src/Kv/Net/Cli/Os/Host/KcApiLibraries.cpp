// Host build: no outside libraries.
#include "Kv/Net/Cli/KcApi.h"

void KcApiTestSetLibrariesOff(bool) {}

bool IKcApiLoadLibraries(bool* failed) {
    *failed = false;
    return true;
}

void IKcApiUnloadLibraries() {}

// Host build: there is no login-client library; a bound table is a test's own.
#include "Kv/Net/Cli/KcLoginClient.h"

bool KcLoginClientLoad(const char16_t*, bool* failed) {
    *failed = false;
    return false;
}

void IKcLoginClientFree() {}

void KcLoginClientTestSetOsMajor(uint32_t) {}

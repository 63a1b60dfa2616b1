// Host build: no data archive and no machine names; the stores keep nothing.
#include "Kv/Net/Cli/KcAuthCmd.h"

#include <cstring>

void IKcAuthStoreGetMachineId(uint8_t id[16]) {
    std::memset(id, 0, 16);
}

bool IKcAuthStoreReadAddress(IoAddr*, uint32_t*) {
    return false;
}

void IKcAuthStoreWriteAddress(const IoAddr*, uint32_t) {}
void IKcAuthStoreOpenConfig() {}
bool IKcAuthStoreTakeConfigCrc(uint32_t*) {
    return false;
}
void IKcAuthStoreCloseConfig() {}
void IKcAuthStoreWriteConfig(const void*, uint32_t) {}

void IKcAuthGetNames(char16_t user[32], char16_t computer[32]) {
    user[0] = 0;
    computer[0] = 0;
}

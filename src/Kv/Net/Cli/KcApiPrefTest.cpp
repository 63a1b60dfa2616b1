// Test seams over the account state, for the preference tests.
#include "Kv/Net/Cli/KcApi.h"

#include "Kv/Net/Cli/KcApiAccount.h"

void KcApiTestSetAccount(int32_t territory, uint32_t bytes, const void* data) {
    KcApiAccountTestSetTerritory(territory);
    KcApiAuthDataSet(data, bytes, 0);
}

uint32_t KcApiTestGetAuthDataSends() {
    return KcApiTestGetQueueCount();
}

// Stand-in of the account data calls until the login reply and the upload request
// exist: the data lives here and an upload only replaces it.
#include "Kv/Net/Cli/KcApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t KC_AUTH_DATA_MAX = 2048;

// The sends field counts the saves that changed the stored data.
struct KcAuthDataStub {
    int32_t territory = 0;
    uint32_t bytes = 0;
    uint8_t data[KC_AUTH_DATA_MAX] = {};
    uint32_t sends = 0;
};
KcAuthDataStub& IKcAuthDataStub() {
    // Allocated on first use and not deleted, so the reference stays valid during static
    // destruction at exit.
    static KcAuthDataStub& stub = *new KcAuthDataStub;
    return stub;
}

} // namespace

bool KcApiSaveAuthData(uint32_t bytes, const void* data) {
    KcAuthDataStub& stub = IKcAuthDataStub();
    ASSERT_MSG(bytes <= sizeof(stub.data), "bytes <= sizeof(trans->m_authData)");
    // Equal length and bytes count as already saved: saving the same 10 bytes twice raises sends
    // once.
    if (bytes == stub.bytes && !MemCmp(data, stub.data, bytes))
        return true;
    MemCopy(stub.data, data, bytes);
    stub.bytes = bytes;
    ++stub.sends;
    return true;
}

void KcApiGetAuthData(TArray<uint8_t>* data) {
    KcAuthDataStub& stub = IKcAuthDataStub();
    // Add appends, so the caller's old contents are dropped first.
    data->SetCount(0);
    data->Add(stub.data, stub.bytes);
}

int32_t KcApiGetAccountTerritory() {
    return IKcAuthDataStub().territory;
}

// Leaves sends alone, so a test can set a starting state without it counting as an upload.
void KcApiTestSetAccount(int32_t territory, uint32_t bytes, const void* data) {
    KcAuthDataStub& stub = IKcAuthDataStub();
    ASSERT_MSG(bytes <= sizeof(stub.data), "bytes <= sizeof(m_authData)");
    stub.territory = territory;
    stub.bytes = bytes;
    MemCopy(stub.data, data, bytes);
}

uint32_t KcApiTestGetAuthDataSends() {
    return IKcAuthDataStub().sends;
}

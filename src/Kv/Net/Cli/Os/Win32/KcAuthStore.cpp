/*
 * Keeps the login's small records in the data archive: the machine id and the server address are
 * two streams of one file, the login configuration is a file of its own. The two records go
 * through a shared read that demands an exact size and a shared write that reports no failure. The
 * configuration's read handle is held in a static between IKcAuthStoreOpenConfig and the checksum,
 * close or write that ends it.
 */
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcAuthCmd.h"

#include <cstring>

namespace {

constexpr uint8_t KC_AUTH_STREAM_MACHINE_ID = 1;
constexpr uint8_t KC_AUTH_STREAM_ADDRESS = 2;
constexpr uint32_t KC_AUTH_MACHINE_ID_KEEP = 2; // regenerated at most this often

struct KcAuthMachineRecord {
    uint8_t id[16];
    uint32_t count;
    uint32_t nameHash;
};
// A stream is accepted only at this exact size, so a record that changes size makes those already
// stored read as absent.
static_assert(sizeof(KcAuthMachineRecord) == 24);

struct KcAuthAddressRecord {
    IoAddr addr;
    uint32_t seconds;
};
static_assert(sizeof(KcAuthAddressRecord) == 28);

HFile s_kcAuthConfig = nullptr;

// The stream's bytes when it has exactly `bytes` of them.
bool IKcAuthStoreRead(uint32_t fileId, uint8_t stream, void* out, uint32_t bytes) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t have = 0;
    const void* data = FileLockData(file, &have);
    // A longer or shorter stream counts as missing, and `out` is then left untouched.
    bool ok = data && have == bytes;
    if (ok)
        std::memcpy(out, data, bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    return ok;
}

void IKcAuthStoreWrite(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    if (!file)
        return;
    FileWrite(file, data, bytes);
    HandleClose(file);
}

} // namespace

void IKcAuthStoreGetMachineId(uint8_t id[16]) {
    char16_t name[256];
    OsGetComputerName(256, name);
    uint32_t hash = StrHashI(name);
    KcAuthMachineRecord stored = {};
    bool have =
        IKcAuthStoreRead(KC_AUTH_STORE_FILE_ID, KC_AUTH_STREAM_MACHINE_ID, &stored, sizeof(stored));
    // The id outlives a computer rename only once it has been made three times: the first is
    // stored with count 1, two renames make new ones with counts 2 and 3, and from 3 on the id
    // stays whatever the name.
    if (have && (stored.nameHash == hash || stored.count > KC_AUTH_MACHINE_ID_KEEP)) {
        std::memcpy(id, stored.id, 16);
        return;
    }
    Guid guid;
    // The zero id is not stored, so the next call tries again.
    if (!OsCreateGuid(&guid)) {
        std::memset(id, 0, 16);
        return;
    }
    KcAuthMachineRecord made = {};
    std::memcpy(made.id, &guid, 16);
    made.count = (have ? stored.count : 0) + 1;
    made.nameHash = hash;
    IKcAuthStoreWrite(KC_AUTH_STORE_FILE_ID, KC_AUTH_STREAM_MACHINE_ID, &made, sizeof(made));
    std::memcpy(id, made.id, 16);
}

bool IKcAuthStoreReadAddress(IoAddr* addr, uint32_t* seconds) {
    KcAuthAddressRecord record;
    if (!IKcAuthStoreRead(KC_AUTH_STORE_FILE_ID, KC_AUTH_STREAM_ADDRESS, &record, sizeof(record)))
        return false;
    *addr = record.addr;
    *seconds = record.seconds;
    return true;
}

void IKcAuthStoreWriteAddress(const IoAddr* addr, uint32_t seconds) {
    KcAuthAddressRecord record = {*addr, seconds};
    IKcAuthStoreWrite(KC_AUTH_STORE_FILE_ID, KC_AUTH_STREAM_ADDRESS, &record, sizeof(record));
}

void IKcAuthStoreOpenConfig() {
    uint32_t error = 0;
    if (!s_kcAuthConfig)
        s_kcAuthConfig =
            FileOpenArchiveId(nullptr, KC_AUTH_CONFIG_FILE_ID, 0, FILE_OPEN_READ, &error);
}

bool IKcAuthStoreTakeConfigCrc(uint32_t* crc) {
    if (!s_kcAuthConfig)
        return false;
    uint32_t bytes = 0;
    // An empty file still gives a checksum, taken over 0 bytes, and returns true.
    const void* data = FileLockData(s_kcAuthConfig, &bytes);
    *crc = CrcCompute(0, data, data ? bytes : 0);
    FileUnlockData(s_kcAuthConfig, data);
    // The handle is used up here: a second call returns false until the configuration is opened
    // again.
    IKcAuthStoreCloseConfig();
    return true;
}

void IKcAuthStoreCloseConfig() {
    if (s_kcAuthConfig)
        HandleClose(s_kcAuthConfig);
    s_kcAuthConfig = nullptr;
}

void IKcAuthStoreWriteConfig(const void* data, uint32_t bytes) {
    // Drops the held read handle before the same file is deleted or rewritten.
    IKcAuthStoreCloseConfig();
    if (!bytes) {
        FileDeleteId(nullptr, KC_AUTH_CONFIG_FILE_ID);
        return;
    }
    IKcAuthStoreWrite(KC_AUTH_CONFIG_FILE_ID, 0, data, bytes);
}

void IKcAuthGetNames(char16_t user[32], char16_t computer[32]) {
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
}

/*
 * Connects the client to a game server as a queued request. KcApiConnectGame cancels matching
 * requests, queues a new one and runs the queue. Connect then holds back until no game connection
 * is in progress, builds the connect record and passes it on with the transaction id. Complete
 * posts the outcome, with the request's own arguments echoed back beside the error.
 */
#include "Kv/Net/Cli/KcApiGame.h"

#include "Base/Os/Product.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include <cstring>

namespace {

// The logged-in account and the current character.
void IKcApiGameGetIds(uint8_t account[16], uint8_t character[16]) {
    KcApiGetAccountId(account);
    char16_t name[NET_CHARACTER_NAME_CHARS];
    KcApiGetCurrentCharacter(name, character);
}

class CKcTransGameConnect : public CTransaction {
public:
    CKcTransGameConnect(uint32_t a, uint32_t b, const IoAddr* addr, uint32_t c, uint32_t d,
                        uint32_t e)
        : CTransaction(TRANS_TYPE_CONNECT_GAME | TRANS_FLAG_GAME, KC_PROTOCOL_GAME) {
        m_event.a = a;
        m_event.b = b;
        // The address is copied, so the caller's IoAddr need not outlive the call while the
        // request waits.
        m_event.addr = *addr;
        m_event.c = c;
        m_event.d = d;
        m_event.e = e;
    }

    // Waits while the previous game connection is still open.
    uint32_t Connect() override {
        if (KcGameCmdIsConnecting())
            return 0;
        KcGameCmdClearPing();
        KcGameConnectRecord record;
        KcApiGameBuildConnectRecord(&record, m_event.a, m_event.b, m_event.c, m_event.d, m_event.e);
        KcGameCmdConnect(m_transId, &m_event.addr, sizeof(record), &record);
        return 1;
    }

    void Complete() override {
        m_event.error = m_error;
        KcApiPost(NET_EVENT_GAME_CONNECT, &m_event, sizeof(m_event));
    }

private:
    NetGameConnectRecord m_event = {};
};

} // namespace

void KcApiGameBuildConnectRecord(KcGameConnectRecord* record, uint32_t a, uint32_t b, uint32_t c,
                                 uint32_t d, uint32_t e) {
    std::memset(record, 0, sizeof(*record));
    record->word = KC_GAME_CONNECT_WORD;
    record->build = BuildGetId();
    record->productId = ProductGetId();
    record->a = a;
    record->b = b;
    record->c = c;
    // The ids are read when the record is built, so a request that waited carries the character
    // current at that moment.
    IKcApiGameGetIds(record->accountId, record->characterId);
    record->d = d;
    record->e = e;
}

void KcApiConnectGame(uint32_t a, uint32_t b, const IoAddr* addr, uint32_t c, uint32_t d,
                      uint32_t e) {
    // Cancelling comes first, because the new request would otherwise match the cancel too.
    KcApiCancelMatching(TRANS_CANCEL_GAME_CONNECT);
    new CKcTransGameConnect(a, b, addr, c, d, e);
    KcApiRunQueue();
}

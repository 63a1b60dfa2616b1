/*
 * Turns the connection layer's EVENT_APP notices into calls on protocol handlers. A CONNECTED
 * notice makes a record in a shared hash table, keyed by connection id, with the socket, the
 * handler and a word for the handler's use; later events find it by the header's source id.
 * Closing takes two steps: DISCONNECTED calls the handler and posts CONN_CLOSED, and that event
 * makes the last call and frees the record. A zero answer on connect or data disconnects the
 * socket, but the record stays until its closed event or KcSrvCloseAll.
 */
#include "Kv/Net/Cli/KcSrv.h"

#include "Base/Os/IoSocket.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"

#include <cstring>

namespace {

// The handler gets the address of userWord on its calls, so a record must not move while it is in
// the table.
struct KcSrvRecord : public THashKeyVal<uint32_t> {
    THashLink<KcSrvRecord> link;
    // Null in a record made during playback, so the code tests it before a disconnect.
    IoSocket* socket = nullptr;
    // Carries a reference to the connection layer's record, given back with KcConnRelease; null in
    // playback.
    KcConnRecord* connRecord = nullptr;
    uintptr_t userWord = 0;
    KcSrvSocketProc handler = nullptr;

    static void* operator new(size_t bytes) { return MemAlloc(bytes, 0, "Kv\\Net\\Cli\\KcSrv", 0); }
    static void operator delete(void* block) { MemFree(block); }
};

using KcSrvTable = THash<KcSrvRecord, THashKeyVal<uint32_t>>;

// Game thread only.
KcSrvTable& IKcSrvTable() {
    // Allocated on first use and never destroyed, so no static destructor can take the table away
    // from a late call.
    static KcSrvTable& table =
        *new KcSrvTable(LinkOffset<KcSrvRecord>(&KcSrvRecord::link), 8, 1024);
    return table;
}

KcSrvSocketProc IKcSrvGetHandler(uint32_t protocol) {
    switch (protocol) {
    case KC_PROTOCOL_GAME:
    case KC_PROTOCOL_AUTH:
        return KcApiGetProtocol(protocol).onSocket;
    default:
        ASSERT_NO_VALID_CASE(protocol);
    }
}

// A protocol without its module yet keeps no connection.
uint32_t IKcSrvCall(KcSrvSocketProc handler, uint32_t op, IoSocket* socket, uint32_t bytes,
                    const void* data, uintptr_t* userWord) {
    // Without a handler the answer is 0, which on connect or data makes the caller disconnect the
    // socket.
    return handler ? handler(op, socket, bytes, data, userWord) : 0;
}

KcSrvRecord* IKcSrvFind(uint32_t connId) {
    return IKcSrvTable().Find(THashKeyVal<uint32_t>(connId));
}

// The record must be in the table: it is unlinked before its memory goes, so no lookup can meet a
// freed record.
void IKcSrvFree(KcSrvRecord* record) {
    IKcSrvTable().Remove(record);
    KcConnRelease(record->connRecord);
    delete record;
}

void IKcSrvOnConnected(const KcConnNotice* notice) {
    // A replayed notice names a socket of another run.
    bool playback = EventContextIsPlayback();
    // A notice without a record holds nothing (the connection layer always names one).
    if (!playback && notice->record && !KcConnTakeNotice(notice)) {
        // The connection layer stopped since the post: the record may be gone.
        LogMsg(LOG_ERROR, "KcSrvOnAppEvent(%u): connection no longer held", notice->connId);
        return;
    }
    KcSrvSocketProc handler = IKcSrvGetHandler(notice->protocol);
    auto* record = new KcSrvRecord;
    record->SetValue(notice->connId);
    record->socket = playback ? nullptr : notice->socket;
    record->connRecord = playback ? nullptr : notice->record;
    record->handler = handler;
    if (IKcSrvFind(notice->connId)) {
        // Ids are unique among live records: a second notice is not ours to trust.
        LogMsg(LOG_ERROR, "KcSrvOnAppEvent(%u): connection already known", notice->connId);
        if (record->socket)
            SocketDisconnect(record->socket, true);
        // This record never entered the table, so IKcSrvFree, which begins with Remove, does not
        // fit; the reference is given back by hand.
        KcConnRelease(record->connRecord);
        delete record;
        return;
    }
    // Added before the handler runs, so a lookup by id made during that call finds it.
    IKcSrvTable().Add(record);
    if (!IKcSrvCall(handler, KC_SRV_OP_CONNECTED, record->socket, sizeof(*notice), notice,
                    &record->userWord) &&
        record->socket)
        SocketDisconnect(record->socket, true);
}

} // namespace

void KcSrvRegister() {
    EventHandlerAdd(EVENT_APP, KcSrvOnAppEvent, 0);
}

void KcSrvUnregister() {
    EventHandlerRemove(EVENT_APP, KcSrvOnAppEvent);
}

void KcSrvOnAppEvent(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EventAppHdr))
        return;
    EventAppHdr hdr;
    std::memcpy(&hdr, payload, sizeof(hdr));
    // Tested as one range: a code added between these bounds also needs a case below, or it falls
    // into the default.
    if (hdr.code < NET_EVENT_CONNECT_FAILED || hdr.code > NET_EVENT_AUTH_LOOKUP)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(payload) + sizeof(hdr);
    uint32_t bytes = info->bytes - uint32_t(sizeof(hdr));
    // The header's count must equal what follows the header: with 4 bytes left, hdr.bytes must be
    // 4. The fixed-size copies below rely on this test. A mismatch still sets stop but does not
    // run the queue.
    if (hdr.bytes != bytes || !NetEventIsSizeValid(hdr.code, bytes)) {
        LogMsg(LOG_ERROR, "KcSrvOnAppEvent(%u, %u): bad payload size", hdr.code, bytes);
        if (info->stop)
            *info->stop = 1;
        return;
    }
    switch (hdr.code) {
    case NET_EVENT_CONNECT_FAILED: {
        uint32_t protocol;
        std::memcpy(&protocol, data, sizeof(protocol));
        // A failed connect has no record, so the word is a throwaway and the handler's answer is
        // not used.
        uintptr_t noWord = 0;
        IKcSrvCall(IKcSrvGetHandler(protocol), KC_SRV_OP_CONNECT_FAILED, nullptr, bytes, data,
                   &noWord);
        break;
    }
    case NET_EVENT_CONNECTED: {
        KcConnNotice notice;
        std::memcpy(&notice, data, sizeof(notice));
        IKcSrvOnConnected(&notice);
        break;
    }
    case NET_EVENT_DISCONNECTED:
        if (KcSrvRecord* record = IKcSrvFind(hdr.source)) {
            IKcSrvCall(record->handler, KC_SRV_OP_DISCONNECTED, record->socket, 0, nullptr,
                       &record->userWord);
            // Until this event arrives the record can still be found, so data for the id reaches
            // the handler with the same word.
            EventPost(EventContextGetActive(), hdr.source, NET_EVENT_CONN_CLOSED, nullptr, 0);
        }
        break;
    case NET_EVENT_CONN_CLOSED:
        if (KcSrvRecord* record = IKcSrvFind(hdr.source)) {
            IKcSrvCall(record->handler, KC_SRV_OP_CLOSED, record->socket, 0, nullptr,
                       &record->userWord);
            IKcSrvFree(record);
        }
        break;
    case NET_EVENT_CONN_DATA:
        if (KcSrvRecord* record = IKcSrvFind(hdr.source)) {
            if (!IKcSrvCall(record->handler, KC_SRV_OP_DATA, record->socket, bytes, data,
                            &record->userWord) &&
                record->socket)
                SocketDisconnect(record->socket, true);
        }
        break;
    default: // NET_EVENT_AUTH_LOOKUP: the queue runs below
        break;
    }
    if (info->stop)
        *info->stop = 1;
    KcApiRunQueue();
}

void KcSrvDisconnectAll() {
    KcSrvTable& table = IKcSrvTable();
    for (KcSrvRecord* record = table.Head(); record; record = table.Next(record)) {
        if (record->socket)
            SocketDisconnect(record->socket, true);
    }
}

void KcSrvCloseAll() {
    KcSrvTable& table = IKcSrvTable();
    // Takes the head anew each time, because IKcSrvFree has just deleted the record that Next
    // would start from.
    while (KcSrvRecord* record = table.Head()) {
        IKcSrvCall(record->handler, KC_SRV_OP_CLOSED, record->socket, 0, nullptr,
                   &record->userWord);
        IKcSrvFree(record);
    }
}

uint32_t KcSrvTestGetCount() {
    uint32_t count = 0;
    KcSrvTable& table = IKcSrvTable();
    for (KcSrvRecord* record = table.Head(); record; record = table.Next(record))
        ++count;
    return count;
}

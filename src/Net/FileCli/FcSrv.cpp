// The file-server protocol: one connection's bytes, the file in transfer, the
// acknowledgements and the receive window.
#include "Net/FileCli/FcSrvInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"

#include <cstring>

namespace {

void FcProtoWrite32(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

uint8_t* FcProtoPutHeader(uint8_t* p, uint8_t seq, uint8_t id, uint16_t bytes) {
    FcSrvHeader header = {seq, id, bytes};
    std::memcpy(p, &header, sizeof(header));
    return p + sizeof(header);
}

// Minimum lengths of the server's messages (0: no handler), and whether only the
// server in use may send them.
struct FcProtoRule {
    // Length with the header. The handlers read fixed offsets without checking, so a rule must
    // cover the last one: the file header message is read up to the four bytes at msg + 16, hence
    // 20.
    uint16_t minBytes;
    bool currentOnly;
};
constexpr FcProtoRule s_fcProtoRules[FCSRV_MSG_IDS] = {
    {0, false}, {8, false}, {32, false}, {0, false}, {0, false}, {20, true},
    {5, true},  {0, false}, {0, false},  {4, true},  {0, false}, {0, false},
    {0, false}, {0, false}, {0, false},  {8, true},
};

// Runs an upcall into the request layer with the file-server lock released: that
// layer's lock is always taken first. The records stay valid meanwhile (they are
// freed only once they have no socket), but s_currSrv may change.
template <class F> void FcProtoUnlocked(F call) {
    CCritSect& lock = FcSrvGetModule().lock;
    lock.Leave();
    call();
    lock.Enter();
}

// The client's sequence byte moves on only once the server has echoed it.
bool FcProtoAdvanceSeq(FcServer* server) {
    // At most one step is outstanding. seqAdvanceMs marks when it was taken, and FcProtoAdapt
    // measures the round trip from there when the echo arrives.
    if (server->seq != server->echoedSeq)
        return false;
    ++server->seq;
    server->seqAdvanceMs = FcSrvNow();
    return true;
}

// Sizes the receive window in use from the time between a sequence advance and its echo. With t at
// 100, up to 100 ms is fast, 200 or more is slow, and what lies between clears both counts. It
// takes an unbroken run of FCSRV_ADAPT_STEPS to double or halve the window; a sample of the other
// kind clears the run and is not counted itself.
void FcProtoAdapt(FcServer* server) {
    FcSrvState& m = FcSrvGetModule();
    uint32_t elapsed = FcSrvNow() - server->seqAdvanceMs;
    uint32_t t = m.windowIndex ? FCSRV_ROUND_TRIP_MS_1 : FCSRV_ROUND_TRIP_MS_0;
    uint32_t& size = server->window[m.windowIndex];
    uint32_t old = size;
    if (uint64_t(elapsed) >= 2ull * t) {
        if (server->fastCount) {
            server->fastCount = server->slowCount = 0;
        } else if (++server->slowCount >= FCSRV_ADAPT_STEPS) {
            size = size / 2 < FCSRV_WINDOW_MIN ? FCSRV_WINDOW_MIN : size / 2;
            server->fastCount = server->slowCount = 0;
        }
    } else if (elapsed > t) {
        server->fastCount = server->slowCount = 0;
    } else if (server->slowCount) {
        server->fastCount = server->slowCount = 0;
    } else if (++server->fastCount >= FCSRV_ADAPT_STEPS) {
        size = size * 2 > FCSRV_WINDOW_MAX ? FCSRV_WINDOW_MAX : size * 2;
        server->fastCount = server->slowCount = 0;
    }
    if (size != old)
        FcSrvSendWindowIfChanged(server);
}

void FcProtoSendAck(FcServer* server) {
    uint8_t msg[8];
    FcProtoWrite32(FcProtoPutHeader(msg, server->seq, FCSRV_MSG_ACK, sizeof(msg)),
                   server->unackedBytes);
    server->unackedBytes = 0;
    FcSrvSend(server, msg, sizeof(msg));
}

// Removes one entry and keeps the order of the rest, because FcProtoOnCancelReply relies on the
// list being in request order. A file requested twice stays listed once.
void FcProtoForgetInFlight(FcServer* server, uint32_t fileId) {
    TArray<uint32_t>& list = server->inFlight;
    for (uint32_t k = 0; k < list.Count(); ++k) {
        if (list[k] == fileId) {
            std::memmove(list.Ptr() + k, list.Ptr() + k + 1, (list.Count() - k - 1) * sizeof(uint32_t));
            list.Shrink(list.Count() - 1);
            return;
        }
    }
}

// The word at 28 wins over the one at 12 when it is not 0. A server not in use may send this
// message too, so the choice of server is made again at the end.
bool FcProtoOnServerInfo(FcServer* server, const uint8_t* msg) {
    uint32_t program = MemRead32(msg + 28);
    server->extraWord = MemRead32(msg + 4);
    server->depListFileId = MemRead32(msg + 8);
    server->programFileId = program ? program : MemRead32(msg + 12);
    server->flags |= FCSRV_FLAG_ANSWERED;
    server->infoOnConnection = true;
    server->responseMs = FcSrvNow() - server->lastAttemptMs;
    FcSrvSelectServer();
    return true;
}

bool FcProtoOnFileHeader(FcServer* server, const uint8_t* msg) {
    FcSrvTransfer& transfer = FcSrvGetModule().transfer;
    uint32_t fileId = MemRead32(msg + 4);
    // A new header in the middle of a file is a protocol error. Clearing the id ends the transfer;
    // the buffer stays with it until FcSrvClearTransfer frees it.
    if (transfer.fileId) {
        LogMsg(LOG_ERROR, "FcSrvOnFileHeader(%#x): file %#x still arriving", fileId,
               transfer.fileId);
        transfer.fileId = 0;
        return false;
    }
    uint32_t expanded = MemRead32(msg + 8);
    uint32_t compressed = MemRead32(msg + 12);
    if (!expanded || expanded > FCSRV_MAX_FILE_BYTES || !compressed ||
        compressed > FCSRV_MAX_FILE_BYTES) {
        LogMsg(LOG_ERROR, "FcSrvOnFileHeader(%#x): sizes %u, %u", fileId, expanded, compressed);
        return false;
    }
    // A server may send just the files asked of it on this connection. Id 0 is refused as well,
    // because a transfer with id 0 means none is running.
    bool requested = false;
    for (uint32_t id : server->inFlight)
        requested = requested || id == fileId;
    if (!fileId || !requested) {
        LogMsg(LOG_ERROR, "FcSrvOnFileHeader(%#x): not requested", fileId);
        return false;
    }
    FcSrvClearTransfer();
    transfer.fileId = fileId;
    transfer.expandedBytes = expanded;
    transfer.compressedBytes = compressed;
    transfer.checksum = MemRead32(msg + 16);
    transfer.receivedBytes = 0;
    transfer.buffer = static_cast<uint8_t*>(MemAlloc(compressed));
    return true;
}

// Copies one piece of the running transfer, hands the file over when the last byte is in, and
// acknowledges. The dispatcher's minimum of 5 bytes means at least one byte of data, so the
// subtraction cannot wrap.
bool FcProtoOnFileData(FcServer* server, const uint8_t* msg, uint32_t bytes) {
    FcSrvState& m = FcSrvGetModule();
    FcSrvTransfer& transfer = m.transfer;
    uint32_t dataBytes = bytes - FCSRV_HEADER_BYTES;
    if (!transfer.fileId) {
        LogMsg(LOG_ERROR, "FcSrvOnFileData(%u): no file in transfer", dataBytes);
        return false;
    }
    // Keeps the copy inside the buffer, which is compressedBytes long: with 900 of 1000 bytes
    // received, a piece of 200 is refused. The 64-bit sum cannot wrap.
    if (uint64_t(transfer.receivedBytes) + dataBytes > transfer.compressedBytes) {
        LogMsg(LOG_ERROR, "FcSrvOnFileData(%#x): %u bytes past %u of %u", transfer.fileId,
               dataBytes, transfer.receivedBytes, transfer.compressedBytes);
        return false;
    }
    std::memcpy(transfer.buffer + transfer.receivedBytes, msg + FCSRV_HEADER_BYTES, dataBytes);
    transfer.receivedBytes += dataBytes;
    server->unackedBytes += dataBytes;
    m.totalReceived += dataBytes;

    bool complete = transfer.receivedBytes == transfer.compressedBytes;
    if (complete) {
        // The module's transfer is cleared before the upcall, because other threads may take the
        // lock during it. From here the buffer belongs to done: the callback takes it over, or it
        // is freed below when there is no callback.
        FcSrvTransfer done = transfer;
        transfer = {};
        FcProtoForgetInFlight(server, done.fileId);
        uint32_t wanted = 0;
        const FcSrvClientProcs* procs = m.procs;
        if (procs && procs->onFileReceived) {
            FcProtoUnlocked([&] {
                wanted = procs->onFileReceived(done.fileId, done.checksum, done.expandedBytes,
                                               done.compressedBytes, done.buffer);
            });
        } else {
            MemFree(done.buffer);
        }
        if (!wanted) {
            LogMsg(LOG_ERROR, "FcSrvOnFileData(%#x): file not wanted", done.fileId);
            return false;
        }
    }
    // While not active, a finished file is acknowledged at once, without filling the window.
    // Otherwise the count has to reach the window: with a window of 8000 bytes and pieces of 3000,
    // the third piece brings it to 9000 and triggers the acknowledgement.
    if (!m.active && complete) {
        FcProtoSendAck(server);
    } else if (server->unackedBytes >= server->window[m.windowIndex]) {
        FcProtoAdvanceSeq(server);
        FcProtoSendAck(server);
    }
    return true;
}

bool FcProtoOnCancelReply(const uint8_t* msg) {
    FcSrvState& m = FcSrvGetModule();
    uint32_t fileId = MemRead32(msg + 4);
    // The server dropped every request after the one it kept.
    if (m.currSrv) {
        TArray<uint32_t>& list = m.currSrv->inFlight;
        uint32_t keep = 0;
        // Searches from the newest request. With 11, 12, 13 in flight and a reply naming 12, keep
        // becomes 2 and 13 is dropped; an id that is not in the list leaves keep at 0 and keeps
        // none of them.
        for (uint32_t k = list.Count(); k--;) {
            if (list[k] == fileId) {
                keep = k + 1;
                break;
            }
        }
        // A file in transfer stays acceptable whatever the reply says.
        if (m.transfer.fileId && keep < list.Count()) {
            // With 11, 12, 13 in flight, 13 arriving and a reply naming 11, the list becomes 11,
            // 13. The id overwrites a dropped slot, which exists because keep is below the count.
            bool kept = false;
            for (uint32_t k = 0; k < keep; ++k)
                kept = kept || list[k] == m.transfer.fileId;
            if (!kept)
                list[keep++] = m.transfer.fileId;
        }
        list.Shrink(keep);
    }
    const FcSrvClientProcs* procs = m.procs;
    if (procs && procs->onCancelReply)
        FcProtoUnlocked([&] { procs->onCancelReply(fileId); });
    return true;
}

// One whole message; false is a protocol error.
bool FcProtoDispatch(FcServer* server, const uint8_t* msg, uint32_t bytes) {
    uint8_t id = msg[1];
    if (id >= FCSRV_MSG_IDS || !s_fcProtoRules[id].minBytes) {
        LogMsg(LOG_ERROR, "FcSrvOnData: message %u has no handler", id);
        return false;
    }
    if (bytes < s_fcProtoRules[id].minBytes) {
        LogMsg(LOG_ERROR, "FcSrvOnData: message %u of %u bytes", id, bytes);
        return false;
    }
    if (s_fcProtoRules[id].currentOnly && server != FcSrvGetModule().currSrv) {
        LogMsg(LOG_ERROR, "FcSrvOnData: message %u from a server not in use", id);
        return false;
    }
    switch (id) {
    case FCSRV_MSG_SERVER_INFO:
        return FcProtoOnServerInfo(server, msg);
    case FCSRV_MSG_FILE_HEADER:
        return FcProtoOnFileHeader(server, msg);
    case FCSRV_MSG_FILE_DATA:
        return FcProtoOnFileData(server, msg, bytes);
    case FCSRV_MSG_CANCEL:
        return FcProtoOnCancelReply(msg);
    default: // 1 and 9: nothing to do
        return true;
    }
}

// The sequence byte of a server message: the echo of the client's, or one step on
// when the server has seen the client's latest advance.
bool FcProtoCheckSeq(FcServer* server, uint8_t seq) {
    if (seq == server->echoedSeq)
        return true;
    // Only an echo of the byte the client really sent counts: an echo ahead of the
    // client would stop its sequence for good.
    if (seq == uint8_t(server->echoedSeq + 1) && seq == server->seq) {
        server->echoedSeq = seq;
        FcProtoAdapt(server);
        return true;
    }
    LogMsg(LOG_ERROR, "FcSrvOnData: sequence %#x after %#x (sent %#x)", seq, server->echoedSeq,
           server->seq);
    return false;
}

} // namespace

FcSrvState& FcSrvGetModule() {
    static FcSrvState& state = *new FcSrvState;
    return state;
}

uint32_t FcSrvNow() {
    FcSrvState& m = FcSrvGetModule();
    // Always the system clock: requests may come from inside a context's turn, whose
    // clock is not the one the socket and timer threads read.
    return m.seam.getMs ? m.seam.getMs() : TimeGetSystemMs();
}

bool FcSrvSend(FcServer* server, const void* data, uint32_t bytes) {
    FcSrvState& m = FcSrvGetModule();
    if (m.seam.send)
        return m.seam.send(server, data, bytes);
    return server->sock && SocketSend(server->sock, data, bytes);
}

// Sends the size when it differs from what was last announced. A new connection starts with
// lastWindowSent at FCSRV_WINDOW_INITIAL_0, so a window of that size is not announced.
void FcSrvSendWindowIfChanged(FcServer* server) {
    uint32_t size = server->window[FcSrvGetModule().windowIndex];
    if (size == server->lastWindowSent)
        return;
    uint8_t msg[12];
    uint8_t* p = FcProtoPutHeader(msg, server->seq, FCSRV_MSG_WINDOW, sizeof(msg));
    FcProtoWrite32(p, FCSRV_SETTING_WINDOW);
    FcProtoWrite32(p + 4, size);
    server->lastWindowSent = size;
    FcSrvSend(server, msg, sizeof(msg));
}

// Puts a server record in the state of a fresh connection. Equal seq and echoedSeq let the first
// request advance the sequence. msgAlloc is kept for reuse, and the module's transfer is not
// touched.
void FcSrvResetConnection(FcServer* server) {
    uint32_t now = FcSrvNow();
    server->unackedBytes = 0;
    server->connectingId = 0;
    server->fastCount = server->slowCount = 0;
    server->lastRecvMs = server->lastKeepAliveMs = now;
    server->seq = server->echoedSeq = FCSRV_SEQ_INITIAL;
    server->seqAdvanceMs = now;
    server->lastWindowSent = FCSRV_WINDOW_INITIAL_0;
    server->window[0] = FCSRV_WINDOW_INITIAL_0;
    server->window[1] = FCSRV_WINDOW_INITIAL_1;
    server->msgPos = server->msgEnd = 0;
    server->infoOnConnection = false;
    server->inFlight.Clear();
}

void FcSrvClearTransfer() {
    FcSrvTransfer& transfer = FcSrvGetModule().transfer;
    MemFree(transfer.buffer);
    transfer = {};
}

// Splits the received bytes into messages. Small ones are handled where they lie; those above
// FCSRV_INPLACE_MSG_BYTES are gathered in msgAlloc across calls. The caller must hold the module's
// lock, which FcProtoUnlocked gives up during upcalls.
int FcSrvOnData(FcServer* server, SocketNotice* notice) {
    uint32_t now = FcSrvNow();
    server->lastRecvMs = server->lastKeepAliveMs = now;
    const uint8_t* data = notice->data;
    uint32_t avail = notice->bytes;
    uint32_t pos = 0;
    bool ok = true;
    while (ok) {
        // A large message is being gathered. If it has 5000 bytes and the notices bring 3000 and
        // 2600, the first call takes 3000, the second 2000, and the last 600 are parsed as what
        // follows.
        if (server->msgEnd) {
            uint32_t want = server->msgEnd - server->msgPos;
            uint32_t take = avail - pos < want ? avail - pos : want;
            std::memcpy(server->msgAlloc + server->msgPos, data + pos, take);
            server->msgPos += take;
            pos += take;
            if (server->msgPos < server->msgEnd)
                break;
            uint32_t bytes = server->msgEnd;
            server->msgPos = server->msgEnd = 0;
            ok = FcProtoDispatch(server, server->msgAlloc, bytes);
            continue;
        }
        // A partial header stays out of consumed, so it has to be presented again with the bytes
        // that follow.
        if (avail - pos < FCSRV_HEADER_BYTES)
            break;
        const uint8_t* msg = data + pos;
        // A small message that is still incomplete has its header checked again next time. Its
        // byte then equals echoedSeq, so the round trip is not measured twice.
        if (!FcProtoCheckSeq(server, msg[0])) {
            ok = false;
            break;
        }
        uint32_t bytes = uint32_t(msg[2]) | uint32_t(msg[3]) << 8;
        // Without this test a length of 0 would leave pos where it is and loop for ever, and one
        // above the maximum would overrun msgAlloc.
        if (bytes < FCSRV_HEADER_BYTES || bytes > FCSRV_MAX_MSG_BYTES) {
            LogMsg(LOG_ERROR, "FcSrvOnData: message %u of length %u", msg[1], bytes);
            ok = false;
            break;
        }
        if (bytes > FCSRV_INPLACE_MSG_BYTES) {
            if (!server->msgAlloc)
                server->msgAlloc = static_cast<uint8_t*>(MemAlloc(FCSRV_MAX_MSG_BYTES));
            server->msgEnd = bytes;
            server->msgPos = 0;
            continue;
        }
        if (avail - pos < bytes)
            break;
        pos += bytes;
        ok = FcProtoDispatch(server, msg, bytes);
    }
    notice->consumed = pos;
    if (ok)
        return 1;
    // Logged first: FcSrvLogDrop reports just the server in use, and the calls after it may change
    // which one that is.
    FcSrvLogDrop(server, "it sent a message the protocol does not allow");
    FcSrvOnServerLost(server);
    FcSrvSelectServer();
    return 0;
}

void FcSrvSendRequest(uint32_t count, const FcSrvRequest* entries) {
    ASSERT_MSG(count >= 1 && count <= FCSRV_MAX_REQUEST_FILES && entries,
               "count >= 1 && count <= 16");
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    FcServer* server = m.currSrv;
    if (!server)
        return;
    FcProtoAdvanceSeq(server);
    uint8_t msg[8 + FCSRV_HEADER_BYTES + FCSRV_MAX_REQUEST_FILES * sizeof(FcSrvRequest)];
    uint8_t* p = msg;
    if (server->unackedBytes) {
        FcProtoWrite32(FcProtoPutHeader(p, server->seq, FCSRV_MSG_ACK, 8), server->unackedBytes);
        server->unackedBytes = 0;
        p += 8;
    }
    uint32_t requestBytes = FCSRV_HEADER_BYTES + count * uint32_t(sizeof(FcSrvRequest));
    p = FcProtoPutHeader(p, server->seq, FCSRV_MSG_REQUEST, uint16_t(requestBytes));
    std::memcpy(p, entries, count * sizeof(FcSrvRequest));
    p += count * sizeof(FcSrvRequest);
    // Entered under the lock and before the send, because FcProtoOnFileHeader refuses a file that
    // is not listed.
    for (uint32_t k = 0; k < count; ++k)
        server->inFlight.Add(entries[k].fileId);
    FcSrvSend(server, msg, uint32_t(p - msg));
}

// inFlight is left as it is: files already on their way remain acceptable until
// FcProtoOnCancelReply trims the list.
void FcSrvSendCancel() {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    if (!m.currSrv)
        return;
    uint8_t msg[4];
    FcProtoPutHeader(msg, m.currSrv->seq, FCSRV_MSG_CANCEL, sizeof(msg));
    FcSrvSend(m.currSrv, msg, sizeof(msg));
}

// Chooses which of the two windows counts. Each keeps its own adapted size, so switching back on
// the same connection resumes where it was.
void FcSrvSetWindow(uint32_t index) {
    ASSERT_MSG(index <= 1, "index <= 1");
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    m.windowIndex = index;
    if (m.currSrv)
        FcSrvSendWindowIfChanged(m.currSrv);
}

void FcSrvSetActive(bool active) {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    m.active = active;
    // Restarts both times, so the inactive spell is not counted in them.
    if (active && m.currSrv)
        m.currSrv->lastRecvMs = m.currSrv->lastKeepAliveMs = FcSrvNow();
}

// The file sizes are compressed bytes. The id is tested because an aborted transfer can have id 0
// with its old counts still in place; totalBytesReceived also includes files that were not
// finished.
void FcSrvGetFileProgress(FcSrvProgress* out) {
    FcSrvState& m = FcSrvGetModule();
    CCritSectLock lock(m.lock);
    out->fileBytesReceived = m.transfer.fileId ? m.transfer.receivedBytes : 0;
    out->fileBytes = m.transfer.fileId ? m.transfer.compressedBytes : 0;
    out->totalBytesReceived = m.totalReceived;
}

void FcSrvLogDrop(const FcServer* server, const char* why) {
    // The client's own shut-down drops nothing.
    FcSrvState& m = FcSrvGetModule();
    if (m.stop || m.currSrv != server)
        return;
    char16_t addr[32];
    IoAddrToString(&server->addr, addr, 32, IOADDR_FORMAT_ADDR_PORT);
    LogMsg(LOG_ERROR, u"FileCli: file server %s dropped: %S", addr, why);
}

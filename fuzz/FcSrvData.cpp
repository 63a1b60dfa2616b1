// fuzz-libs: Net
// File-server bytes through the protocol's parser, cut into data notices the way the
// socket engine shows them (at most 2,920 bytes; what is not consumed is shown again
// with more). The first bytes choose the cuts and the clock's steps. The server is in
// use and has asked for a few files, so headers and data reach their handlers. The
// parser never crashes, consumes no more than it was shown, and delivers only files
// within the header limits.
#include "Base/Rtl/Mem.h"
#include "FuzzCheck.h"
#include "Net/FileCli/FcSrvInt.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t s_fcFuzzClock = 100000;

uint32_t FcFuzzGetMs() {
    return s_fcFuzzClock;
}
bool FcFuzzSend(FcServer*, const void* data, uint32_t bytes) {
    FuzzCheck(bytes >= 4 && static_cast<const uint8_t*>(data)[2] >= 4);
    return true;
}
void FcFuzzLookup(uint32_t*, IoAddrLookupProc proc, const char16_t* name, uint32_t, void* param) {
    proc(param, name, 0, nullptr);
}
uint32_t FcFuzzOnFile(uint32_t, uint32_t, uint32_t expanded, uint32_t compressed, uint8_t* data) {
    FuzzCheck(compressed && compressed <= FCSRV_MAX_FILE_BYTES && expanded &&
              expanded <= FCSRV_MAX_FILE_BYTES);
    MemFree(data);
    return 1;
}
void FcFuzzOnCancel(uint32_t) {}
void FcFuzzOnServer(uint32_t, uint32_t, uint32_t) {}
const FcSrvClientProcs s_fcFuzzProcs = {FcFuzzOnFile, FcFuzzOnCancel, FcFuzzOnServer};

FcServer* FcFuzzServer() {
    static FcServer* s_fcFuzzServer = [] {
        FcSrvTestSeam seam = {};
        seam.getMs = FcFuzzGetMs;
        seam.send = FcFuzzSend;
        seam.lookup = FcFuzzLookup;
        seam.noTimer = true;
        FcSrvSetTestSeam(&seam);
        FcSrvInitialize(0, &s_fcFuzzProcs);
        IoAddr addr = {};
        addr.family = IOADDR_FAMILY_INET;
        addr.addr = 0x0100007F;
        IoAddrSetPort(FCSRV_DEFAULT_PORT, &addr);
        FcSrvState& m = FcSrvGetModule();
        CCritSectLock lock(m.lock);
        FcServer* server = FcSrvAlloc(&addr, 0);
        m.servers.Add(server);
        m.all.LinkTail(server);
        m.dcList[0].LinkTail(server);
        return server;
    }();
    return s_fcFuzzServer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18))
        return 0;
    FcServer* server = FcFuzzServer();
    FcSrvState& m = FcSrvGetModule();
    uint8_t cut = data[0];
    uint8_t step = data[1];
    data += 2;
    size -= 2;
    {
        CCritSectLock lock(m.lock);
        FcSrvClearTransfer();
        FcSrvResetConnection(server);
        server->flags = FCSRV_FLAG_ANSWERED;
        m.currSrv = server;
        m.windowIndex = step & 1;
        m.active = (step & 2) != 0;
    }
    const FcSrvRequest requests[] = {{1, 0}, {2, 0}, {0x100, 0}, {0x10000, 0}};
    FcSrvSendRequest(4, requests);

    std::vector<uint8_t> shown;
    size_t pos = 0;
    int keep = 1;
    while (keep && (pos < size || !shown.empty())) {
        size_t piece = size_t(cut % 97) * 31 + 1;
        piece = piece < size - pos ? piece : size - pos;
        shown.insert(shown.end(), data + pos, data + pos + piece);
        pos += piece;
        uint32_t bytes = uint32_t(shown.size() < 2920 ? shown.size() : 2920);
        s_fcFuzzClock += uint32_t(step) * 37;
        CCritSectLock lock(m.lock);
        SocketNotice notice = {};
        notice.data = shown.data();
        notice.bytes = bytes;
        keep = FcSrvOnData(server, &notice);
        FuzzCheck(notice.consumed <= bytes);
        if (keep && pos == size && !notice.consumed)
            break;
        shown.erase(shown.begin(), shown.begin() + notice.consumed);
        if (bytes == 2920 && !notice.consumed)
            break; // the engine would end such a connection
        cut = uint8_t(cut * 5 + 3);
    }
    CCritSectLock lock(m.lock);
    MemFree(server->msgAlloc);
    server->msgAlloc = nullptr;
    server->msgEnd = server->msgPos = 0;
    return 0;
}

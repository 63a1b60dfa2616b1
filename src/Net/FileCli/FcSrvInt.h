// Inside the file-server client: the wire format, the server record and the state
// shared by the protocol (FcSrv.cpp) and the discovery and selection of servers
// (FcSrvFind.cpp), all guarded by the file-server lock. Tests and the fuzz target
// reach the protocol through this header.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Net/FileCli/FcSrv.h"

#include <cstdint>

// Message ids, both directions.
enum : uint8_t {
    FCSRV_MSG_HELLO = 0,
    FCSRV_MSG_SERVER_INFO = 2,
    FCSRV_MSG_REQUEST = 3,
    FCSRV_MSG_FILE_HEADER = 5,
    FCSRV_MSG_FILE_DATA = 6,
    FCSRV_MSG_ACK = 7,
    FCSRV_MSG_KEEPALIVE = 8,
    FCSRV_MSG_CANCEL = 15,
    FCSRV_MSG_WINDOW = 16,
};
constexpr uint32_t FCSRV_MSG_IDS = 16; // server ids at or above are protocol errors

constexpr uint32_t FCSRV_HEADER_BYTES = 4;
// Messages up to this are handled where they arrive; longer ones are assembled.
constexpr uint32_t FCSRV_INPLACE_MSG_BYTES = 1460;
constexpr uint32_t FCSRV_MAX_MSG_BYTES = 32772;
constexpr uint8_t FCSRV_SEQ_INITIAL = 0xF1;
constexpr uint32_t FCSRV_CONNECT_BYTES = 21;
constexpr uint32_t FCSRV_SETTING_WINDOW = 4; // FCSRV_MSG_WINDOW's setting word

constexpr uint32_t FCSRV_WINDOW_INITIAL_0 = 16384;
constexpr uint32_t FCSRV_WINDOW_INITIAL_1 = 512;
constexpr uint32_t FCSRV_WINDOW_MIN = 512;
constexpr uint32_t FCSRV_WINDOW_MAX = 32768;
constexpr uint32_t FCSRV_ROUND_TRIP_MS_0 = 10000; // T of window index 0
constexpr uint32_t FCSRV_ROUND_TRIP_MS_1 = 500;
constexpr uint32_t FCSRV_ADAPT_STEPS = 4;

constexpr uint32_t FCSRV_DATA_CENTRES = 3;
constexpr uint32_t FCSRV_NAMES = 12;
constexpr uint8_t FCSRV_NAME_RESOLVED = 3; // a name's data-centre entry once resolved

struct FcSrvHeader {
    uint8_t seq;
    uint8_t id;
    uint16_t bytes; // header included
};
static_assert(sizeof(FcSrvHeader) == 4);

// The first bytes on a new connection: the connection kind, a zero word and the hello.
#pragma pack(push, 1)
struct FcSrvConnectBytes {
    uint8_t kind; // 1: file server
    uint32_t zero;
    FcSrvHeader hello;
    uint32_t productId;
    uint32_t reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(FcSrvConnectBytes) == FCSRV_CONNECT_BYTES);

enum : uint32_t {
    FCSRV_FLAG_ANSWERED = 1,    // server info received on the current connection
    FCSRV_FLAG_SWITCH_PORT = 4, // flip the port before the next connect
};

// One per address, zero-filled, freed at FcSrvDestroy.
struct FcServer : THashKeyVal<uint32_t> { // key: IPv4 address
    IoAddr addr;
    THashLink<FcServer> hashLink;
    TLink<FcServer> allLink;
    TLink<FcServer> dcLink;
    uint32_t dataCentre;
    uint32_t flags;
    // Message 2 came on the current connection. Server loss clears the answered flag
    // before the connection's end is seen; this one keeps a port that worked.
    bool infoOnConnection;
    uint32_t connectingId;
    uint32_t responseMs;
    uint32_t lastAttemptMs;
    IoSocket* sock;
    uint32_t unackedBytes;
    uint32_t lastRecvMs;
    uint32_t lastKeepAliveMs;
    uint32_t programFileId;
    uint32_t depListFileId;
    uint32_t extraWord;
    uint8_t seq;
    uint8_t echoedSeq;
    uint32_t fastCount;
    uint32_t slowCount;
    uint32_t seqAdvanceMs;
    uint32_t lastWindowSent;
    uint32_t window[2];
    uint8_t* msgAlloc; // large-message buffer, FCSRV_MAX_MSG_BYTES
    uint32_t msgPos;   // bytes assembled
    uint32_t msgEnd;   // length of the message being assembled; 0: none
    // File ids requested on this connection and not yet received, in request order:
    // a header for any other file is refused before its buffer is allocated.
    TArray<uint32_t> inFlight;
};

struct FcSrvTransfer {
    uint32_t fileId; // 0: none
    uint32_t expandedBytes;
    uint32_t compressedBytes;
    uint32_t checksum;
    uint32_t receivedBytes;
    uint8_t* buffer;
};

// Test seam (never armed by the product): the clock, the name lookups, the port a
// connect really goes to, the sends, and whether the 300-ms timer runs. Null members
// keep the real thing.
struct FcSrvTestSeam {
    uint32_t (*getMs)();
    void (*lookup)(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                   uint32_t defaultPort, void* param);
    uint32_t (*connectPort)(const IoAddr* addr, uint32_t port);
    bool (*send)(FcServer* server, const void* data, uint32_t bytes);
    bool noTimer;
};
void FcSrvSetTestSeam(const FcSrvTestSeam* seam);

struct FcSrvState {
    CCritSect lock;
    THash<FcServer, THashKeyVal<uint32_t>> servers{LinkOffset<FcServer>(&FcServer::hashLink), 8,
                                                   8};
    TList<FcServer> all{LinkOffset<FcServer>(&FcServer::allLink)};
    TList<FcServer> dcList[FCSRV_DATA_CENTRES];
    FcServer* currSrv = nullptr;
    FcSrvTransfer transfer = {};
    uint64_t totalReceived = 0;
    uint32_t windowIndex = 0;
    bool active = false;
    uint32_t connecting = 0;
    uint32_t openPerDc[FCSRV_DATA_CENTRES] = {};
    uint32_t lookupPending = 0; // bit per name index
    uint32_t lastLookupMs = 0;
    bool lookedUp = false;
    uint32_t lookupFlags = 0;
    uint32_t port = FCSRV_DEFAULT_PORT;
    uint32_t portSaveCountdown = 0;
    bool stop = true;
    IoTimer* timer = nullptr;
    uint8_t dns2dc[FCSRV_NAMES] = {};
    const FcSrvClientProcs* procs = nullptr;
    FcSrvTestSeam seam = {};

    FcSrvState() {
        for (auto& list : dcList)
            list.SetLinkOffset(LinkOffset<FcServer>(&FcServer::dcLink));
    }
};

FcSrvState& FcSrvGetModule();
uint32_t FcSrvNow();

// Under the lock. The protocol's entry for a data notice: 1 keeps the connection.
int FcSrvOnData(FcServer* server, SocketNotice* notice);
// Sends on the server's socket (or the seam's send).
bool FcSrvSend(FcServer* server, const void* data, uint32_t bytes);
void FcSrvSendWindowIfChanged(FcServer* server);
// Resets a record's protocol state for a new connection.
void FcSrvResetConnection(FcServer* server);
// Frees the transfer and forgets it.
void FcSrvClearTransfer();

// Discovery and selection, under the lock.
void FcSrvOnServerLost(FcServer* server);
// Logs which server in use is being dropped and why (nothing for one not in use).
void FcSrvLogDrop(const FcServer* server, const char* why);
void FcSrvSelectServer();
// Records and their lists; FcSrvAlloc makes a record outside every list (tests).
FcServer* FcSrvAlloc(const IoAddr* addr, uint32_t dataCentre);
void FcSrvFree(FcServer* server);
// The 300-ms timer's procedure; tests without the timer call it themselves.
int32_t FcSrvTimerProc(void* param);

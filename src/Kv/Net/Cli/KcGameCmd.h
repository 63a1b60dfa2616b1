// The client's side of the game-server connection: starting it for the game-connect
// request, its message connection, the client's own game messages (leave, frame-time
// report, the once-per-run client report), the five server messages it handles, and
// the orderly end of the connection. Every other channel-0 message belongs to the
// game modules, which send through KcGameCmdGetConn. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Kv/Net/Cli/KcApi.h"

#include <cstdint>

struct IoSocket;
struct OsSystemDescription;
struct MsgConn;
struct MsgSendDef;
struct MsgRecvDef;

// Status words besides the server's own reasons.
constexpr uint32_t KC_GAME_STATUS_LEFT = 1;
constexpr uint32_t KC_GAME_STATUS_CONNECT_FAILED = 5;
constexpr uint32_t KC_GAME_STATUS_DISCONNECTED = 7;

constexpr float KC_GAME_CLOSE_SECONDS = 4.0f;
constexpr uint32_t KC_GAME_PING_SAMPLES = 10;
constexpr uint32_t KC_GAME_PING_MAX_MS = 5000;
// Frame time reported while nothing has been drawn.
constexpr uint32_t KC_GAME_IDLE_FRAME_MS = 40;

// Client message 10, sent once per run at the first completed game connection.
struct KcGameReport {
    uint32_t id; // 10
    uint8_t runId[16];
    uint32_t osMajor;
    uint32_t osMinor;
    uint32_t osBuild;
    char vendor[12]; // not terminated
    uint32_t signature;
    uint32_t processors;
    uint32_t memoryMb;
    uint32_t directXLevel;
    uint32_t adapterVendorId;
    uint32_t adapterDeviceId;
    uint32_t videoMemoryMb;
    char16_t adapterDescription[64];
    char16_t driverVersion[20];
};
static_assert(sizeof(KcGameReport) == 240);

// The protocol's entry for KcApiSetProtocol (KC_PROTOCOL_GAME).
const KcApiProtocol* KcGameCmdGetProtocol();

// This module's rows of channel 0 and the client report's.
void KcGameCmdRegisterMessages();
void KcGameCmdUnregister();
// Starts the connection for the game-connect request `transId`.
void KcGameCmdConnect(uint32_t transId, const IoAddr* addr, uint32_t bytes, const void* record);
bool KcGameCmdIsConnecting();
uint32_t KcGameCmdGetStatus();
MsgConn* KcGameCmdGetConn();
// Test seam (never armed by the product): the connection the game modules send on instead
// of the game server's (null: the game server's).
void KcGameCmdTestSetConn(MsgConn* conn);
// Leaves: the leave message, then the sockets end after at most 4 s.
void KcGameCmdDisconnect();
uint32_t KcGameCmdOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                           uintptr_t* userWord);
void KcGameCmdClearPing();

// Newest sample and the average of the leading nonzero samples (0 without any).
void KcApiGetPing(uint32_t* newestMs, uint32_t* averageMs);
// A pair kept for the UI's network graph; the mission client sets it.
void KcApiSetServerStats(float value, uint32_t word);
void KcApiGetServerStats(float* value, uint32_t* word);

// Test views and seams.
void KcGameCmdTestGetTables(const MsgSendDef** send, uint32_t* sendCount, const MsgRecvDef** recv,
                            uint32_t* recvCount);
const MsgSendDef* KcGameCmdTestGetReportDef();
bool KcGameCmdTestIsCloseTimerArmed();
// Forgets the run id, so that the next connection reports again.
void KcGameCmdTestResetRun();

// The report's machine fields from the system description (texts widened and cut to
// their capacity).
void KcGameCmdFillReport(KcGameReport* report, const OsSystemDescription* desc);

// Platform part: a new run id, and the system description (zeros where the system
// cannot tell).
void IKcGameMakeRunId(uint8_t id[16]);
void IKcGameGetSystem(OsSystemDescription* desc);

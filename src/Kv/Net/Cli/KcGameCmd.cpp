/*
 * Runs the game-server connection as a small state machine over one shared KcGameState.
 * KcGameCmdConnect records the request and asks KcConn for a socket; KcGameCmdOnSocket then takes
 * the socket notices, opens the message connection on the accepted one and feeds received bytes to
 * it. IKcGameOnConnected finishes the request and hands the connection to the agent code, after
 * which the rows in s_kcGameRecv route server messages to their handlers. KcGameCmdDisconnect
 * begins the end, and the closed notice resets the state, since a new connect requires the
 * transaction id to be 0 again.
 */
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrPerf.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcSrv.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>
#include <iterator>

namespace {

// Field words: 32-bit value, blocks, texts.
constexpr uint32_t G_U32 = 0x10;
// The bits above the low byte hold the capacity: 0xc05 >> 8 is 12 bytes, 0x1417 >> 8 is 20
// characters, 0x10017 >> 8 is 256. A changed size has to change in the struct that mirrors the row
// as well.
constexpr uint32_t G_B12 = 0xc05;
constexpr uint32_t G_B16 = 0x1005;
constexpr uint32_t G_T20 = 0x1417;
constexpr uint32_t G_T64 = 0x4017;
constexpr uint32_t G_T256 = 0x10017;

constexpr uint32_t KC_GAME_MSG_LEAVE = 8;
constexpr uint32_t KC_GAME_MSG_FRAME_TIME = 9;
constexpr uint32_t KC_GAME_MSG_REPORT = 10;

constexpr uint32_t s_kcGameS08[] = {KC_GAME_MSG_LEAVE};
constexpr uint32_t s_kcGameS09[] = {KC_GAME_MSG_FRAME_TIME, G_U32};
const MsgSendDef s_kcGameSend[] = {
    {s_kcGameS08, uint32_t(std::size(s_kcGameS08))},
    {s_kcGameS09, uint32_t(std::size(s_kcGameS09))},
};

// GameClientReportMsgTables: client message 10.
constexpr uint32_t s_kcGameReportCmds[] = {
    KC_GAME_MSG_REPORT,
    G_B16,
    G_U32,
    G_U32,
    G_U32,
    G_B12,
    G_U32,
    G_U32,
    G_U32,
    G_U32,
    G_U32,
    G_U32,
    G_U32,
    G_T64,
    G_T20,
};
// The row's field order must match KcGameReport, which is sent as raw bytes: 4 + 16 + 12 + 12 + 28
// for words and blocks, then 128 + 40 for the two texts, 240 in all.
const MsgSendDef s_kcGameReportSend[] = {
    {s_kcGameReportCmds, uint32_t(std::size(s_kcGameReportCmds))},
};

constexpr uint32_t s_kcGameR10[] = {10, G_U32, G_U32};
constexpr uint32_t s_kcGameR11[] = {11, G_U32};
constexpr uint32_t s_kcGameR12[] = {12};
constexpr uint32_t s_kcGameR13[] = {13, G_U32};
constexpr uint32_t s_kcGameR14[] = {14, G_U32, G_U32, G_T256, G_T256};

// ---- State ----

// The record word of the one socket that carries the game connection; a refused
// socket's word stays 0 and its notices leave the connection alone.
constexpr uintptr_t KC_GAME_RECORD_OWNED = 1;

// Outlives single connections: a close clears the connection fields but keeps the status, the run
// id and the ping samples.
struct KcGameState {
    MsgConn* mc = nullptr;
    uint32_t status = 0;
    // Nonzero from KcGameCmdConnect until the connect fails or the owned socket closes, so it also
    // covers a connection that is already up.
    uint32_t transId = 0;
    uint32_t connId = 0;
    bool connected = false;
    // Set when the connection completes and cleared by the first leave, so the leave message goes
    // out at most once per connection.
    bool leavePending = false;
    bool closeTimer = false;
    bool haveRunId = false;
    uint8_t runId[16] = {};
    // Newest first; a 0 entry marks the end of the samples for KcApiGetPing.
    uint32_t ping[KC_GAME_PING_SAMPLES] = {};
    float statsValue = 0;
    uint32_t statsWord = 0;
};

KcGameState& IKcGame() {
    static KcGameState state;
    return state;
}

// The first cause wins: after a server reason of 12, the disconnect that follows does not turn the
// status into 7. A value of 0 records nothing, so a later cause can still be stored.
void IKcGameSetStatus(uint32_t status) {
    KcGameState& st = IKcGame();
    if (!st.status)
        st.status = status;
}

// Runs when the server has not closed within the grace time. The flag is cleared so that the
// closed notice does not try to kill this timer.
void IKcGameOnCloseTimer(const EventInfo*, const void*) {
    IKcGame().closeTimer = false;
    KcConnCancel(KC_PROTOCOL_GAME);
}

// Texts of the system description are 8-bit and may fill their field.
void IKcGameWiden(char16_t* dest, uint32_t destChars, const char* src, uint32_t srcChars) {
    uint32_t n = 0;
    while (n + 1 < destChars && n < srcChars && src[n]) {
        // The uint8_t step prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9,
        // not 0xFFE9.
        dest[n] = char16_t(uint8_t(src[n]));
        ++n;
    }
    // The loop stops at least one short of destChars, so this writes a terminator even for a cut
    // text: 64 places hold at most 63 characters.
    std::memset(dest + n, 0, (destChars - n) * sizeof(char16_t));
}

void IKcGameSendReport(MsgConn* mc) {
    KcGameState& st = IKcGame();
    // The id is made once and then kept, which is also what stops later connections from reporting
    // again.
    if (!st.haveRunId) {
        IKcGameMakeRunId(st.runId);
        st.haveRunId = true;
    }
    OsSystemDescription desc;
    IKcGameGetSystem(&desc);
    KcGameReport report;
    KcGameCmdFillReport(&report, &desc);
    report.id = KC_GAME_MSG_REPORT;
    // Must follow KcGameCmdFillReport, which zeroes the whole struct, run id included.
    std::memcpy(report.runId, st.runId, sizeof(report.runId));
    MsgConnSend(mc, sizeof(report), &report);
}

uint32_t IKcGameOnConnected(void*, uint32_t code) {
    KcGameState& st = IKcGame();
    // Returns 0 when the request could not be completed with this code or no connection is held;
    // nothing below may run then, as the agent code would get an unusable connection.
    if (!KcApiTransComplete(st.transId, code) || !st.mc)
        return 0;
    MsgConnSetNagle(st.mc, false);
    MsgConnSetQueue(st.mc, KcApiGetMsgQueue());
    st.connected = true;
    st.leavePending = true;
    AgentSetConnection(st.mc);
    if (!st.haveRunId)
        IKcGameSendReport(st.mc);
    return 1;
}

// ---- Server messages ----

struct KcGameMsgWords {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};

// Completes whichever request the server names in the first word, with the second as its result
// code; the connect request itself is completed in IKcGameOnConnected.
uint32_t IKcGameOnResult(const void* msg, void*) {
    KcGameMsgWords m;
    std::memcpy(&m, msg, sizeof(m));
    KcApiTransComplete(m.a, m.b);
    return 1;
}

// The reason becomes the status; failing here ends the connection.
uint32_t IKcGameOnReason(const void* msg, void*) {
    uint32_t words[2];
    std::memcpy(words, msg, sizeof(words));
    IKcGameSetStatus(words[1]);
    return 0;
}

uint32_t IKcGameOnFrameQuery(const void*, void*) {
    KcGameState& st = IKcGame();
    uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL);
    // Whole milliseconds: 60 frames give 16, and more than 1000 give 0. The test also avoids
    // dividing by zero before anything is drawn.
    uint32_t ms = frames ? 1000 / frames : KC_GAME_IDLE_FRAME_MS;
    if (st.mc) {
        const uintptr_t values[] = {KC_GAME_MSG_FRAME_TIME, ms};
        MsgConnSendFields(st.mc, values, 2);
    }
    return 1;
}

uint32_t IKcGameOnPing(const void* msg, void*) {
    uint32_t words[2];
    std::memcpy(words, msg, sizeof(words));
    KcGameState& st = IKcGame();
    // A sample above 5000 ms is dropped and the history stays as it was, but the ping event is
    // still posted.
    if (words[1] <= KC_GAME_PING_MAX_MS) {
        // Shifts the samples one place towards the end, dropping the oldest; the ranges overlap,
        // hence memmove.
        std::memmove(st.ping + 1, st.ping, sizeof(st.ping) - sizeof(st.ping[0]));
        st.ping[0] = words[1];
    }
    KcApiPost(NET_EVENT_PING, nullptr, 0);
    return 1;
}

struct KcGameMsgTexts {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    char16_t first[256];
    char16_t second[256];
};
// Event payload with twice the text room of the message: each 256-character text fills the first
// half of its 512, and the rest stays zero.
struct KcGameServerText {
    uint32_t a;
    uint32_t b;
    char16_t first[512];
    char16_t second[512];
};
static_assert(sizeof(KcGameServerText) == 2056);

uint32_t IKcGameOnTexts(const void* msg, void*) {
    const auto* m = static_cast<const KcGameMsgTexts*>(msg);
    KcGameServerText text = {};
    text.a = m->a;
    text.b = m->b;
    std::memcpy(text.first, m->first, sizeof(m->first));
    std::memcpy(text.second, m->second, sizeof(m->second));
    // The message layer terminates every text within its capacity.
    text.first[255] = 0;
    text.second[255] = 0;
    KcApiPost(NET_EVENT_SERVER_TEXT, &text, sizeof(text));
    return 1;
}

const MsgRecvDef s_kcGameRecv[] = {
    {s_kcGameR10, uint32_t(std::size(s_kcGameR10)), IKcGameOnResult},
    {s_kcGameR11, uint32_t(std::size(s_kcGameR11)), IKcGameOnReason},
    {s_kcGameR12, uint32_t(std::size(s_kcGameR12)), IKcGameOnFrameQuery},
    {s_kcGameR13, uint32_t(std::size(s_kcGameR13)), IKcGameOnPing},
    {s_kcGameR14, uint32_t(std::size(s_kcGameR14)), IKcGameOnTexts},
};

int32_t IKcGameGetStatus(uint32_t* connId) {
    if (connId)
        *connId = 0;
    return int32_t(IKcGame().status);
}

const KcApiProtocol s_kcGameProtocol = {
    KcGameCmdOnSocket,         IKcGameGetStatus,    nullptr, nullptr, KcGameCmdDisconnect,
    KcGameCmdRegisterMessages, KcGameCmdUnregister,
};

} // namespace

const KcApiProtocol* KcGameCmdGetProtocol() {
    return &s_kcGameProtocol;
}

void KcGameCmdRegisterMessages() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_kcGameSend, uint32_t(std::size(s_kcGameSend)),
                       s_kcGameRecv, uint32_t(std::size(s_kcGameRecv)));
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_kcGameReportSend,
                       uint32_t(std::size(s_kcGameReportSend)), nullptr, 0);
}

void KcGameCmdUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
}

void KcGameCmdConnect(uint32_t transId, const IoAddr* addr, uint32_t bytes, const void* record) {
    KcGameState& st = IKcGame();
    ASSERT_MSG(!st.transId, "!s_transId");
    st.transId = transId;
    // Also lifts the refusal in the connected notice, which turns sockets away while a status is
    // set.
    st.status = 0;
    KcConnOpen(KC_PROTOCOL_GAME, addr, record, bytes);
}

bool KcGameCmdIsConnecting() {
    return IKcGame().transId != 0;
}

uint32_t KcGameCmdGetStatus() {
    return IKcGame().status;
}

static MsgConn* s_kcGameTestConn;

// The test connection replaces only what callers of this function see; this module's own messages
// still use the state's connection.
MsgConn* KcGameCmdGetConn() {
    return s_kcGameTestConn ? s_kcGameTestConn : IKcGame().mc;
}

void KcGameCmdTestSetConn(MsgConn* conn) {
    s_kcGameTestConn = conn;
}

void KcGameCmdDisconnect() {
    KcGameState& st = IKcGame();
    // Set before anything else, so a connect that still succeeds after the cancel below is
    // refused.
    IKcGameSetStatus(KC_GAME_STATUS_LEFT);
    if (st.leavePending && st.mc) {
        st.leavePending = false;
        const uintptr_t leave[] = {KC_GAME_MSG_LEAVE};
        MsgConnSendFields(st.mc, leave, 1);
        // Pushes the leave message out now instead of leaving it queued while the connection winds
        // down.
        MsgConnFlush(st.mc);
    }
    if (!st.mc) {
        KcConnCancel(KC_PROTOCOL_GAME);
        return;
    }
    // Repeated calls keep the first deadline rather than extending it.
    if (!st.closeTimer) {
        st.closeTimer = true;
        EventTimerSet(KC_GAME_CLOSE_SECONDS, IKcGameOnCloseTimer, 0);
    }
}

uint32_t KcGameCmdOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                           uintptr_t* userWord) {
    KcGameState& st = IKcGame();
    switch (op) {
    case KC_SRV_OP_CONNECT_FAILED:
        IKcGameSetStatus(KC_GAME_STATUS_CONNECT_FAILED);
        st.transId = 0;
        return 0;
    case KC_SRV_OP_CONNECTED: {
        // One game connection at a time: a second socket would orphan the first.
        if (st.status || st.mc)
            return 0;
        KcConnNotice notice;
        std::memcpy(&notice, data, sizeof(notice));
        // The record is marked as owned before MsgConnOpen, so the closed notice still cleans up
        // if opening fails.
        st.connId = notice.connId;
        *userWord = KC_GAME_RECORD_OWNED;
        uint32_t blockBytes;
        const void* block = MsgGetKeyBlock(&blockBytes);
        st.mc = MsgConnOpen(socket, MSG_CHANNEL_GAME, IKcGameOnConnected, blockBytes, block,
                            sizeof(notice.random), notice.random);
        return st.mc != nullptr;
    }
    case KC_SRV_OP_DISCONNECTED:
        if (*userWord != KC_GAME_RECORD_OWNED)
            return 0;
        IKcGameSetStatus(KC_GAME_STATUS_DISCONNECTED);
        // The event is posted only for a connection that had completed, and it carries the first
        // recorded cause.
        if (st.connected) {
            uint32_t status = st.status;
            KcApiPost(NET_EVENT_GAME_DISCONNECT, &status, sizeof(status));
        }
        return 0;
    case KC_SRV_OP_CLOSED:
        if (*userWord != KC_GAME_RECORD_OWNED)
            return 0;
        *userWord = 0;
        if (st.mc)
            MsgConnClose(st.mc, false, 0);
        // The status is left alone here, so it can still be read after the close.
        st.mc = nullptr;
        st.connId = 0;
        st.transId = 0;
        st.connected = false;
        st.leavePending = false;
        if (st.closeTimer) {
            EventTimerKill(IKcGameOnCloseTimer, 0);
            st.closeTimer = false;
        }
        AgentSetConnection(nullptr);
        return 0;
    case KC_SRV_OP_DATA:
        if (*userWord != KC_GAME_RECORD_OWNED || !st.mc)
            return 0;
        return MsgConnReceive(st.mc, data, bytes, nullptr);
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'code'");
        return 0;
    }
}

void KcGameCmdFillReport(KcGameReport* report, const OsSystemDescription* desc) {
    std::memset(report, 0, sizeof(*report));
    report->id = KC_GAME_MSG_REPORT;
    report->osMajor = desc->osMajor;
    report->osMinor = desc->osMinor;
    report->osBuild = desc->osBuild;
    std::memcpy(report->vendor, desc->vendor, sizeof(report->vendor));
    report->signature = desc->signature;
    report->processors = desc->processors;
    report->memoryMb = desc->memoryMb;
    report->directXLevel = desc->directXLevel;
    report->adapterVendorId = desc->adapterVendorId;
    report->adapterDeviceId = desc->adapterDeviceId;
    report->videoMemoryMb = desc->videoMemoryMb;
    IKcGameWiden(report->adapterDescription, 64, desc->adapterDescription,
                 sizeof(desc->adapterDescription));
    IKcGameWiden(report->driverVersion, 20, desc->driverVersion, sizeof(desc->driverVersion));
}

void KcGameCmdClearPing() {
    std::memset(IKcGame().ping, 0, sizeof(IKcGame().ping));
}

void KcApiGetPing(uint32_t* newestMs, uint32_t* averageMs) {
    const KcGameState& st = IKcGame();
    uint32_t count = 0;
    uint64_t sum = 0;
    // Stops at the first 0: samples 40, 61, 0 give a newest of 40 and an average of 101 / 2 = 50.
    while (count < KC_GAME_PING_SAMPLES && st.ping[count])
        sum += st.ping[count++];
    *newestMs = st.ping[0];
    *averageMs = count ? uint32_t(sum / count) : 0;
}

void KcApiSetServerStats(float value, uint32_t word) {
    IKcGame().statsValue = value;
    IKcGame().statsWord = word;
}

void KcApiGetServerStats(float* value, uint32_t* word) {
    *value = IKcGame().statsValue;
    *word = IKcGame().statsWord;
}

void KcGameCmdTestGetTables(const MsgSendDef** send, uint32_t* sendCount, const MsgRecvDef** recv,
                            uint32_t* recvCount) {
    *send = s_kcGameSend;
    *sendCount = uint32_t(std::size(s_kcGameSend));
    *recv = s_kcGameRecv;
    *recvCount = uint32_t(std::size(s_kcGameRecv));
}

const MsgSendDef* KcGameCmdTestGetReportDef() {
    return s_kcGameReportSend;
}

bool KcGameCmdTestIsCloseTimerArmed() {
    return IKcGame().closeTimer;
}

void KcGameCmdTestResetRun() {
    IKcGame().haveRunId = false;
}

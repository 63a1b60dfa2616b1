// The game-server connection's hub: connect results, map requests, the reset chain and
// the reconnect record.
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliMan.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Trade/Cli/TrdCliApi.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"

#include <cstddef>
#include <cstring>

namespace {

// Preference ids of the languages the client announces.
constexpr uint32_t MS_PREF_LANGUAGE = 10;
constexpr uint32_t MS_PREF_LANGUAGE_AUDIO = 11;
constexpr uint32_t MS_LANGUAGE_MAX = 10;
// Age limit of a stored record, in minutes. The timer rewrites the record every 60 seconds, which
// keeps its age well below this while the timer runs.
constexpr uint32_t MS_RECONNECT_MINUTES = 10;
constexpr float MS_RECONNECT_PERIOD_S = 60.0f;
constexpr uint32_t MS_CANCEL_MAP_CHANGE = 15;
constexpr uint32_t MS_CANCEL_GAME_CONNECT = 16;
constexpr uint32_t MS_ERROR_NO_MAP = 20;
constexpr uint32_t MS_ERROR_IGNORED = 1;
constexpr uint32_t MS_DISCONNECT_CLOSED = 7;

} // namespace

bool MissionCliIsPvpMission(uint32_t mission) {
    // Rejects ids outside the mission table before they are used to look up its data.
    if (mission >= CONST_MISSIONS)
        return false;
    const uint32_t type = ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE];
    return type == 2 || type == 14 || type == 18;
}

namespace {

void IMsCliSendFields(std::initializer_list<uintptr_t> values) {
    // The list's storage lasts only for the caller's full expression, long enough for this call.
    IMsCliNet().send(values.begin(), uint32_t(values.size()));
}

// Declared ahead because arming names the handler and the handler arms again.
void IMsCliGameOnReconnectTimer(const EventInfo*, const void*);

void IMsCliReconnectTimerArm() {
    // One-shot timers allow duplicates: drop the armed one first.
    IMsCliNet().timerKill(IMsCliGameOnReconnectTimer, 0);
    IMsCliNet().timerSet(MS_RECONNECT_PERIOD_S, IMsCliGameOnReconnectTimer, 0);
}

void IMsCliGameOnReconnectTimer(const EventInfo*, const void*) {
    // Ends the cycle: once a disconnect or a reset has cleared the flag, a timer that still fires
    // writes nothing and is not armed again.
    if (!(IMsCliGet()->gameFlags & MS_GAME_RECONNECT_TIMER))
        return;
    MissionCliWriteReconnectRecord();
    IMsCliReconnectTimerArm();
}

// MissionCliReset zeroes gameFlags and playerFlags on the way, so callers must take decisions that
// depend on those flags before running the chain. The character reset is an optional hook and is
// skipped when not installed.
void IMsCliRunResetChain() {
    MissionCliManifestReset();
    MissionCliReset();
    AccountCliReset();
    CinematicCliReset();
    CommCliReset();
    PartyCliReset();
    if (IMsCliUpper().charReset)
        IMsCliUpper().charReset();
    ItemCliReset();
    GuildCliReset();
    TradeCliReset();
}

uint32_t IMsCliPref(uint32_t pref) {
    // A missing hook reads as 0, the same value MissionCliAnnounceLanguage falls back to.
    return IMsCliUpper().prefGetValue ? IMsCliUpper().prefGetValue(pref) : 0;
}

// Wipes the previous request, so callers fill in their fields after this call and before
// IMsCliRequestIssue. Fields they leave alone, such as charKind for kinds 2 and 3, are 0.
void IMsCliRequestBegin(uint32_t kind) {
    MissionCliContext* context = IMsCliGet();
    context->gameFlags |= MS_GAME_REQUEST_PENDING;
    context->request = {};
    context->request.kind = kind;
}

// Sends what the context holds and leaves it there, which lets MissionCliRetryMapRequest send it
// again and IMsCliOnMapChange see what was asked for. Kind 0 sends nothing.
void IMsCliRequestIssue() {
    MissionCliContext* context = IMsCliGet();
    const MissionCliMapRequest& request = context->request;
    static const uint8_t s_msCliZeroKey[16] = {};
    switch (request.kind) {
    case 1:
        IMsCliNet().changeMapDefault();
        break;
    case 2:
        // A join by key takes just the game type and the key from the request; mission and
        // district go out as 0 and the district language as -1.
        IMsCliNet().changeMap(int32_t(request.gameType), 0, 0, NET_TERRITORY_CURRENT,
                              context->charName, context->charId, request.key, uint32_t(-1));
        break;
    case 3:
        IMsCliNet().changeMap(int32_t(request.gameType), request.mission, request.district,
                              request.territory, context->charName, context->charId, s_msCliZeroKey,
                              request.districtLanguage);
        break;
    default:
        break;
    }
}

void IMsCliBroadcastResult(uint32_t error, const void* addr, uint32_t word) {
    MissionCliConnectResult result = {};
    result.error = error;
    // Copies raw bytes, so addr must point to at least sizeof(result.words) readable bytes.
    std::memcpy(result.words, addr, sizeof(result.words));
    result.word = word;
    FrameBroadcast(UI_MSG_GAME_CONNECT_RESULT, &result, nullptr);
}

void IMsCliOnMapChange(const NetMapChangeRecord& rec) {
    MissionCliContext* context = IMsCliGet();
    // Any reply ends the request, successful or not, so both bits are cleared before the result is
    // looked at.
    context->gameFlags &= ~(MS_GAME_REQUEST_PENDING | MS_GAME_REQUEST_CANCELLED);
    if (!rec.error) {
        MissionCliConnectTarget target = {};
        target.territory = uint32_t(rec.gameType);
        target.mission = rec.mapId;
        target.pvp = MissionCliIsPvpMission(rec.mapId);
        target.addr = rec.gameAddr;
        target.key = rec.value;
        // The character kind is taken from the stored request, so the request must survive until
        // the reply arrives.
        target.charKind = context->request.charKind;
        MissionCliConnect(target, 1);
        return;
    }
    if (rec.error == MS_ERROR_NO_MAP) {
        // Falls back to game type 1 without a mission, after a join by key or a request for a
        // given mission. The fallback is itself of kind 3 with mission 0, so a second error 20
        // fails this test and the retries stop.
        if (context->request.kind == 2 || context->request.mission)
            MissionCliChangeMap(1, 0, NET_TERRITORY_CURRENT, 0, uint32_t(-1));
        return;
    }
    if (rec.error == MS_ERROR_IGNORED)
        return;
    IMsCliBroadcastResult(rec.error, &rec.gameAddr, rec.value);
}

void IMsCliOnGameConnect(const NetGameConnectRecord& rec) {
    MissionCliContext* context = IMsCliGet();
    // The attempt is over whatever its result, so MissionCliCancelRequests has no connect left to
    // cancel.
    context->gameFlags &= ~(MS_GAME_CONNECT_PENDING | MS_GAME_CONNECT_CANCELLED);
    if (!rec.error) {
        if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
            LogMsg(LOG_ERROR, "MissionCliOnGameConnEvent (30, error 0): already connected");
            return;
        }
        // Set before the other modules are told and before the UI broadcast. It also marks that a
        // later disconnect or stop has to run the reset chain.
        context->playerFlags |= PLAYER_FLAG_CONNECTED;
        AccountCliOnConnect();
        GuildCliOnConnect();
        MissionCliManOnConnect();
    }
    IMsCliBroadcastResult(rec.error, &rec.addr, 0);
    // A redirect that was put off while this connect was pending is followed now, even if the
    // connect failed. The bit is cleared first so that the redirect runs once, and the language is
    // not announced on this path.
    if (context->gameFlags & MS_GAME_REDIRECT_DEFERRED) {
        context->gameFlags &= ~MS_GAME_REDIRECT_DEFERRED;
        MissionCliConnect(context->redirect, 1);
    } else {
        context->gameFlags |= MS_GAME_CONNECT_RESULT;
        MissionCliAnnounceLanguage();
    }
}

void IMsCliOnGameDisconnect(uint32_t reason) {
    MissionCliContext* context = IMsCliGet();
    context->gameFlags |= MS_GAME_CONNECT_RESULT;
    // Must precede the reset chain, which would clear the timer bit tested here and the instance
    // bit tested by the writer. Rewriting the record restarts its ten minutes at the moment of the
    // disconnect; for other reasons, or without the timer, the record is deleted.
    if (reason == MS_DISCONNECT_CLOSED && (context->gameFlags & MS_GAME_RECONNECT_TIMER))
        MissionCliWriteReconnectRecord();
    else
        MissionCliForgetReconnect();
    IMsCliNet().timerKill(IMsCliGameOnReconnectTimer, 0);
    context->gameFlags &= ~MS_GAME_RECONNECT_TIMER;
    FrameBroadcast(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    // The reset chain runs only after a successful connect, so a failed attempt or a second
    // disconnect does not reset the modules again.
    if (IMsCliGet()->playerFlags & PLAYER_FLAG_CONNECTED) {
        IMsCliRunResetChain();
        IMsCliGet()->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
}

#pragma pack(push, 1)
// Stored byte for byte, so field order and packing are the file format. The version byte and four
// 32-bit words put addr at 1 + 16 = 17; 24 address bytes and two words put charId at 49; 16 bytes
// and the minutes put crc at 69, for 73 bytes in total. Without the packing, padding after version
// would shift every later field.
struct MsCliReconnectRecord {
    uint8_t version;
    uint32_t build;
    uint32_t territory;
    uint32_t mission;
    uint32_t pvp;
    uint8_t addr[24];
    uint32_t key;
    uint32_t charKind;
    uint8_t charId[16];
    uint32_t minutes;
    uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(MsCliReconnectRecord) == MISSION_RECONNECT_RECORD_BYTES);
static_assert(offsetof(MsCliReconnectRecord, addr) == 17);
static_assert(offsetof(MsCliReconnectRecord, charId) == 49);
static_assert(offsetof(MsCliReconnectRecord, crc) == 69);

// The data archive exists on Windows only: elsewhere there is never a record.
bool IMsCliReconnectFileRead(MsCliReconnectRecord* out) {
#if defined(_WIN32)
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, MISSION_RECONNECT_FILE_ID, 0, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    // The length must match exactly, which also keeps the copy below within the locked data.
    const bool ok = data && bytes == sizeof(*out);
    if (ok)
        std::memcpy(out, data, sizeof(*out));
    // The data is copied out before this point because it is read through the lock.
    FileUnlockData(file, data);
    HandleClose(file);
    return ok;
#else
    (void)out;
    return false;
#endif
}

void IMsCliReconnectFileWrite(const MsCliReconnectRecord& record) {
#if defined(_WIN32)
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, MISSION_RECONNECT_FILE_ID, 0, FILE_OPEN_WRITE, &error);
    // A failed open is logged and otherwise ignored: the client goes on, and a later reconnect
    // finds no new record.
    if (!file) {
        LogMsg(LOG_ERROR, "MissionCliWriteReconnectRecord: file %u not written (%u)",
               MISSION_RECONNECT_FILE_ID, error);
        return;
    }
    FileWrite(file, &record, sizeof(record));
    HandleClose(file);
#else
    (void)record;
#endif
}

// The record of file 11 when it passes every check.
bool IMsCliReadReconnect(MsCliReconnectRecord* out) {
    if (!IMsCliReconnectFileRead(out))
        return false;
    const uint32_t now = TimeGetMinutes();
    // The checksum covers the 69 bytes before crc. Testing minutes <= now first keeps the unsigned
    // difference from wrapping when the clock was set back. A record of minute 100 is accepted up
    // to minute 110 and refused at 111 or at 99.
    return out->version == MISSION_RECONNECT_VERSION && out->build == BuildGetId() &&
           out->crc == CrcCompute(0, out, offsetof(MsCliReconnectRecord, crc)) &&
           out->minutes <= now && now - out->minutes <= MS_RECONNECT_MINUTES;
}

} // namespace

// Leaves the connect target and the map request in place, so MissionCliRetryMapRequest still works
// afterwards.
void MissionCliReset() {
    MissionCliContext* context = IMsCliGet();
    IMsCliResetState(context);
}

// Common end of map changes, deferred redirects and reconnects. The UI is told first, then the
// target is stored, since the reconnect record is later written from the stored copy. notify is
// passed on to the UI unchanged.
void MissionCliConnect(const MissionCliConnectTarget& target, uint32_t notify) {
    MissionCliContext* context = IMsCliGet();
    // Payload of the UI message. sameMap is 1 only when a map exists, the target mission is the
    // current one, the current map is an outpost and the target is marked pvp.
    struct {
        uint32_t mission;
        uint32_t sameMap;
        uint32_t notify;
    } connecting = {target.mission,
                    MapIsCreated() && target.mission == context->mission &&
                        context->map == MISSION_MAP_OUTPOST && target.pvp == 1,
                    notify};
    FrameBroadcast(UI_MSG_GAME_CONNECTING, &connecting, nullptr);
    context->gameFlags |= MS_GAME_CONNECT_PENDING;
    context->target = target;
    // Replaces whatever guildValue the caller passed, which is why callers here leave it 0.
    context->target.guildValue = GuildCliGetHighValue();
    EventContextSetMapId(target.mission);
    IMsCliNet().connectGame(target.territory, target.mission, &context->target.addr, target.key,
                            context->target.guildValue, target.charKind);
}

void MissionCliAnnounceLanguage() {
    MissionCliContext* context = IMsCliGet();
    // Both bits are needed: with 0x040 alone nothing is sent, with 0x0C0 the message goes out.
    // Calls that come too early simply return.
    if ((context->gameFlags & (MS_GAME_CONNECT_RESULT | MS_GAME_MAP_TOLD)) !=
        (MS_GAME_CONNECT_RESULT | MS_GAME_MAP_TOLD))
        return;
    if (context->gameFlags & MS_GAME_PVP_INSTANCE) {
        IMsCliSendFields({0x88});
        return;
    }
    uint32_t text = IMsCliPref(MS_PREF_LANGUAGE);
    uint32_t audio = IMsCliPref(MS_PREF_LANGUAGE_AUDIO);
    // Values outside the range become 0, and so does 7 for text: a preference of 11 or 7 is sent
    // as 0. Audio is checked through LangIsValid instead of the fixed exception.
    if (text > MS_LANGUAGE_MAX || text == 7)
        text = 0;
    if (audio > MS_LANGUAGE_MAX || !LangIsValid(audio))
        audio = 0;
    IMsCliSendFields({0x90, text, audio});
}

void MissionCliWriteReconnectRecord() {
    MissionCliContext* context = IMsCliGet();
    // Only a pvp target outside a pvp instance may leave a record. In the other cases an older
    // record is deleted, so that it cannot lead back to a previous game.
    if (!context->target.pvp || (context->gameFlags & MS_GAME_PVP_INSTANCE)) {
        MissionCliForgetReconnect();
        return;
    }
    MsCliReconnectRecord record = {};
    record.version = MISSION_RECONNECT_VERSION;
    record.build = BuildGetId();
    record.territory = context->target.territory;
    record.mission = context->target.mission;
    record.pvp = context->target.pvp;
    // Copies 24 bytes, so IoAddr must have that size; a different one needs a new record layout.
    std::memcpy(record.addr, &context->target.addr, sizeof(record.addr));
    record.key = context->target.key;
    record.charKind = context->target.charKind;
    std::memcpy(record.charId, context->charId, sizeof(record.charId));
    record.minutes = TimeGetMinutes();
    // Computed last, because it covers all the fields before it; a field set after this line would
    // make the reader refuse the record.
    record.crc = CrcCompute(0, &record, offsetof(MsCliReconnectRecord, crc));
    IMsCliReconnectFileWrite(record);
}

// The flag comes first, since the timer's handler does nothing without it. The first record is
// written at once instead of after the first 60 seconds.
void MissionCliStartReconnectTimer() {
    IMsCliGet()->gameFlags |= MS_GAME_RECONNECT_TIMER;
    MissionCliWriteReconnectRecord();
    IMsCliReconnectTimerArm();
}

// Does nothing outside Windows, where no record is ever written.
void MissionCliForgetReconnect() {
#if defined(_WIN32)
    FileDeleteId(nullptr, MISSION_RECONNECT_FILE_ID);
#endif
}

// Returns false without side effects when no record passes the checks. The stored charId is not
// compared here; MissionCliReconnectMatches does that. The connect goes out with notify 0, unlike
// those that follow a server reply.
bool MissionCliReconnect() {
    MsCliReconnectRecord record = {};
    if (!IMsCliReadReconnect(&record))
        return false;
    GuildCliOnReconnect();
    MissionCliConnectTarget target = {};
    target.territory = record.territory;
    target.mission = record.mission;
    target.pvp = record.pvp;
    std::memcpy(&target.addr, record.addr, sizeof(target.addr));
    target.key = record.key;
    target.charKind = record.charKind;
    MissionCliConnect(target, 0);
    return true;
}

bool MissionCliReconnectMatches(const uint8_t charId[16]) {
    MsCliReconnectRecord record = {};
    return IMsCliReadReconnect(&record) && !std::memcmp(record.charId, charId, 16);
}

// Without a valid record the address is zeroed, so the caller's buffer is filled either way.
void MissionCliGetReconnectAddress(IoAddr* addr) {
    MsCliReconnectRecord record = {};
    if (IMsCliReadReconnect(&record))
        std::memcpy(addr, record.addr, sizeof(*addr));
    else
        std::memset(addr, 0, sizeof(*addr));
}

void MissionCliGameStart() {
    IMsCliNet().handlerAdd(EVENT_APP, MissionCliOnGameConnEvent, 0);
}

void MissionCliGameStop() {
    // Removed first, so that no connection event is handled while the modules are being reset.
    // Deleting the record at the end means a regular stop leaves nothing to reconnect to.
    IMsCliNet().handlerRemove(EVENT_APP, MissionCliOnGameConnEvent);
    if (IMsCliGet()->playerFlags & PLAYER_FLAG_CONNECTED) {
        IMsCliRunResetChain();
        IMsCliGet()->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
    MissionCliForgetReconnect();
}

void MissionCliOnGameConnEvent(const EventInfo* info, const void* payload) {
    // Also keeps the subtraction below from wrapping. Header and records are copied out with
    // memcpy, so the payload needs no particular alignment.
    if (info->bytes < sizeof(EventAppHdr))
        return;
    EventAppHdr hdr;
    std::memcpy(&hdr, payload, sizeof(hdr));
    const void* data = static_cast<const uint8_t*>(payload) + sizeof(hdr);
    // A header that claims more than was delivered counts as empty: with 40 bytes behind it, a
    // claim of 40 stands and one of 41 becomes 0. The size tests below then drop the event.
    const uint32_t bytes = hdr.bytes <= info->bytes - sizeof(hdr) ? hdr.bytes : 0;
    switch (hdr.code) {
    case NET_EVENT_MAP_CHANGE:
        if (bytes >= sizeof(NetMapChangeRecord)) {
            NetMapChangeRecord rec;
            std::memcpy(&rec, data, sizeof(rec));
            IMsCliOnMapChange(rec);
        }
        break;
    case NET_EVENT_GAME_CONNECT:
        if (bytes >= sizeof(NetGameConnectRecord)) {
            NetGameConnectRecord rec;
            std::memcpy(&rec, data, sizeof(rec));
            IMsCliOnGameConnect(rec);
        }
        break;
    case NET_EVENT_GAME_DISCONNECT:
        if (bytes >= sizeof(uint32_t)) {
            uint32_t reason;
            std::memcpy(&reason, data, sizeof(reason));
            IMsCliOnGameDisconnect(reason);
        }
        break;
    default:
        break;
    }
}

void MissionCliChangeMap(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t district,
                         uint32_t districtLanguage) {
    // Only the low five bits select the type, and the higher bits are passed on as they are: 0x101
    // is checked as 1 but sent as 0x101. A bad type returns before the previous request is wiped.
    if ((gameType & 0x1f) >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", mission, gameType);
        return;
    }
    IMsCliRequestBegin(3);
    MissionCliMapRequest& request = IMsCliGet()->request;
    request.gameType = gameType;
    request.mission = mission;
    request.territory = territory;
    request.district = district;
    request.districtLanguage = districtLanguage;
    IMsCliRequestIssue();
}

void MissionCliChangeMapDefault(uint32_t charKind) {
    IMsCliRequestBegin(1);
    // Any nonzero kind becomes 1. It is not part of the request sent, but IMsCliOnMapChange puts
    // it into the connect target.
    IMsCliGet()->request.charKind = charKind ? 1 : 0;
    IMsCliRequestIssue();
}

void MissionCliJoinByKey(uint32_t gameType, const uint8_t key[16]) {
    IMsCliRequestBegin(2);
    MissionCliMapRequest& request = IMsCliGet()->request;
    request.gameType = gameType;
    std::memcpy(request.key, key, sizeof(request.key));
    IMsCliRequestIssue();
}

void MissionCliRetryMapRequest() {
    MissionCliContext* context = IMsCliGet();
    if (!context->request.kind)
        return;
    // Sets the pending bit directly, because IMsCliRequestBegin would wipe the request that is to
    // be repeated.
    context->gameFlags |= MS_GAME_REQUEST_PENDING;
    IMsCliRequestIssue();
}

// The map request and the connect are cancelled independently. The cancelled bits keep a second
// call from sending the same cancel again; the pending bits stay set until the reply handlers
// clear them.
void MissionCliCancelRequests() {
    MissionCliContext* context = IMsCliGet();
    if ((context->gameFlags & MS_GAME_REQUEST_PENDING) &&
        !(context->gameFlags & MS_GAME_REQUEST_CANCELLED)) {
        context->gameFlags |= MS_GAME_REQUEST_CANCELLED;
        IMsCliNet().cancel(MS_CANCEL_MAP_CHANGE);
    }
    if ((context->gameFlags & MS_GAME_CONNECT_PENDING) &&
        !(context->gameFlags & MS_GAME_CONNECT_CANCELLED)) {
        context->gameFlags |= MS_GAME_CONNECT_CANCELLED;
        IMsCliNet().cancel(MS_CANCEL_GAME_CONNECT);
    }
}

// Cancels a connect still under way, then disconnects in either case. A pending map request is
// left alone.
void MissionCliDisconnect() {
    MissionCliContext* context = IMsCliGet();
    if ((context->gameFlags & MS_GAME_CONNECT_PENDING) &&
        !(context->gameFlags & MS_GAME_CONNECT_CANCELLED)) {
        context->gameFlags |= MS_GAME_CONNECT_CANCELLED;
        IMsCliNet().cancel(MS_CANCEL_GAME_CONNECT);
    }
    IMsCliNet().disconnect();
}

void MissionCliSendCharCreate(const char16_t* name, const uint8_t bytes[8]) {
    char16_t text[MS_CLI_CHAR_NAME_CHARS];
    StrCopy(text, name, MS_CLI_CHAR_NAME_CHARS);
    // Two fields carry pointers, one of them to the local buffer, so they are good only until this
    // function returns.
    IMsCliSendFields({0x8a, uintptr_t(text), uintptr_t(bytes)});
}

/*
 * Carries the interactive context from its start event to its close. The start handler keeps a
 * copy of the login record, adds the event handlers, seeds the random numbers and enters the
 * download phase, either through one windowed call or through polls on a timer. Both ways end in
 * the same game start or in a quit. The start state is shared by these steps, and its record is
 * needed only until the UI has been initialised from it. Calls to the download code go through a
 * table that tests can replace.
 */
#include "Kv/Main/MainCli.h"

#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnPhase.h"
#include "Kv/Main/Main.h"
#include "Kv/Main/MainInst.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiApi.h"
#include "Net/FileCli/FcSrv.h"

#include <cstring>

namespace {

constexpr uint32_t MAIN_CLI_START_PACING = 60;
// The wait between two headless polls, so at most about 100 polls a second.
constexpr float MAIN_CLI_POLL_SECONDS = 0.01f;
constexpr int MAIN_CLI_TERRITORY_MAX = 6;

// Fits the tracker's six results to the three the table asks for; phase, bytes and rate are
// dropped.
void MainCliRealProgress(uint32_t* key, uint32_t* percent, uint32_t* remaining) {
    uint32_t phase, bytes, rate;
    DownloadGetTrackProgress(key, percent, &phase, &bytes, &rate, remaining);
}

// Filled by position, so the order must stay that of the fields in MainCliPhaseProcs.
const MainCliPhaseProcs s_mainCliRealPhase = {DownloadStartHeadless, DownloadTrackStart,
                                              DownloadPollHeadless,
                                              DownloadRunSplash, DownloadCloseDialog,
                                              MainCliRealProgress};
const MainCliPhaseProcs* s_mainCliPhase = &s_mainCliRealPhase;

struct MainCliStartState {
    MainLoginRecord record; // the shell's copy for the context's life
    // Key of the last progress line logged. It starts at 0, so nothing is logged until the tracker
    // reports another key.
    uint32_t loggedKey;
    bool gameStarted;
};
MainCliStartState s_mainCliStart;

} // namespace

// The table is kept by pointer, not copied, so it must outlive its use. A null field is not
// replaced by the real call; each one that is reached must be set.
void MainCliTestSetPhase(const MainCliPhaseProcs* procs) {
    s_mainCliPhase = procs ? procs : &s_mainCliRealPhase;
}

void MainCliSeedFromTime(uint64_t fileTime, uint32_t* seedZ, uint32_t* seedW) {
    uint32_t lo = uint32_t(fileTime);
    uint32_t hi = uint32_t(fileTime >> 32);
    // The first word is the time shifted right by 10, cut to 32 bits, then mixed with the inverted
    // low half. For 0x100000400, lo is 0x400 and hi is 1: a is 0x00400001 ^ 0xFFFFFBFF =
    // 0xFFBFFBFE and b is 0xFFFFFFFE ^ 0x400 = 0xFFFFFBFE. Both are hashed before they become
    // seeds.
    uint32_t a = ((hi << 22) | (lo >> 10)) ^ ~lo;
    uint32_t b = ~hi ^ lo;
    *seedZ = MemHashU32(a);
    *seedW = MemHashU32(b);
}

void MainCliWipePasswordParam() {
    // Overwrites every character the option held before it is emptied.
    char16_t filler[PARAM_STRING_CHARS];
    // The length must be taken while the option still holds the password, since the filler has to
    // match it: eight characters become eight asterisks, then the empty text. The text has to be
    // shorter than PARAM_STRING_CHARS to leave room for the terminator.
    uint32_t chars = StrLen(ParamGetString(PARAM_STRING_PASSWORD));
    for (uint32_t i = 0; i < chars; ++i)
        filler[i] = u'*';
    filler[chars] = 0;
    ParamSetString(PARAM_STRING_PASSWORD, filler);
    ParamSetString(PARAM_STRING_PASSWORD, u"");
}

void MainCliOnStart(const EventInfo* info, const void* payload) {
    if (info->id != EVENT_START)
        return;
    MainCliStartState& st = s_mainCliStart;
    st.loggedKey = 0;
    st.gameStarted = false;
    MemZero(&st.record, sizeof(st.record));
    // The record lies directly behind the event's header. A payload too short for both leaves the
    // record zeroed, with empty texts.
    if (info->bytes >= sizeof(EventStartHdr) + sizeof(MainLoginRecord))
        MemCopy(&st.record, static_cast<const uint8_t*>(payload) + sizeof(EventStartHdr),
                sizeof(st.record));
    // The handlers go in before the download phase, so that close and focus events are handled
    // while it is being polled.
    EventHandlerAdd(EVENT_CLOSE, MainCliOnClose, 0);
    EventHandlerAdd(EVENT_APP_ACTIVATE, MainCliOnActivate, 0);
    EventHandlerAdd(EVENT_FOCUS_GAINED, MainCliOnFocusGained, 0);
    EventHandlerAdd(EVENT_FOCUS_LOST, MainCliOnFocusLost, 0);
    EventHandlerAdd(EVENT_TICK, MainCliOnTick, 0);
    EventSetPacingRate(MAIN_CLI_START_PACING);
    uint32_t seedZ, seedW;
    MainCliSeedFromTime(TimeGetFileTime(), &seedZ, &seedW);
    RandomSetSeed(seedZ, seedW);
    TextSetStringCount(CONST_TEXT_STRING_COUNT, ConstTextGetIdBits());
    ModelSetKeepUnused(1);
    // Only 0 to 6 is kept: -1 or 7, for example, is replaced by the preference.
    int territory = InstallGetTerritory();
    if (territory < 0 || territory > MAIN_CLI_TERRITORY_MAX)
        InstallSetTerritory(int(PrefGetValue(PREF_VALUE_TERRITORY)));

    bool image = ParamGetFlag(PARAM_FLAG_IMAGE);
    // MainInstCheck must have run by now; until it has, the answer is false and the phase would be
    // told to install.
    bool install = !MainInstIsInstalled();
    bool update = ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR);
    if (ParamGetFlag(PARAM_FLAG_NOPATCHUI)) {
        s_mainCliPhase->startHeadless(image, false);
        s_mainCliPhase->trackStart(0, 0);
        LogMsg(LOG_DEBUG, "Download progress: connecting");
        // The first poll is a direct call, and its arguments are unused. Later ones come from the
        // timer, so this handler returns with the phase still running.
        MainCliPollDownload(nullptr, nullptr);
        return;
    }
    if (s_mainCliPhase->runSplash(install, image, update, false, ParamGetFlag(PARAM_FLAG_FQDN)))
        MainCliStartGame();
    else
        EventQuit();
}

// Final states return before the timer is set, which ends the polling; any other state, even one
// without a case, leads to another poll.
void MainCliPollDownload(const EventInfo*, const void*) {
    MainCliStartState& st = s_mainCliStart;
    uint32_t state = s_mainCliPhase->pollHeadless();
    switch (state) {
    case DN_HEADLESS_FAILED:
        LogMsg(LOG_ERROR, "Download failed, shutting down.");
        EventQuit();
        return;
    case DN_HEADLESS_PATCHED:
        LogMsg(LOG_ERROR, "Executable patched, shutting down.");
        EventQuit();
        return;
    case DN_HEADLESS_DONE:
        MainCliStartGame();
        return;
    case DN_HEADLESS_PROGRAM:
    case DN_HEADLESS_MANIFEST: {
        uint32_t key = 0, percent = 0, remaining = 0;
        s_mainCliPhase->progress(&key, &percent, &remaining);
        // Logs once per key. Without this test the short poll interval would repeat the line many
        // times a second; a new percentage under the same key is not logged.
        if (key != st.loggedKey) {
            st.loggedKey = key;
            if (state == DN_HEADLESS_PROGRAM)
                LogMsg(LOG_DEBUG, "Download executable progress: %u%%", percent);
            else if (remaining == DN_TRACK_FILES_UNKNOWN)
                // The tracker has no count until the manifest's file list has been read.
                LogMsg(LOG_DEBUG, "Download manifest progress: unknown files remaining (%u%%)",
                       percent);
            else
                LogMsg(LOG_DEBUG, "Download manifest progress: %u files remaining (%u%%)",
                       remaining, percent);
        }
        break;
    }
    default:
        break;
    }
    EventTimerSet(MAIN_CLI_POLL_SECONDS, MainCliPollDownload, 0);
}

void MainCliStartGame() {
    MainCliStartState& st = s_mainCliStart;
    if (st.gameStarted)
        return;
    // Set before the work begins, so a start that fails further down is not tried again.
    st.gameStarted = true;
    CompositeInitialize();
    CompositeInstallAgentViewCalls(true);
    KcApiSetProtocol(KC_PROTOCOL_AUTH, KcAuthCmdGetProtocol());
    KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
    // The offline servers' game port; otherwise the file client's.
    uint32_t port = ParamGetValue(PARAM_VALUE_PORT);
    // A port of 0 means none was given: 7000 would be used as it is, 0 takes the file client's.
    if (!KcApiInitialize(port ? port : FileCliGetClientPort())) {
        EventQuit();
        return;
    }
    // The result is held back so that the password is wiped whether or not the UI came up.
    bool ui = UiInitialize(&st.record);
    // The UI holds its own copy now.
    MainCliWipeLoginRecord(&st.record);
    if (!ui)
        return;
    MainCliStartSound();
    UiCreateRoot();
    if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
        ModelForceFullDetail(true);
        ModelDisableImpostors(true);
    }
    // The download dialog is closed only after the root frame has been created.
    s_mainCliPhase->closeDialog();
    // Every module is up: a call table left null would do nothing without a word.
    MainCheckCalls();
}

void MainCliOnClose(const EventInfo*, const void*) {
    // Preferences are flushed while the modules are still up. The agents are cleared before the
    // client API goes, and the agent view calls are withdrawn before the composite code behind
    // them shuts down.
    PrefFlush();
    UiShutdown();
    AgentClearAll(true);
    KcApiDestroy();
    CompositeInstallAgentViewCalls(false);
    CompositeShutdown();
    ModelShutdown();
    SndShutdown();
}

void MainCliOnActivate(const EventInfo*, const void* payload) {
    // In other modes the focus events alone set the state, and without a device there is no mode
    // to ask for.
    if (!GrDeviceExists() || GrDeviceGetMode(nullptr) != GR_MODE_FULLSCREEN)
        return;
    uint32_t active = 0;
    std::memcpy(&active, payload, sizeof(active));
    MainCliSetFocused(active != 0);
}

/*
 * Runs the life of a cut-scene on the client: start, update for each frame, end and reset. The
 * script object lives in the module context, and its presence is what counts as running. Starting
 * and ending switch the map, the agent views, the UI and downloads together, so both go through
 * ICiCliStart and ICiCliEnd. The skip request goes out through a replaceable sender.
 */
#include "Kv/Cinematic/Cli/CiCliApi.h"

#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"
#include "Kv/Download/Download.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgConn.h"

namespace {

const CinematicCliViewCalls* s_ciCliViewCalls = nullptr;

void CiCliSendReal(const uintptr_t* values, uint32_t count) {
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSendFields(conn, values, count);
}

CinematicCliSendProc s_ciCliSend = CiCliSendReal;

} // namespace

void CinematicCliInstallViewCalls(const CinematicCliViewCalls* calls) {
    s_ciCliViewCalls = calls;
}

const CinematicCliViewCalls* ICiCliViewCalls() {
    return s_ciCliViewCalls;
}

void CinematicCliTestSetSend(CinematicCliSendProc send) {
    // Null restores the real sender, so the pointer can be called without a check.
    s_ciCliSend = send ? send : CiCliSendReal;
}

bool CinematicCliIsRunning() {
    return ICiCliGet()->script != nullptr;
}

uint32_t CinematicCliGetAgent() {
    return ICiCliGet()->agent;
}

void CinematicCliSendSkip() {
    if (!ICiCliGet()->script)
        return;
    const uintptr_t values[] = {0x62};
    s_ciCliSend(values, 1);
}

// The context must already hold a script, since it is used without a check.
void ICiCliStart(const uint32_t* data) {
    CinematicCliContext* context = ICiCliGet();
    context->script->Begin();
    if (MapIsCreated())
        MapCinematicBegin();
    if (s_ciCliViewCalls)
        s_ciCliViewCalls->cinematicMode(true);
    FrameBroadcast(UI_MSG_CINEMATIC_BEGIN, data, nullptr);
    DownloadSuspend(1);
}

void ICiCliEnd(bool tellUi) {
    CinematicCliContext* context = ICiCliGet();
    if (!context->script)
        return;
    context->script->End();
    if (MapIsCreated())
        MapCinematicEnd();
    if (s_ciCliViewCalls)
        s_ciCliViewCalls->cinematicMode(false);
    // The script goes before the UI is told, so a handler that asks CinematicCliIsRunning gets
    // false.
    delete context->script;
    context->script = nullptr;
    if (tellUi)
        FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    DownloadSuspend(0);
}

void ICiCliStopRunning() {
    CinematicCliContext* context = ICiCliGet();
    if (!context->script)
        return;
    LogMsg(LOG_DEBUG, "Cinematic already running (map #%d)",
           MapIsCreated() ? int32_t(MapGetId()) : 0);
    // Finish drops the queued keys and events before the normal ending steps run.
    context->script->Finish();
    ICiCliEnd(true);
}

void CinematicCliUpdate(float seconds, Coord3f* position, Coord3f* lookAt, float* fov,
                        uint32_t* flags) {
    *flags = 0;
    CinematicCliContext* context = ICiCliGet();
    if (!context->script) {
        LogMsg(LOG_ERROR, "CinematicCliUpdate: no script");
        *flags = 1;
        return;
    }
    CinematicScript* script = context->script;
    script->Advance(seconds);
    *position = *lookAt = {};
    *fov = CINE_FOV_DEFAULT;
    const bool camera = script->GetCamera(position, lookAt, fov, flags);
    // A finished script still plays until its queue is empty. GetCamera failing ends it at once.
    if (!camera || ((script->Flags() & CINE_FLAG_FINISHED) && script->EventsEmpty())) {
        *flags |= 1;
        // This deletes the script, so the local pointer must not be used afterwards.
        ICiCliEnd(true);
    }
}

void CinematicCliReset() {
    CinematicCliContext* context = ICiCliGet();
    ICiCliEnd(false);
    context->bytes.Clear();
    context->agent = 0;
}

void CinematicCliTestSetRunning(bool running) {
    CinematicCliContext* context = ICiCliGet();
    if (running && !context->script) {
        // A lone header byte of 0 parses as a valid script without statements.
        const uint8_t header = 0;
        context->script = new CinematicScript(&header, 1);
    } else if (!running) {
        delete context->script;
        context->script = nullptr;
    }
}

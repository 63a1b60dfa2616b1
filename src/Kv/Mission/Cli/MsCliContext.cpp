/*
 * Creates, hands out, resets and destroys the mission client's state, and holds the table of
 * network and event calls that the module goes through. IMsCliGet looks in the calling thread's
 * slot and falls back to one shared context, built on first need. A reset returns map, connection
 * and display state to their "none" values, while destruction also frees the configuration and the
 * manifests. The call table sits behind one pointer, so tests can replace it for all callers at
 * once.
 */
#include "Kv/Mission/Cli/MsCliContext.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Mission/Cli/MsCliConfig.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/Msg/MsgConn.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cstring>
#include <new>

namespace {

// Without a game connection the message is dropped silently; callers get no result.
void IMsCliSendReal(const uintptr_t* values, uint32_t count) {
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSendFields(conn, values, count);
}

// Filled by position, so the order must match MissionCliNetCalls. Exchanging changeMapDefault and
// disconnect would still compile, since both take and return nothing.
const MissionCliNetCalls s_msCliNetReal = {
    KcApiConnectGame, KcApiChangeMap, KcApiChangeMapDefault, KcApiCancel,     KcGameCmdDisconnect,
    IMsCliSendReal,   EventTimerSet,  EventTimerKill,        EventHandlerAdd, EventHandlerRemove,
};
const MissionCliNetCalls* s_msCliNet = &s_msCliNetReal;

MissionCliContext* s_msCliShared = nullptr;

// The clock, the feat lists, the bars and the tournaments, freed without telling the UI.
void IMsCliResetDisplays(MissionCliContext* context) {
    IMsCliClockFree(context);
    IMsCliFeatFree(context);
    IMsCliProgressFree(context);
    IMsCliTournFree(context);
}

} // namespace

void* MissionCliContextCreate() {
    // The empty braces zero the fields that have no initializer, so the lines below set just those
    // whose "none" value is not 0.
    auto* context = new (MemAlloc(sizeof(MissionCliContext))) MissionCliContext{};
    for (uint32_t& mask : context->chapterMasks)
        mask = uint32_t(-1);
    context->district = -1;
    context->districtLanguage = MISSION_LANGUAGES;
    context->mission = context->playedMission = context->manifestMission = MISSION_ID_NONE;
    context->map = context->playedMap = MISSION_MAPS;
    context->manifestPhase = MANIFEST_PHASE_NONE;
    context->downloadType = MS_CLI_DOWNLOAD_TYPE_NONE;
    context->testAltContent = -1;
    return context;
}

void MissionCliContextDestroy(void* value) {
    auto* context = static_cast<MissionCliContext*>(value);
    // What the arrays' raw pointers own has to go first: the destructor below releases the arrays,
    // not the blocks they point to.
    IMsCliConfigClear(context);
    context->text.Clear();
    IMsnTeamReset(context);
    IMsCliObserveReset(context);
    IMsCliResetDisplays(context);
    IMsCliManFree(context);
    // Placement new on MemAlloc memory needs the destructor called by hand before MemFree.
    context->~MissionCliContext();
    MemFree(context);
}

MissionCliContext* IMsCliGet() {
    if (auto* context = static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION_CLI)))
        return context;
    if (!s_msCliShared)
        s_msCliShared = static_cast<MissionCliContext*>(MissionCliContextCreate());
    return s_msCliShared;
}

// Keeps the connect target, the map request, charId, the played mission and map, and the
// configuration. Zeroing gameFlags and playerFlags also drops the pending, reconnect-timer and
// connected bits, so callers must test those beforehand.
void IMsCliResetState(MissionCliContext* context) {
    context->manifestMission = MISSION_ID_NONE;
    context->charName[0] = 0;
    context->manifestPhase = MANIFEST_PHASE_NONE;
    context->downloadType = MS_CLI_DOWNLOAD_TYPE_NONE;
    context->gameFlags = 0;
    context->district = -1;
    context->districtLanguage = MISSION_LANGUAGES;
    context->mission = MISSION_ID_NONE;
    context->map = MISSION_MAPS;
    context->observeRequestMs = 0;
    context->playerFlags = 0;
    context->clockOffset = 0;
    context->serverValue = 0;
    context->text.Clear();
    IMsnTeamReset(context);
    IMsCliObserveReset(context);
    IMsCliResetDisplays(context);
}

const MissionCliNetCalls& IMsCliNet() {
    return *s_msCliNet;
}

void MissionCliTestSetNetCalls(const MissionCliNetCalls* calls) {
    // The pointer is kept, not the table's contents, so a test's table must outlive its use.
    s_msCliNet = calls ? calls : &s_msCliNetReal;
}

// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the mission client's
// handlers, the client's state carried from one message to the next (player flags,
// texts, map told, redirects, the summary bound, teams, scores, observable games, bars,
// manifests, tournaments). The first byte sets how the rest is cut into receives. Server
// data never stops the program: after each input the state keeps to its limits.
#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t FUZZ_MS_CHANNEL = 0x63;

void FuzzMsConnect(uint32_t, uint32_t, const IoAddr*, uint32_t, uint32_t, uint32_t) {}
void FuzzMsChangeMap(int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*,
                     const uint8_t*, uint32_t) {}
void FuzzMsNone() {}
void FuzzMsCancel(uint32_t) {}
void FuzzMsSend(const uintptr_t*, uint32_t) {}
void FuzzMsTimerSet(float, EventHandler, uint32_t) {}
void FuzzMsTimerKill(EventHandler, uint32_t) {}
void FuzzMsHandlerAdd(uint32_t, EventHandler, int32_t) {}
void FuzzMsHandlerRemove(uint32_t, EventHandler) {}

const MissionCliNetCalls s_fuzzMsNet = {
    FuzzMsConnect, FuzzMsChangeMap, FuzzMsNone,      FuzzMsCancel,     FuzzMsNone,
    FuzzMsSend,    FuzzMsTimerSet,  FuzzMsTimerKill, FuzzMsHandlerAdd, FuzzMsHandlerRemove,
};

// Manifests become requests of a file client that takes everything and never finishes.
uint32_t s_fuzzMsTasks = 0;
const DnFileCliProcs s_fuzzMsFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress* p) {
        *p = {};
        return 2u;
    },
    [](const uint32_t*, uint32_t, uint32_t) { return ++s_fuzzMsTasks; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// One interactive context for the run (the frames and texts live in it); the mission
// client's own context is made for each input and destroyed with what it holds before
// the input ends, so that memory an input leaves behind is a leak libFuzzer sees.
bool FuzzMsSetUp() {
    PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(0x12345678, 0x01d00000, 1000); // the server clock's offset reads it
    FrameInitialize();
    MissionCliTestSetNetCalls(&s_fuzzMsNet);
    DnFileCliSet(&s_fuzzMsFileCli);
    DownloadEnable(true);
    // The process ends on the default context.
    std::atexit([] {
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        DownloadCancelAll(); // the last input's request is still held
    });
    uint32_t count = 0;
    const MsgRecvDef* defs = MissionMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_MS_CHANNEL, nullptr, nullptr, 0, defs, count);
    // The interactive context made one; every input makes its own.
    MissionCliContextDestroy(PropGet(PROP_SLOT_MISSION_CLI));
    PropSet(PROP_SLOT_MISSION_CLI, nullptr);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzMsReady = FuzzMsSetUp();
    if (!size || !s_fuzzMsReady || size > (1u << 20))
        return 0;
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    PropSet(PROP_SLOT_MISSION_CLI, MissionCliContextCreate());
    const uint32_t error = FuzzMsgStreamFeed(FUZZ_MS_CHANNEL, data, size, step);
    FuzzCheck(error == FUZZ_STREAM_PARSED || error != 0);
    const MissionCliContext* ms = IMsCliGet();
    FuzzCheck(ms->map <= MISSION_MAPS && ms->playedMap <= MISSION_MAPS);
    FuzzCheck(ms->mission <= MISSIONS && ms->playedMission <= MISSIONS);
    FuzzCheck(!(ms->playerFlags & ~0x1fu));
    FuzzCheck(ms->text.Count() <= size);
    // The team table's index and its token hash hold the same parties, which the team
    // functions read on a game map; the visible observe list answers by key.
    uint32_t parties = 0;
    IMsCliGet()->map = MISSION_MAP_GAME;
    for (const MsnTeamParty* p = ms->teams.byToken.Head(); p; p = ms->teams.byToken.Next(p)) {
        FuzzCheck(MsnTeamGetParty(p->partyId) == p);
        FuzzCheck(MissionCliTeamGetName(p->partyId) != nullptr);
        MissionCliTeamGetValueA(p->partyId);
        if (const GuildCliTabard* tabard = MissionCliTeamGetTabard(p->partyId))
            FuzzCheck(tabard == &p->guild->tabard);
        ++parties;
    }
    FuzzCheck(parties == ms->teams.count && parties == MissionCliTeamGetCount());
    for (uint32_t i = 0; i < MissionCliObserveGetCount(); ++i) {
        const MissionCliObserveGame* game = MissionCliObserveGetGame(i);
        FuzzCheck(game->teamCount <= MISSION_OBSERVE_TEAMS);
        FuzzCheck(MissionCliObserveFindGame(game->gameKey) != nullptr);
    }
    FuzzCheck(ms->bars.Count() <= MS_PROGRESS_BARS);
    FuzzCheck(ms->manifestPhase <= MANIFEST_PHASE_NONE);
    FuzzCheck(ms->downloadType <= MS_CLI_DOWNLOAD_TYPE_NONE);
    uint32_t index = 0, live = 0;
    while (const MissionCliTourn* tourn = MissionCliTournEnum(&index)) {
        FuzzCheck(tourn->id < MS_TOURN_ID_LIMIT && tourn->id + 1 == index);
        ++live;
    }
    FuzzCheck(live == MissionCliTournGetCount());
    MissionCliManifestReset(); // cancels the input's download
    MissionCliContextDestroy(PropGet(PROP_SLOT_MISSION_CLI));
    PropSet(PROP_SLOT_MISSION_CLI, nullptr);
    return 0;
}

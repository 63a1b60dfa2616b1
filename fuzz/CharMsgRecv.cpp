// fuzz-libs: Char Pref Download Agent Map map_standin
// Deciphered game-server bytes through the character messages' definitions into the
// character client, one stream per input: state builds up across the messages of the
// stream (chat pieces, accumulation lists, the explored map, tables grown by number)
// and is reset after it. The first byte sets how the rest is cut into receives. The
// client must keep its tables within their limits, and nothing the server sends may
// stop the process.
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "support/Map/MapStandIn.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Net/Msg/MsgConn.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t FUZZ_CHAR_CHANNEL = 0x62;
constexpr uint32_t FUZZ_CHAR_OWN_PLAYER = 7;

void FuzzCharCreate(AgentId agent, uint32_t classWord, float x) {
    AgentCreateInfo info = {};
    info.agent = agent;
    info.factoryParam = classWord;
    info.def = KV_AGENTDEF_CHAR;
    info.position = {x, 100, 0, 0};
    info.facing[0] = 1;
    info.maxSpeed = 100;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.teamToken = 0x100;
    info.teamRadius = 5;
    FuzzCheck(AgentCreate(info));
}

// The game thread's world as the character client's tests set it up: an interactive
// context with the agent layer over the map's stand-in, the agent views without art and
// the frame system without a device, the preferences and the downloader; the own character (agent
// 1) and a monster (agent 2).
void FuzzCharOwn() {
    MissionCliTestSetPlayerId(FUZZ_CHAR_OWN_PLAYER);
    CharCliContext* context = CharCliContextGet();
    context->playerId = FUZZ_CHAR_OWN_PLAYER;
    CharCliPlayerGrow("fuzz", FUZZ_CHAR_OWN_PLAYER)->agentId = 1;
    if (!AgentIsValid(1))
        FuzzCharCreate(1, CHAR_CLASS_PLAYER_BASE + FUZZ_CHAR_OWN_PLAYER, 100);
    if (!AgentIsValid(2))
        FuzzCharCreate(2, CHAR_CLASS_MONSTER_BASE + 1, 200);
}

// The file client under the downloader, as the character client's tests have it: 0x69's
// requests are taken and never finish.
uint32_t s_fuzzCharRequests;
const DnFileCliProcs s_fuzzCharFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t*, uint32_t, uint32_t) { return ++s_fuzzCharRequests; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

PropContext* s_fuzzCharPrevious;

// The world goes before the static objects it uses, and the process ends in the
// context it began with.
void FuzzCharTearDown() {
    AvShutdown();
    FrameShutdown();
    FrameIdReleasePending();
    PrefTestSetSeams(nullptr);
    PrefTestReset();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
    MapStandInDestroy();
    PropContext* context = PropContextGet();
    PropContextSet(s_fuzzCharPrevious);
    PropContextDestroy(context);
}

bool FuzzCharSetUp() {
    TextStartup();
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
    s_fuzzCharPrevious = PropContextGet();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    MapStandInCreate({0, 0, 4096, 4096});
    const float rect[4] = {0, 0, 4096, 4096};
    FuzzCheck(AgentSetWorldRect(rect));
    AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
    AvInitialize();
    FrameInitialize();
    // The preferences take the character's stored data (0xb4); start-up has them up
    // before any connection. Their timers and files are the tests' stand-ins.
    static const PrefTestSeams seams = {
        [] { return 1000u; },          [](float, EventHandler, uint32_t) {},
        [](EventHandler, uint32_t) {}, [](void*) { return false; },
        [](void*) { return true; },
    };
    PrefTestSetSeams(&seams);
    PrefInitialize();
    DnFileCliSet(&s_fuzzCharFileCli);
    DownloadEnable(true);
    uint32_t count = 0;
    const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_CHAR_CHANNEL, nullptr, nullptr, 0, defs, count);
    // The agent views make their shared state with the first character: made now, it
    // outlives the tear-down registered after it.
    FuzzCharOwn();
    AgentClearAll(true);
    std::atexit(FuzzCharTearDown);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = FuzzCharSetUp();
    if (!size || !ready)
        return 0;
    FuzzCharOwn();
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    const uint32_t error = FuzzMsgStreamFeed(FUZZ_CHAR_CHANNEL, data, size, step);
    // Only the stream's own faults end it: no character message refuses.
    FuzzCheck(error == FUZZ_STREAM_PARSED || error == MSG_CONN_ERROR_FIELD ||
              error == MSG_CONN_ERROR_UNDEFINED);
    const CharCliContext* context = CharCliContextGet();
    FuzzCheck(context->players.Count() <= CHAR_CLI_PLAYER_LIMIT);
    FuzzCheck(context->monsters.Count() <= CHAR_CLI_MONSTER_LIMIT);
    FuzzCheck(context->markers.Count() <= CHAR_CLI_MARKER_LIMIT);
    FuzzCheck(context->titles.Count() <= CHAR_CLI_TITLE_LIMIT);
    FuzzCheck(context->titleTiers.Count() <= CHAR_CLI_TIER_LIMIT);
    FuzzCheck(context->chatTextAccum.Count() <= CHAR_CLI_TEXT_ACCUM_LIMIT);
    FuzzCheck(context->dialogTextAccum.Count() <= CHAR_CLI_TEXT_ACCUM_LIMIT);
    FuzzCheck(context->accumIntList[0].Count() <= CHAR_CLI_INT_LIST_LIMIT);
    FuzzCheck(context->accumIntList[1].Count() <= CHAR_CLI_INT_LIST_LIMIT);
    FuzzCheck(context->accumMapInitOffset <= context->accumMapInitData.Count());
    CharCliReset();
    // Each input starts from the same agents; none is left for the static objects' end.
    AgentClearAll(true);
    TextReleaseBuffers();
    return 0;
}

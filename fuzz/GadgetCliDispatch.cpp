// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the gadget client's handlers,
// its state carried from one message to the next: the gadget table, four gadget agents
// (two with a view), the dialog text and two teams of a game map. The first byte sets how
// the rest is cut into receives. Server data never stops the program: indexes past the
// tables and unknown teams are dropped.
#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Gadget/Cli/GdCliContext.h"
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgConn.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t FUZZ_GD_CHANNEL = 0x66;
constexpr uint32_t FUZZ_GD_AGENTS = 4;

struct FuzzGdAgent {
    AgentNotifyFunc notify;
    void* data;
};
FuzzGdAgent s_fuzzGdAgents[FUZZ_GD_AGENTS];
uint32_t s_fuzzGdViews = 0;

void FuzzGdCheckView(uint32_t agent) {
    // Only agents 1 and 2 have a view; the client must never reach another's.
    FuzzCheck(agent == 1 || agent == 2);
}

const GadgetCliUpperCalls s_fuzzGdUpper = {
    [](uint32_t agent) { return agent == 1 || agent == 2; },
    [](uint32_t, uint32_t gadget) {
        FuzzCheck(gadget < GadgetCliGetCount());
        ++s_fuzzGdViews;
    },
    [](uint32_t) { --s_fuzzGdViews; },
    [](uint32_t agent, uint32_t) { FuzzGdCheckView(agent); },
    [](uint32_t agent, uint32_t) { FuzzGdCheckView(agent); },
    [](uint32_t agent, uint32_t) { FuzzGdCheckView(agent); },
    [](uint32_t agent, uint32_t) { FuzzGdCheckView(agent); },
    [](uint32_t agent, bool) { FuzzGdCheckView(agent); },
    // Only the one known team (colour 3, with its tabard) is ever painted.
    [](HHandle, const GuildCliTabard* tabard, uint32_t colorId) {
        FuzzCheck(tabard && tabard->word[0] == 0x55 && colorId == 3);
    },
    [](HHandle, const ConstColorShift& shift) { FuzzCheck(&shift == ConstColorGetTeamShift(3)); },
};

const GadgetCliMapCalls s_fuzzGdMap = {
    [](uint32_t, uint32_t, uint32_t flags) { FuzzCheck(!(flags & ~7u)); },
    [](uint32_t, uint32_t blit) { FuzzCheck(blit == 1 || blit == 2); },
    [](uint32_t, const float*) {},
    [](uint32_t, uint32_t obstacle, bool) { FuzzCheck(obstacle < 32); },
    [](uint32_t, uint32_t, uint32_t state) { FuzzCheck(state == 1 || state == 2); },
    // The map would call the procedure when it draws the prop: at once here.
    [](uint32_t, uintptr_t value, void (*proc)(HHandle, uintptr_t, uint32_t)) {
        proc(nullptr, value, uint32_t(value & 1));
    },
};

void FuzzGdDestroyAgents() {
    for (uint32_t i = 0; i < FUZZ_GD_AGENTS; ++i) {
        FuzzGdAgent& a = s_fuzzGdAgents[i];
        if (a.notify)
            a.notify({NOTIFY_DESTROY, i + 1, KV_AGENTDEF_GADGET, a.data, 0, 0, nullptr, 0});
        a = {};
    }
}

bool FuzzGdDispatchSetUp() {
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_GADGET_CLI, GadgetCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_GADGET_CLI, GadgetCliContextDestroy);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    FrameInitialize();
    GadgetCliInstallUpperCalls(&s_fuzzGdUpper);
    GadgetCliTestSetMapCalls(&s_fuzzGdMap);
    std::atexit([] {
        FuzzGdDestroyAgents();
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    // Team token 5 (colour 3, a guild with its tabard) and 6 (no colour) on a game map.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MsnTeamAddParty(1, 5, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_TABARD, 3, 0, u"Fuzz");
    MsnTeamGetGuild(MsnTeamGetParty(1))->tabard.word[0] = 0x55;
    MsnTeamAddParty(2, 6, 0, 0, 0, u"Plain");
    uint32_t count = 0;
    const MsgRecvDef* defs = GadgetMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_GD_CHANNEL, nullptr, nullptr, 0, defs, count);
    return true;
}

void FuzzGdCreateAgents() {
    // Gadgets 0 and 1 with a view, 2 without; agent 4's gadget 9 may be missing.
    GadgetCliTestDescribe(0, 1, 0, 0, u"Door");
    GadgetCliTestDescribe(1, 2, 0, 0, nullptr);
    GadgetCliTestDescribe(2, 3, 1, 0, nullptr);
    const uint32_t gadgets[FUZZ_GD_AGENTS] = {0, 1, 2, 9};
    AgentClassFactoryFunc create = AgentContextGet()->def[KV_AGENTDEF_GADGET].classFactoryFunc;
    for (uint32_t i = 0; i < FUZZ_GD_AGENTS; ++i) {
        FuzzGdAgent& a = s_fuzzGdAgents[i];
        float radius[3] = {};
        uint32_t mask[3] = {};
        create(i + 1, gadgets[i], 0, &a.notify, &a.data, radius, mask);
        a.notify({NOTIFY_CREATE, i + 1, KV_AGENTDEF_GADGET, a.data, 0, 0, nullptr, 0});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzGdDispatchReady = FuzzGdDispatchSetUp();
    if (!size || !s_fuzzGdDispatchReady || size > (1u << 20))
        return 0;
    FuzzGdCreateAgents();
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    const uint32_t error = FuzzMsgStreamFeed(FUZZ_GD_CHANNEL, data, size, step);
    FuzzCheck(error == FUZZ_STREAM_PARSED || error != 0);
    FuzzCheck(GadgetCliGetCount() <= GADGET_CLI_INDEX_LIMIT);
    for (uint32_t i = 0; i < GadgetCliGetCount(); ++i)
        FuzzCheck(GadgetCliGetData(i)->name == nullptr || GadgetCliGetData(i)->name[0] != 0);
    FuzzGdDestroyAgents();
    FuzzCheck(s_fuzzGdViews == 0 && IGdCliGet()->agents.Count() == 0);
    GadgetCliTestReset();
    return 0;
}

// bench-libs: Char Pref Agent Map map_standin net_test_peer
// The character messages' receive path: 5,000 messages of a recorded mix (agent values
// and events, skills, effects, flags, equipment, chat lines, notices) deciphered,
// unpacked, applied by the character client and broadcast to a subscribed frame,
// against the same stream through the same definitions with a dispatch that only goes
// on (the message layer's parse alone: the floor the handlers stand on).
#include "BenchUtil.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgStubTables.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "support/Map/MapStandIn.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CM_BENCH_CHANNEL_FULL = 0x63;
constexpr uint32_t CM_BENCH_CHANNEL_PARSE = 0x64;
constexpr uint32_t CM_BENCH_MESSAGES = 5000;

uint32_t s_cmBenchBroadcasts;

int CmBenchFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= UI_MSG)
        ++s_cmBenchBroadcasts;
    return FrameDefProc(hdr, param, result);
}

void CmBenchChar(AgentId agent, uint32_t classWord, float x) {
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
    if (!AgentCreate(info))
        std::abort();
}

// The game thread's world: the own character (agent 1, player 7) and four others.
PropContext* CmBenchWorld() {
    TextStartup();
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
    PropContext* previous = PropContextGet();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    MapStandInCreate({0, 0, 4096, 4096});
    const float rect[4] = {0, 0, 4096, 4096};
    if (!AgentSetWorldRect(rect))
        std::abort();
    AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
    AvInitialize();
    FrameInitialize();
    static const PrefTestSeams seams = {
        [] { return 1000u; },          [](float, EventHandler, uint32_t) {},
        [](EventHandler, uint32_t) {}, [](void*) { return false; },
        [](void*) { return true; },
    };
    PrefTestSetSeams(&seams);
    PrefInitialize();
    MissionCliTestSetPlayerId(7);
    CharCliContext* context = CharCliContextGet();
    context->playerId = 7;
    CharCliPlayerGrow("bench", 7)->agentId = 1;
    CmBenchChar(1, CHAR_CLASS_PLAYER_BASE + 7, 100);
    for (AgentId agent = 2; agent <= 5; ++agent)
        CmBenchChar(agent, CHAR_CLASS_MONSTER_BASE + agent, 100 + 50 * float(agent));
    return previous;
}

struct CmBenchMsg {
    std::vector<uint8_t> bytes;
};

// The unpacked structure of one message: 32-bit slots from the values, texts in their
// buffers. Arrays are not in this mix.
class CmBenchBuilder {
public:
    explicit CmBenchBuilder(const MsgRecvDef* defs, uint32_t count)
        : m_defs(defs), m_count(count) {}
    std::vector<uint8_t> Build(uint32_t id, std::initializer_list<uint32_t> values,
                               const std::u16string& text = {}) const {
        const MsgRecvDef* def = nullptr;
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_defs[i].cmds[0] == id)
                def = &m_defs[i];
        if (!def)
            std::abort();
        std::vector<uint8_t> out(CMsgPeerCodec::StructBytes(def->cmds, def->count), 0);
        std::memcpy(out.data(), &id, 4);
        size_t pos = 4;
        const uint32_t* value = values.begin();
        for (uint32_t k = 1; k < def->count; ++k) {
            const uint32_t cmd = def->cmds[k];
            if ((cmd & 15) == 7) {
                std::memcpy(out.data() + pos, text.data(), 2 * text.size());
                pos += 2 * (cmd >> 8);
                continue;
            }
            const uint32_t words = (cmd & 15) == 2 || (cmd & 15) == 3 ? cmd & 15 : 1;
            for (uint32_t w = 0; w < words; ++w, pos += 4)
                std::memcpy(out.data() + pos, value++, 4);
        }
        if (value != values.end())
            std::abort();
        return out;
    }

private:
    const MsgRecvDef* m_defs;
    uint32_t m_count;
};

uint32_t CmBenchBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A combat-heavy mix as a game server sends it: values and events of the agents near
// the player, skill timers, effects, state flags, now and then a chat line, equipment
// and a notice.
std::vector<std::vector<uint8_t>> CmBenchMix(const CmBenchBuilder& b) {
    std::mt19937 random(21);
    auto gen = [&random] { return uint32_t(random()); };
    std::vector<std::vector<uint8_t>> out;
    const std::u16string chat = TextEncodeId(500);
    uint32_t buff = 1;
    while (out.size() < CM_BENCH_MESSAGES) {
        const uint32_t agent = 1 + gen() % 5;
        const uint32_t pick = gen() % 100;
        if (pick < 25) {
            out.push_back(
                b.Build(0xa1, {gen() % 4, agent, CmBenchBits(float(gen() % 1000) / 1000.0f)}));
        } else if (pick < 35) {
            out.push_back(b.Build(0x9e, {1 + gen() % 10, agent, gen() % 100}));
        } else if (pick < 45) {
            out.push_back(b.Build(0xef, {agent, gen() & 0x8892}));
        } else if (pick < 55) {
            out.push_back(b.Build(0x99, {agent, gen()}));
        } else if (pick < 63) {
            out.push_back(b.Build(0x40, {agent, 1 + gen() % 5, gen() % 3000, 0, buff}));
            out.push_back(b.Build(0x43, {agent, buff++}));
        } else if (pick < 70) {
            out.push_back(b.Build(0xe4, {agent, gen() % 3000, 100, 200}));
        } else if (pick < 76) {
            out.push_back(b.Build(0x9b, {agent, gen() % 20}));
        } else if (pick < 82) {
            out.push_back(b.Build(0x6c, {agent, 0, 0}));
        } else if (pick < 86) {
            out.push_back(b.Build(0x5c, {}, chat));
            out.push_back(b.Build(0x5d, {0, gen() % 15}));
        } else if (pick < 92) {
            out.push_back(b.Build(0xc2, {gen() % 8, gen()}));
        } else if (pick < 96) {
            out.push_back(b.Build(0x44, {CmBenchBits(1.0f), CmBenchBits(2.0f)}));
        } else {
            out.push_back(b.Build(0xaf, {7, gen() % 4}));
        }
    }
    out.resize(CM_BENCH_MESSAGES);
    return out;
}

} // namespace

int main() {
    PropContext* previous = CmBenchWorld();
    CLogCapture log;
    uint32_t count = 0;
    const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
    std::vector<MsgRecvDef> parseOnly(defs, defs + count);
    for (MsgRecvDef& row : parseOnly)
        row.dispatch = MsgStubDispatch;
    MsgChannelRegister(CM_BENCH_CHANNEL_FULL, nullptr, nullptr, 0, defs, count);
    MsgChannelRegister(CM_BENCH_CHANNEL_PARSE, nullptr, nullptr, 0, parseOnly.data(), count);

    FrameId frame = FrameCreate(0, 0, 0, CmBenchFrameProc, nullptr, nullptr);
    for (uint32_t id = 0x10000001; id < 0x10000160; ++id)
        FrameSubscribe(frame, id);

    static const uint8_t key[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8};
    const CmBenchBuilder builder(defs, count);
    CMsgPeerCodec codec(key);
    codec.AddSendDefs(defs, count);
    std::vector<uint8_t> wire;
    for (const std::vector<uint8_t>& msg : CmBenchMix(builder)) {
        std::vector<uint8_t> sealed = codec.Seal(msg.data(), uint32_t(msg.size()));
        wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    auto run = [&](uint32_t channel) {
        MsgConn* receiver = MsgConnCreate(nullptr, channel, nullptr);
        MsgConnStartCipher(receiver, key);
        if (!MsgConnReceive(receiver, wire.data(), uint32_t(wire.size()), nullptr))
            std::abort();
        MsgConnClose(receiver, false, 0);
        // The next frame's upkeep: the agent layer hands on what the messages changed, the
        // coded texts' buffers go back to their pool.
        if (channel == CM_BENCH_CHANNEL_FULL) {
            AgentUpdate(0);
            TextReleaseBuffers();
        }
    };
    run(CM_BENCH_CHANNEL_FULL); // the records the mix creates exist before the timing
    s_cmBenchBroadcasts = 0;
    run(CM_BENCH_CHANNEL_FULL);
    const uint32_t broadcasts = s_cmBenchBroadcasts;
    const std::string errors = log.Take();
    double fullS = 1e30, parseS = 1e30;
    // Alternating turns, the best of each: a busy machine slows single runs.
    for (int turn = 0; turn < 8; ++turn) {
        fullS = std::min(fullS, bench::BestSeconds([&] { run(CM_BENCH_CHANNEL_FULL); }, 0.2));
        parseS = std::min(parseS, bench::BestSeconds([&] { run(CM_BENCH_CHANNEL_PARSE); }, 0.2));
    }
    bench::Table table(
        "Character messages: decipher + unpack + apply + broadcast (higher is better)", "msgs/s",
        "parse only");
    char name[64];
    std::snprintf(name, sizeof(name), "5,000 mixed, %.1f B/msg",
                  double(wire.size()) / CM_BENCH_MESSAGES);
    table.Row(name, CM_BENCH_MESSAGES / fullS, CM_BENCH_MESSAGES / parseS);
    std::printf(
        "5,000 messages: %.3f ms applied, %.3f ms parse only (%.2fx the parse; goal <= 2 ms "
        "and <= 2x); %u broadcasts a stream; errors logged: %s\n",
        fullS * 1e3, parseS * 1e3, fullS / parseS, broadcasts,
        errors.empty() ? "none" : errors.substr(0, 400).c_str());
    std::fflush(stdout);
    // The world goes before the static objects it uses; the process ends in its own context.
    AgentClearAll(true);
    AvShutdown();
    FrameShutdown();
    FrameIdReleasePending();
    PrefTestSetSeams(nullptr);
    PrefTestReset();
    MapStandInDestroy();
    PropContext* context = PropContextGet();
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}

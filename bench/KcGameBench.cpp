// bench-libs: NetCli GameModules Char net_test_peer crypto
// The game channel's receive path: a mixed stream over every id the server may send
// on channel 0 (the game modules' rows and the client API's own server messages),
// deciphered, unpacked and dispatched, against OpenSSL deciphering the same wire bytes
// (the floor any framing stands on). The rows are registered again with a counting
// dispatch: the modules' handlers need a game world (their own benches time them), and
// this measures the framing every message pays.
#include "BenchUtil.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr uint32_t KC_GAME_BENCH_REASON_ID = 11; // ends the connection: left out

// The wire bytes of `count` messages drawn from every received id, with the codec's
// key; the message count is returned through ids.
std::vector<uint8_t> KcGameBenchWire(const uint8_t key[20], uint32_t count, size_t* idCount) {
    uint32_t maxRecv;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
    if (!channel)
        std::abort();
    CMsgPeerCodec codec(key);
    std::vector<std::vector<uint8_t>> messages;
    for (const MsgRecvDef& row : channel->m_recvMsgs) {
        if (!row.count || row.cmds[0] == KC_GAME_BENCH_REASON_ID)
            continue;
        codec.AddSendDef(row.cmds, row.count);
        std::vector<uint8_t> msg(CMsgPeerCodec::StructBytes(row.cmds, row.count), 0);
        std::memcpy(msg.data(), row.cmds, 4);
        if (row.cmds[0] == 14) { // the server text pair, 24 characters each
            for (uint32_t k = 0; k < 24; ++k) {
                msg[12 + 2 * k] = uint8_t('a' + k);
                msg[12 + 512 + 2 * k] = uint8_t('A' + k);
            }
        }
        messages.push_back(std::move(msg));
    }
    MsgChannelRelease(channel);
    *idCount = messages.size();
    std::mt19937 gen(7);
    std::vector<uint8_t> wire;
    for (uint32_t k = 0; k < count; ++k) {
        const std::vector<uint8_t>& msg = messages[gen() % messages.size()];
        std::vector<uint8_t> sealed = codec.Seal(msg.data(), uint32_t(msg.size()));
        wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    return wire;
}

uint32_t g_dispatched;

uint32_t KcGameBenchCount(const void*, void*) {
    ++g_dispatched;
    return 1;
}

// The game channel's rows again, each dispatching to the counter.
void KcGameBenchRegisterCounting(std::vector<MsgSendDef>* sends, std::vector<MsgRecvDef>* recvs) {
    uint32_t maxRecv;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
    if (!channel)
        std::abort();
    for (const MsgSendDef& row : channel->m_sendMsgs)
        if (row.count)
            sends->push_back(row);
    for (const MsgRecvDef& row : channel->m_recvMsgs)
        if (row.count)
            recvs->push_back({row.cmds, row.count, KcGameBenchCount});
    MsgChannelRelease(channel);
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, sends->data(), uint32_t(sends->size()),
                       recvs->data(), uint32_t(recvs->size()));
}

} // namespace

int main() {
    MainGameTablesRegister();
    KcGameCmdRegisterMessages();
    std::vector<MsgSendDef> sends;
    std::vector<MsgRecvDef> recvs;
    KcGameBenchRegisterCounting(&sends, &recvs);
    static const uint8_t key[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    constexpr uint32_t count = 200000;
    size_t ids = 0;
    std::vector<uint8_t> wire = KcGameBenchWire(key, count, &ids);
    std::vector<uint8_t> out(wire.size());
    // A fresh connection per round: each starts its keystream where the peer did.
    auto ours = [&] {
        MsgConn* receiver = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr);
        MsgConnStartCipher(receiver, key);
        if (!MsgConnReceive(receiver, wire.data(), uint32_t(wire.size()), nullptr))
            std::abort();
        MsgConnClose(receiver, false, 0);
    };
    g_dispatched = 0;
    ours();
    if (g_dispatched != count)
        std::abort();
    auto peer = [&] {
        RC4_KEY recv;
        RC4_set_key(&recv, 20, key);
        RC4(&recv, wire.size(), wire.data(), out.data());
        bench::Keep(out[0]);
    };
    double oursS = 1e30, peerS = 1e30;
    for (int turn = 0; turn < 4; ++turn) {
        oursS = std::min(oursS, bench::BestSeconds(ours, 0.2));
        peerS = std::min(peerS, bench::BestSeconds(peer, 0.2));
    }
    bench::Table table("Game channel: decipher + unpack + dispatch (higher is better)", "msgs/s",
                       "RC4 only");
    char name[64];
    std::snprintf(name, sizeof(name), "mixed over %zu ids, %.1f B/msg", ids,
                  double(wire.size()) / count);
    table.Row(name, count / oursS, count / peerS);
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
    return 0;
}

// bench-libs: Net net_test_peer gmp
// The key agreement: the client's 512-bit Diffie-Hellman step (client value and
// secret, two modular exponentiations with a 512-bit exponent) against the same two
// exponentiations with GMP; and whole handshakes over loopback against the peer
// (connect, connect record, key-exchange record, key record, close) beside the bare
// TCP round trip (connect, connect record, close).
#include "Base/Services/BigNum.h"
#include "BenchUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gmp.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t BENCH_HS_CHANNEL = 0x57;
const uint32_t s_benchHsChat[] = {0x63, 0x10, 0x8a17};
const uint32_t s_benchHsConnect[4] = {0x000C0400, 37628, 1, 4};

uint32_t BenchHsDispatch(const void*, void*) {
    return 1;
}

// `param` is the caller's `done` flag. A code other than 0 leaves it false, and BenchHsOnce then
// aborts once the peer has closed.
uint32_t BenchHsHandshake(void* param, uint32_t code) {
    *static_cast<bool*>(param) = code == 0;
    return 1;
}

// Undoes the cast made in BenchHsOnce: the IoSocket pointer given to MsgConnOpen is really the
// client socket on that function's stack, so the connection must be closed before the function
// returns.
bool BenchHsSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return reinterpret_cast<CMsgPeerClientSocket*>(socket)->Send(data, bytes);
}

// One connection to a fresh peer; with `handshake` the key agreement runs to its end.
void BenchHsOnce(const void* block, uint32_t blockBytes, bool handshake) {
    CMsgPeerServer server(block, MSG_PEER_SERVER_PRIVATE);
    if (!handshake)
        server.CloseInHandshake();
    else
        server.SetScript({MsgPeerStep::Close()});
    if (!server.Start())
        std::abort();
    // The connect record is sent here by hand in both variants, before any MsgConn exists, so both
    // pay for the same opening.
    CMsgPeerClientSocket client;
    if (!client.Connect(server.Port()) || !client.Send(s_benchHsConnect, sizeof(s_benchHsConnect)))
        std::abort();
    bool done = false, closed = false;
    if (handshake) {
        MsgConn* mc = MsgConnOpen(reinterpret_cast<IoSocket*>(&client), BENCH_HS_CHANNEL,
                                  BenchHsHandshake, blockBytes, block, 0, nullptr);
        // Data that arrives together with the close is still processed before the loop ends. An
        // empty result without a close means that nothing came in time, and the bench gives up.
        while (!done && !closed) {
            std::vector<uint8_t> data = client.Recv(5000, &closed);
            if (data.empty() && !closed)
                std::abort();
            if (!data.empty() && !MsgConnReceive(mc, data.data(), uint32_t(data.size()), &done))
                std::abort();
        }
        MsgConnClose(mc, false, 0);
        // The loop also ends when the peer closes early; without the key agreement finished there
        // is nothing valid to time.
        if (!done)
            std::abort();
    }
    // Both variants read on until the peer closes, so the close is part of each measured round
    // trip.
    while (!closed)
        client.Recv(5000, &closed);
    server.Wait(5000);
}

} // namespace

int main() {
    uint32_t blockBytes;
    auto* block = static_cast<const uint8_t*>(MsgGetKeyBlock(&blockBytes));
    {
        bench::Table table("512-bit key agreement, client side (higher is better)", "per s", "GMP");
        uint8_t value[20] = {1, 2, 3};
        CBigNum secret, clientPublic;
        double ours = bench::BestSeconds([&] {
            for (int k = 0; k < 100; ++k) {
                // Changes the client's input each time, so that no two agreements in a pass are
                // the same.
                value[0] = uint8_t(k);
                MsgKeyExchange(blockBytes, block, 20, value, &secret, &clientPublic);
            }
        });
        // GMP: the same two exponentiations with a 512-bit exponent.
        mpz_t p, g, s, x, r1, r2;
        mpz_inits(p, g, s, x, r1, r2, nullptr);
        // Modulus and base are read as 64 bytes each, least significant byte first, at offsets 8
        // and 72, so the block must hold at least 136 bytes.
        mpz_import(p, 64, -1, 1, 0, 0, block + 8);
        mpz_import(s, 64, -1, 1, 0, 0, block + 72);
        mpz_set_ui(g, 2);
        CBigNum seed(20, value), exponent;
        exponent.Random(512, &seed);
        uint32_t xBytes;
        const CBigNum::Val* xWords = exponent.GetData(&xBytes);
        // The exponent comes as 32-bit words, least significant first, in the machine's own byte
        // order; GMP takes the count in words, hence the division by 4.
        mpz_import(x, xBytes / 4, -1, 4, 0, 0, xWords);
        double peer = bench::BestSeconds([&] {
            for (int k = 0; k < 100; ++k) {
                // Steps the exponent so that each turn computes something new without the cost of
                // drawing another random number.
                mpz_add_ui(x, x, 1);
                // The first power gives the shared secret, the second the client's public value.
                mpz_powm(r1, s, x, p);
                mpz_powm(r2, g, x, p);
            }
        });
        mpz_clears(p, g, s, x, r1, r2, nullptr);
        // A pass makes 100 agreements, so one of 0.05 s reads as 2,000 per second.
        table.Row("client value + secret", 100 / ours, 100 / peer);
    }
    {
        MsgConnTestSetSocketSend(BenchHsSocketSend);
        const MsgSendDef send[] = {{s_benchHsChat, 3}};
        const MsgRecvDef recv[] = {{s_benchHsChat, 3, BenchHsDispatch}};
        MsgChannelRegister(BENCH_HS_CHANNEL, nullptr, send, 1, recv, 1);
        bench::Table table("Loopback round trips (higher is better)", "per s", "bare TCP");
        double ours = bench::BestSeconds([&] {
            for (int k = 0; k < 20; ++k)
                BenchHsOnce(block, blockBytes, true);
        });
        double peer = bench::BestSeconds([&] {
            for (int k = 0; k < 20; ++k)
                BenchHsOnce(block, blockBytes, false);
        });
        table.Row("whole handshake", 20 / ours, 20 / peer);
        // Every connection on the channel was closed within BenchHsOnce, so the channel and then
        // the hook can go.
        MsgChannelUnregister(BENCH_HS_CHANNEL, nullptr);
        MsgConnTestSetSocketSend(nullptr);
    }
    return 0;
}

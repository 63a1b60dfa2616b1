// bench-libs: Net crypto
// The message stream: our cipher against OpenSSL's RC4, and whole messages packed,
// enciphered, deciphered, unpacked and dispatched, against OpenSSL enciphering and
// deciphering the same wire bytes (the floor any framing stands on).
#include "BenchUtil.h"
#include "Net/Msg/MsgConn.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BENCH_MSG_CHANNEL = 0x81; // bit 7: sent fields up to 4,096 bytes
const uint32_t s_benchChat[] = {0x63, 0x10, 0x8a17};
const uint32_t s_benchText[] = {0x07, 0x80017};
// The sender's bytes go straight to a receiving connection of the same program, so
// it takes them under the ids they travel with (bit 15 set).
const uint32_t s_benchChatIn[] = {0x8063, 0x10, 0x8a17};
const uint32_t s_benchTextIn[] = {0x8007, 0x80017};

// Counts the messages that reached a handler. BenchMsgsPerSecond checks it against what was sent,
// so it must be zero when that function starts.
uint32_t s_benchDispatched = 0;

// Best times of the two, measured in turns, so that a busy spell of the machine
// weighs on both alike.
template <class A, class B> void BenchMsgInTurns(A&& ours, B&& peer, double* oursS, double* peerS) {
    *oursS = *peerS = 1e30;
    for (int turn = 0; turn < (bench::Short() ? 1 : 6); ++turn) {
        *oursS = std::min(*oursS, bench::BestSeconds(ours, 0.05));
        *peerS = std::min(*peerS, bench::BestSeconds(peer, 0.05));
    }
}

uint32_t BenchMsgDispatch(const void*, void*) {
    ++s_benchDispatched;
    return 1;
}

// The wire between the two connections: the send hook appends the sender's bytes here and the
// receiver is fed from it.
std::vector<uint8_t> s_benchWire;

// Takes the place of the socket's send. It appends, since one batch may leave in several sends,
// and it ignores the socket argument.
bool BenchMsgSocketSend(IoSocket*, const void* data, uint32_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    s_benchWire.insert(s_benchWire.end(), p, p + bytes);
    return true;
}

// Messages per second of our whole path and of OpenSSL enciphering and deciphering
// the same wire bytes.
void BenchMsgsPerSecond(const void* msg, uint32_t bytes, uint32_t batch, double* ours,
                        double* peer) {
    static const uint8_t key[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Only an address to hand to the sender; the send hook never looks behind it. The receiver
    // sends nothing here and gets no socket.
    auto* fakeSocket = reinterpret_cast<IoSocket*>(&s_benchWire);
    MsgConn* sender = MsgConnCreate(fakeSocket, BENCH_MSG_CHANNEL, nullptr);
    MsgConn* receiver = MsgConnCreate(nullptr, BENCH_MSG_CHANNEL, nullptr);
    MsgConnStartCipher(sender, key);
    MsgConnStartCipher(receiver, key);
    // Leaves 8 bytes a message beyond its unpacked size, so that growth of the vector stays out of
    // the timing. clear() in each round keeps this capacity.
    s_benchWire.reserve(size_t(batch) * (bytes + 8));
    size_t rounds = 0;
    auto ourPath = [&] {
        s_benchWire.clear();
        for (uint32_t k = 0; k < batch; ++k)
            MsgConnSend(sender, bytes, msg);
        MsgConnFlush(sender);
        // Both ciphers run on from round to round, so the receiver must take every byte sent, in
        // order. A skipped or repeated byte would put the two key streams out of step.
        if (!MsgConnReceive(receiver, s_benchWire.data(), uint32_t(s_benchWire.size()), nullptr))
            std::abort();
        ++rounds;
    };
    // One untimed round fills s_benchWire, which gives the peer its bytes. It counts in `rounds`
    // like the timed ones.
    ourPath();
    std::vector<uint8_t> wire = s_benchWire, out(wire.size());
    RC4_KEY send, recv;
    // Two states with the same key: the second undoes the first, so `wire` holds its old bytes
    // again after each pass, and both states advance by the same length.
    RC4_set_key(&send, 20, key);
    RC4_set_key(&recv, 20, key);
    auto peerPath = [&] {
        RC4(&send, wire.size(), wire.data(), out.data());
        RC4(&recv, out.size(), out.data(), wire.data());
        bench::Keep(wire[0]);
    };
    double oursS, peerS;
    BenchMsgInTurns(ourPath, peerPath, &oursS, &peerS);
    // Every message of every round must have been dispatched, the untimed one included: 3 rounds
    // of 4,096 make 12,288. Otherwise the rate would count messages that were lost.
    if (s_benchDispatched != rounds * batch)
        std::abort();
    s_benchDispatched = 0;
    MsgConnClose(sender, false, 0);
    MsgConnClose(receiver, false, 0);
    *ours = batch / oursS;
    *peer = batch / peerS;
}

} // namespace

int main() {
    // The hook has to be in place before any connection sends, because the sender's socket pointer
    // is not a real socket.
    MsgConnTestSetSocketSend(BenchMsgSocketSend);
    const MsgSendDef send[] = {{s_benchChat, 3}, {s_benchText, 2}};
    const MsgRecvDef recv[] = {{s_benchChatIn, 3, BenchMsgDispatch},
                               {s_benchTextIn, 2, BenchMsgDispatch}};
    MsgChannelRegister(BENCH_MSG_CHANNEL, nullptr, send, 2, recv, 2);

    // A fixed seed gives the same input on every run.
    std::mt19937 gen(1);
    std::vector<uint8_t> data(size_t(16) << 20), out(data.size());
    for (auto& b : data)
        b = uint8_t(gen());
    {
        bench::Table table("Message cipher (higher is better)", "MB/s", "OpenSSL RC4");
        uint8_t key[20] = {1, 2, 3};
        for (size_t size : {size_t(1460), bench::Size(size_t(16) << 20, size_t(1) << 20)}) {
            MsgCipherState ours;
            MsgCipherInit(&ours, 20, key);
            RC4_KEY peer;
            RC4_set_key(&peer, 20, key);
            // Each pass handles about 64 MB whatever the buffer size: 45,964 rounds of 1,460
            // bytes, or 4 of 16 MB. In a short run the large buffer exceeds the 256 KB total and
            // the division gives 0, so the maximum keeps one round.
            size_t reps = std::max<size_t>(1, bench::Size(size_t(64) << 20, size_t(256) << 10) / size);
            double oursS, peerS;
            BenchMsgInTurns(
                [&] {
                    for (size_t r = 0; r < reps; ++r)
                        MsgCipherProcess(&ours, uint32_t(size), data.data(), out.data());
                    bench::Keep(out[0]);
                },
                [&] {
                    for (size_t r = 0; r < reps; ++r)
                        RC4(&peer, size, data.data(), out.data());
                    bench::Keep(out[0]);
                },
                &oursS, &peerS);
            double mb = double(size) * double(reps) / 1e6;
            table.Row(size < (1 << 20) ? "1,460-byte buffer" : "16 MB", mb / oursS, mb / peerS);
        }
    }
    {
        bench::Table table("Pack + encipher + decipher + unpack + dispatch (higher is better)",
                           "msgs/s", "RC4 only");
        // The unpacked message starts with its 32-bit id, the first word of s_benchChat. The
        // initialiser zeroes `text`, so the 40 characters set below are followed by a terminator.
        struct {
            uint32_t id;
            uint32_t value;
            char16_t text[138];
        } chat = {0x63, 7, {}};
        for (int k = 0; k < 40; ++k)
            chat.text[k] = char16_t('a' + k % 26);
        // Two char16_t make up the 32-bit id, low half first on a little-endian machine, and 2,048
        // follow for the text. 2,047 of those are filled and the last stays 0 as the terminator,
        // 4,100 bytes in all.
        std::vector<char16_t> text(2 + 2048, 0);
        text[0] = 0x07;
        for (int k = 0; k < 2047; ++k)
            text[2 + k] = char16_t('A' + k % 26);
        double ours, peer;
        // The batch is smaller for the long text, 256 against 4,096, which keeps the bytes of a
        // round within the same order of size.
        BenchMsgsPerSecond(&chat, sizeof(chat), 4096, &ours, &peer);
        table.Row("chat, 40 characters", ours, peer);
        BenchMsgsPerSecond(text.data(), uint32_t(text.size() * 2), 256, &ours, &peer);
        table.Row("text of 2,047 characters", ours, peer);
    }
    MsgConnTestSetSocketSend(nullptr);
    MsgChannelUnregister(BENCH_MSG_CHANNEL, nullptr);
    return 0;
}

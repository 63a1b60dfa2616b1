// A message connection on a real socket of the socket engine, against the loopback
// peer: every notice arrives on the engine thread, where the connection lives.
#include "Base/Os/ExeAddr.h"
#include "Base/Os/IoSocket.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"
#include "Net/support/MsgTestTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t SOCK_TEST_CHANNEL = 0x56;
const uint32_t s_sockTestConnect[4] = {0x000C0400, 37628, 1, 4};

struct SockTestChat {
    uint32_t id;
    uint32_t value;
    char16_t text[138];
};

// The socket's owner; touched by the engine thread, read by the test once done.
struct SockTestOwner {
    MsgConn* conn = nullptr;
    std::atomic<bool> connected{false}, failed{false}, disconnected{false};
    std::mutex lock;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> values; // of the chat messages dispatched
};

uint32_t SockTestDispatchChat(const void* msg, void* param) {
    auto* owner = static_cast<SockTestOwner*>(param);
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(msg) + 4, 4);
    std::lock_guard<std::mutex> guard(owner->lock);
    owner->values.push_back(value);
    return 1;
}

uint32_t SockTestHandshake(void* param, uint32_t code) {
    auto* owner = static_cast<SockTestOwner*>(param);
    {
        std::lock_guard<std::mutex> guard(owner->lock);
        owner->codes.push_back(code);
    }
    if (!code) {
        // The first message leaves as soon as the stream is keyed.
        SockTestChat chat = {0x63, 77, u"from the engine thread"};
        MsgConnSend(owner->conn, sizeof(chat), &chat);
        MsgConnFlush(owner->conn);
    }
    return 1;
}

const MsgSendDef s_sockTestSend[] = {{msgtest::SEND_CHAT, msgtest::Count(msgtest::SEND_CHAT)}};
const MsgRecvDef s_sockTestRecv[] = {
    {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), SockTestDispatchChat}};

int SockTestNotify(IoSocket* socket, uint32_t op, SocketNotice* notice, void** ownerWord) {
    switch (op) {
    case SOCKET_NOTIFY_CONNECTED: {
        auto* owner = static_cast<SockTestOwner*>(notice->param);
        *ownerWord = owner;
        uint32_t blockBytes;
        const void* block = MsgGetKeyBlock(&blockBytes);
        owner->conn = MsgConnOpen(socket, SOCK_TEST_CHANNEL, SockTestHandshake, blockBytes, block,
                                  0, nullptr);
        owner->connected = owner->conn != nullptr;
        return owner->conn != nullptr;
    }
    case SOCKET_NOTIFY_CONNECT_FAILED:
        static_cast<SockTestOwner*>(notice->param)->failed = true;
        return 0;
    case SOCKET_NOTIFY_DATA: {
        auto* owner = static_cast<SockTestOwner*>(*ownerWord);
        notice->consumed = notice->bytes;
        if (!MsgConnReceive(owner->conn, notice->data, notice->bytes, owner)) {
            owner->failed = true;
            return 0;
        }
        return 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        auto* owner = static_cast<SockTestOwner*>(*ownerWord);
        MsgConnClose(owner->conn, true, 0);
        owner->conn = nullptr;
        owner->disconnected = true;
        return 0;
    }
    }
    return 1;
}

bool SockTestWait(const std::atomic<bool>& flag, uint32_t ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

} // namespace

TEST(MsgSocket, HandshakeAndMessagesThroughTheSocketEngine) {
    MsgChannelRegister(SOCK_TEST_CHANNEL, nullptr, s_sockTestSend, 1, s_sockTestRecv, 1);
    uint32_t blockBytes;
    const void* block = MsgGetKeyBlock(&blockBytes);
    CMsgPeerServer server(block, MSG_PEER_SERVER_PRIVATE);
    server.AddSendDefs(s_sockTestRecv, 1);
    server.AddRecvDefs(s_sockTestSend, 1);
    SockTestChat a = {0x63, 1, u"one"}, b = {0x63, 2, u"two"};
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    server.SetScript({MsgPeerStep::Send({pa, pa + sizeof(a)}, {1}), MsgPeerStep::Expect(1),
                      MsgPeerStep::Send({pb, pb + sizeof(b)}), MsgPeerStep::Silence(100),
                      MsgPeerStep::Close()});
    ASSERT_TRUE(server.Start());

    // Owned for the rest of the run: a notice may still come after a failed check.
    auto* owner = new SockTestOwner;
    IoAddr addr;
    ASSERT_TRUE(IoAddrFromString(&addr, u"127.0.0.1", server.Port()));
    uint32_t id = 0;
    SocketConnect(&id, &addr, SockTestNotify, owner, s_sockTestConnect, sizeof(s_sockTestConnect),
                  0, 0);
    ASSERT_TRUE(server.Wait(20000)) << server.Error();
    ASSERT_TRUE(SockTestWait(owner->disconnected, 20000));
    EXPECT_FALSE(owner->failed);
    EXPECT_EQ(server.ConnectWord(), 0x000C0400u);
    ASSERT_EQ(server.Received().size(), 1u);
    SockTestChat got;
    std::memcpy(&got, server.Received()[0].data(), sizeof(got));
    EXPECT_EQ(got.value, 77u);
    std::lock_guard<std::mutex> guard(owner->lock);
    EXPECT_EQ(owner->codes, std::vector<uint32_t>{0});
    EXPECT_EQ(owner->values, (std::vector<uint32_t>{1, 2}));
    MsgChannelUnregister(SOCK_TEST_CHANNEL, nullptr);
}

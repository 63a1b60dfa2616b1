// Client-API tests against msgpeer speaking the auth server's side over loopback:
// a data archive for the auth stores, the auth protocol installed, builders of the
// server's messages and a reader of the client's.
#pragma once

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kc_test {

// A server message as its unpacked structure: word 0 the id, texts as whole arrays,
// counted arrays as a 32-bit count and the whole array.
class PeerMsg {
public:
    explicit PeerMsg(uint32_t id) { U32(id); }
    PeerMsg& U32(uint32_t value) { return Put(&value, 4); }
    PeerMsg& F32(float value) { return Put(&value, 4); }
    PeerMsg& Bytes(const void* data, size_t bytes) { return Put(data, bytes); }
    PeerMsg& Text(const std::u16string& text, size_t chars) {
        std::vector<char16_t> slot(chars, 0);
        std::memcpy(slot.data(), text.data(), std::min(text.size(), chars - 1) * 2);
        return Put(slot.data(), chars * 2);
    }
    // count elements of elementBytes each, in an array of max elements.
    PeerMsg& Array(const void* data, uint32_t count, uint32_t elementBytes, uint32_t max) {
        U32(count);
        std::vector<uint8_t> slot(size_t(max) * elementBytes, 0);
        if (count)
            std::memcpy(slot.data(), data, size_t(count) * elementBytes);
        return Put(slot.data(), slot.size());
    }
    const std::vector<uint8_t>& Data() const { return m_bytes; }
    operator MsgPeerStep() const { return MsgPeerStep::Send(m_bytes); }

private:
    PeerMsg& Put(const void* data, size_t bytes) {
        auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

// Reads a client message's unpacked structure field by field.
class PeerRead {
public:
    explicit PeerRead(const std::vector<uint8_t>& msg) : m_msg(msg) {}
    uint32_t U32() {
        uint32_t value = 0;
        Take(&value, 4);
        return value;
    }
    std::vector<uint8_t> Bytes(size_t bytes) {
        std::vector<uint8_t> out(bytes);
        Take(out.data(), bytes);
        return out;
    }
    std::u16string Text(size_t chars) {
        std::vector<char16_t> slot(chars, 0);
        Take(slot.data(), chars * 2);
        return std::u16string(slot.data());
    }
    // A counted array of words of at most max elements.
    std::vector<uint32_t> Words(size_t max) {
        uint32_t count = U32();
        std::vector<uint32_t> out(max);
        Take(out.data(), max * 4);
        out.resize(std::min<size_t>(count, max));
        return out;
    }
    size_t At() const { return m_at; }

private:
    void Take(void* out, size_t bytes) {
        EXPECT_LE(m_at + bytes, m_msg.size()) << "message " << (m_msg.size() ? m_msg[0] : 0u);
        if (m_at + bytes <= m_msg.size())
            std::memcpy(out, m_msg.data() + m_at, bytes);
        m_at += bytes;
    }
    const std::vector<uint8_t>& m_msg;
    size_t m_at = 0;
};

class KcAuthPeerTest : public KcApiFixture {
protected:
    // The client sends four messages before anything of a request: 1, 2, the
    // keep-alive and 35.
    static constexpr size_t OPEN_MESSAGES = 4;

    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        KcApiFixture::SetUp();
        KcApiSetProtocol(KC_PROTOCOL_AUTH, KcAuthCmdGetProtocol());
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        const MsgSendDef* send;
        const MsgRecvDef* recv;
        uint32_t sendCount, recvCount;
        KcAuthCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
        m_server->AddSendDefs(recv, recvCount);
        m_server->AddRecvDefs(send, sendCount);
    }
    void TearDown() override {
        KcApiFixture::TearDown();
        m_server.reset();
        if (m_archive)
            HandleClose(m_archive);
    }
    // Steps up to an open connection: the client's messages 1 and 2, server message 1,
    // then the keep-alive and message 35.
    static std::vector<MsgPeerStep> Open(uint32_t serverWord, uint32_t word = 0) {
        return {MsgPeerStep::Expect(2), PeerMsg(1).U32(serverWord).U32(word),
                MsgPeerStep::Expect(OPEN_MESSAGES)};
    }
    void Start(std::vector<MsgPeerStep> script) {
        m_server->SetScript(std::move(script));
        ASSERT_TRUE(m_server->Start());
        {
            std::lock_guard<std::mutex> guard(L().lock);
            L().addrs = {Addr(u"127.0.0.1", m_server->Port())};
        }
        StartApi(6112);
    }
    // Turns as the game view makes them, the flush queue flushed after each one.
    bool Pump(const std::function<bool()>& cond) {
        return PumpUntil(
            [&cond] {
                if (MsgQueue* queue = KcApiGetMsgQueue())
                    MsgQueueFlush(queue);
                return cond();
            },
            20000);
    }
    bool PumpEvents(uint32_t code, size_t count) {
        return Pump([code, count] { return CountCode(code) >= count; });
    }
    // The client's messages after the four of the opening.
    std::vector<std::vector<uint8_t>> Sent() {
        std::vector<std::vector<uint8_t>> got = m_server->Received();
        if (got.size() <= OPEN_MESSAGES)
            return {};
        return {got.begin() + OPEN_MESSAGES, got.end()};
    }
    // The events of one code, in order.
    static std::vector<AppEvent> Events(uint32_t code) {
        std::vector<AppEvent> out;
        for (const AppEvent& event : s_events())
            if (event.code == code)
                out.push_back(event);
        return out;
    }
    template <class T> static T As(const AppEvent& event) {
        T record = {};
        EXPECT_EQ(event.data.size(), sizeof(T)) << "event " << event.code;
        std::memcpy(&record, event.data.data(), std::min(sizeof(T), event.data.size()));
        return record;
    }

    CIoTestFolder m_folder{"kcauthpeer"};
    HArchive m_archive = nullptr;
    std::unique_ptr<CMsgPeerServer> m_server;
};

} // namespace kc_test

// Auth-protocol tests against msgpeer over loopback: a data archive of the test's
// own, the client API bound to a test context, and a peer speaking the server side of
// channel 3.
#pragma once

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kc_auth_test {

inline std::vector<uint8_t> KcAuthWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

// Server message 23 with one piece of the file (empty: the end).
inline std::vector<uint8_t> KcAuthConfigPiece(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(8 + 4096, 0);
    uint32_t head[2] = {23, uint32_t(bytes.size())};
    std::memcpy(out.data(), head, 8);
    std::memcpy(out.data() + 8, bytes.data(), bytes.size());
    return out;
}

// A whole configuration transfer: {size, CRC} and the packed text.
inline std::vector<uint8_t> KcAuthConfigFile(const std::string& text, uint32_t crcDelta = 0,
                                             uint32_t sizeOverride = 0) {
    std::vector<uint8_t> packed(text.size() + 8);
    uint32_t packedBytes = 0;
    if (!text.empty())
        CmpCompress(packed.data() + 8, &packedBytes, text.data(), uint32_t(text.size()), nullptr, 0,
                    0);
    uint32_t head[2] = {sizeOverride ? sizeOverride : uint32_t(text.size()),
                        CrcCompute(0, text.data(), text.size()) + crcDelta};
    std::memcpy(packed.data(), head, 8);
    packed.resize(8 + packedBytes);
    return packed;
}

inline std::string KcAuthReadConfig() {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, KC_AUTH_CONFIG_FILE_ID, 0, FILE_OPEN_READ, &error);
    if (!file)
        return "<none>";
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    std::string text(static_cast<const char*>(data), bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    return text;
}

class KcAuthPeerFixture : public kc_test::KcApiFixture {
protected:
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
    void Start(std::vector<MsgPeerStep> script) {
        m_server->SetScript(std::move(script));
        ASSERT_TRUE(m_server->Start());
        {
            std::lock_guard<std::mutex> guard(kc_test::L().lock);
            kc_test::L().addrs = {kc_test::Addr(u"127.0.0.1", m_server->Port())};
        }
        StartApi(6112);
    }
    // Turns as the game view makes them: after each one the flush queue sends (the
    // queue's own due time follows the context's test clock, so it is flushed outright).
    bool Pump(const std::function<bool()>& cond) {
        return PumpUntil(
            [cond] {
                if (MsgQueue* queue = KcApiGetMsgQueue())
                    MsgQueueFlush(queue);
                return cond();
            },
            20000);
    }
    static uint32_t Word(const std::vector<uint8_t>& msg, size_t index) {
        uint32_t word = 0;
        if (msg.size() >= (index + 1) * 4)
            std::memcpy(&word, msg.data() + index * 4, 4);
        return word;
    }

    CIoTestFolder m_folder{"kcauth"};
    HArchive m_archive = nullptr;
    std::unique_ptr<CMsgPeerServer> m_server;
};

// Steps up to an open connection: the client's messages 1 and 2, server message 1,
// then the keep-alive and message 35.
inline std::vector<MsgPeerStep> KcAuthOpen(uint32_t serverWord, uint32_t word) {
    return {MsgPeerStep::Expect(2), MsgPeerStep::Send(KcAuthWords({1, serverWord, word})),
            MsgPeerStep::Expect(4)};
}

} // namespace kc_auth_test

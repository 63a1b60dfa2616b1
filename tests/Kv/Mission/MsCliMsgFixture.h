// The mission client's message tests: server messages packed by the peer codec and
// unpacked by the connection's parser over the module's own rows, on a private channel.
#pragma once

#include "MsCliTestFixture.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ms_test {

constexpr uint32_t MS_TEST_CHANNEL = 0x62;

// An unpacked server message built slot by slot.
class MsRecord {
public:
    explicit MsRecord(uint32_t id) { Word(id); }
    MsRecord& Word(uint32_t value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + 4);
        return *this;
    }
    MsRecord& Text(const std::u16string& text, uint32_t chars) {
        std::vector<char16_t> buffer(chars, 0);
        std::copy(text.begin(), text.end(), buffer.begin());
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
        m_bytes.insert(m_bytes.end(), p, p + 2 * chars);
        return *this;
    }
    MsRecord& Bytes(std::vector<uint8_t> bytes, uint32_t size) {
        bytes.resize(size);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace ms_test

class MsCliMsgTest : public MsCliTest {
protected:
    using MsRecord = ms_test::MsRecord;

    void SetUp() override {
        MsCliTest::SetUp();
        static const bool s_registered = [] {
            uint32_t count = 0;
            const MsgRecvDef* defs = MissionMsgGetRecvDefs(&count);
            MsgChannelRegister(ms_test::MS_TEST_CHANNEL, nullptr, nullptr, 0, defs, count);
            return true;
        }();
        (void)s_registered;
        uint32_t count = 0;
        const MsgRecvDef* defs = MissionMsgGetRecvDefs(&count);
        m_codec.AddSendDefs(defs, count);
    }

    // The server's bytes of the message through the client's unpacker and dispatch.
    void Receive(const ms_test::MsRecord& record) {
        std::vector<uint8_t> wire;
        m_codec.Pack(record.Get().data(), uint32_t(record.Get().size()), &wire);
        MsgConn* mc = MsgConnCreate(nullptr, ms_test::MS_TEST_CHANNEL, nullptr);
        MsgBitReaderSetData(&mc->bitReader, wire.data(), uint32_t(wire.size()));
        EXPECT_TRUE(MsgConnParse(mc, nullptr));
        MsgConnClose(mc, false, 0);
    }

    // A mission whose record has the type, or MISSIONS.
    static uint32_t MissionOfType(uint32_t type) {
        for (uint32_t mission = 0; mission < CONST_MISSIONS; ++mission)
            if (ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] == type)
                return mission;
        return MISSIONS;
    }

    uint8_t m_key[20] = {};
    CMsgPeerCodec m_codec{m_key};
};

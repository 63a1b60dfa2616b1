// The party client's tests: a context with slot 19, a frame that records the party
// client's broadcasts, its client messages caught by the send seam, the agent-view calls
// recorded, and server messages packed by the test peer's codec into the unpacker.
#pragma once

#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliMsg.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace py_test {

constexpr uint32_t PY_TEST_CHANNEL = 0x64;

struct Broadcast {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text; // a coded or server text the payload carries
    const void* entry = nullptr;
};

struct Record {
    std::vector<Broadcast> broadcasts;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> refreshed; // agents; ~0u: every character
};

inline Record& R() {
    static Record record;
    return record;
}

inline std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

inline void Words(Broadcast* b, const void* param, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        b->words.push_back(static_cast<const uint32_t*>(param)[i]);
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id < 0x10000000)
        return FrameDefProc(hdr, param, result);
    Broadcast b = {id, {}, {}, nullptr};
    switch (id) {
    case UI_MSG_PARTY_OWN_PARTY:
    case UI_MSG_PARTY_HENCHMAN_REMOVED:
    case UI_MSG_PARTY_PLAYER_REMOVED:
    case UI_MSG_PARTY_INVITE_REMOVED:
    case UI_MSG_PARTY_VALUE:
    case UI_MSG_PARTY_TEAM_AGENT_REMOVED:
        Words(&b, param, 2);
        break;
    case UI_MSG_PARTY_PLAYER_MARK:
        Words(&b, param, 3);
        break;
    case UI_MSG_PARTY_HERO_REMOVED:
        Words(&b, param, 4);
        break;
    case UI_MSG_PARTY_STARTED:
    case UI_MSG_PARTY_MISSION_MODE:
    case UI_MSG_PARTY_HENCHMEN_CLEARED:
    case UI_MSG_PARTY_INVITE_IN_ADDED:
    case UI_MSG_PARTY_INVITE_OUT_ADDED:
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
    case UI_MSG_PARTY_WAITING:
    case UI_MSG_PARTY_SEARCH_OWN_ID:
    case UI_MSG_PARTY_SEARCH_PARTY_REMOVED:
    case UI_MSG_PARTY_SEARCH_REQUEST_RECEIVED:
    case UI_MSG_PARTY_SEARCH_REQUEST_ENDED:
    case UI_MSG_PARTY_SEARCH_REQUEST_SENT:
        Words(&b, param, 1);
        break;
    case UI_MSG_PARTY_START_RESULT:
    case UI_MSG_PARTY_RESULT:
    case UI_MSG_PARTY_WAIT_CANCEL_RESULT:
    case UI_MSG_PARTY_SEARCH_RESULT: {
        auto m = static_cast<const PartyCliResultMsg*>(param);
        b.words = {m->code};
        b.text = Text(m->text);
        break;
    }
    case UI_MSG_PARTY_TRAVEL_RESULT: {
        auto m = static_cast<const PartyCliTravelResultMsg*>(param);
        b.words = {m->code, m->searchCode};
        b.text = Text(m->text);
        break;
    }
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_STATE1_SET:
    case UI_MSG_PARTY_PLAYER_STATE4_CLEARED:
    case UI_MSG_PARTY_PLAYER_STATE1_CLEARED:
    case UI_MSG_PARTY_PLAYER_STATE4_SET:
    case UI_MSG_PARTY_PLAYER_STATE2: {
        auto m = static_cast<const PartyCliPlayerMsg*>(param);
        b.words = {m->party, m->entry->playerId, m->entry->state};
        b.entry = m->entry;
        break;
    }
    case UI_MSG_PARTY_HENCHMAN_ADDED: {
        auto m = static_cast<const PartyCliHenchmanMsg*>(param);
        b.words = {m->party, m->entry->agent, m->entry->a, m->entry->b};
        b.text = Text(m->entry->name);
        b.entry = m->entry;
        break;
    }
    case UI_MSG_PARTY_HERO_ADDED: {
        auto m = static_cast<const PartyCliHeroMsg*>(param);
        b.words = {m->party, m->entry->agent, m->entry->owner, m->entry->value, m->entry->last};
        b.entry = m->entry;
        break;
    }
    case UI_MSG_PARTY_TEAM_AGENT_ADDED: {
        auto m = static_cast<const PartyCliTeamAgentMsg*>(param);
        b.words = {m->party, *m->agent};
        b.entry = m->agent;
        break;
    }
    case UI_MSG_PARTY_NOTICE: {
        auto m = static_cast<const PartyCliNoticeMsg*>(param);
        b.words = {m->value, m->value2};
        b.text = Text(m->text);
        break;
    }
    case UI_MSG_PARTY_SUMMARY: {
        auto m = static_cast<const PartyCliSummaryMsg*>(param);
        for (uint32_t id16 : *m->ids)
            b.words.push_back(id16);
        for (const PartyClient::SummaryRow& row : *m->rows)
            b.words.insert(b.words.end(), row.value, row.value + 3);
        break;
    }
    case UI_MSG_PARTY_SEARCH_PARTY_ADDED: {
        auto party = *static_cast<const PartyClient::SearchParty* const*>(param);
        b.words = {party->searchId};
        b.entry = party;
        break;
    }
    case UI_MSG_PARTY_SEARCH_PARTY_CHANGED: {
        auto m = static_cast<const PartyCliSearchChangedMsg*>(param);
        b.words = {m->party->searchId, m->bits};
        b.entry = m->party;
        break;
    }
    case UI_MSG_SERVER_DIALOG:
        b.text = Text(*static_cast<const char16_t* const*>(param));
        break;
    default:
        break;
    }
    R().broadcasts.push_back(b);
    return FrameDefProc(hdr, param, result);
}

// An unpacked server message built slot by slot.
class PyRecord {
public:
    explicit PyRecord(uint32_t id) { Word(id); }
    PyRecord& Word(uint32_t value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + 4);
        return *this;
    }
    PyRecord& Text(const std::u16string& text, uint32_t chars) {
        std::vector<char16_t> buffer(chars, 0);
        std::copy(text.begin(), text.end(), buffer.begin());
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
        m_bytes.insert(m_bytes.end(), p, p + 2 * chars);
        return *this;
    }
    PyRecord& Half(uint16_t value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + 2);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace py_test

class PyCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        py_test::R() = py_test::Record();
        TextStartup();
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        PartyCliTestSetSend([](const void* record, uint32_t bytes) {
            auto p = static_cast<const uint8_t*>(record);
            py_test::R().sent.emplace_back(p, p + bytes);
        });
        static const PartyCliUpperCalls upper = {
            [](uint32_t agent) { py_test::R().refreshed.push_back(agent); },
            [] { py_test::R().refreshed.push_back(~0u); },
            [](uint32_t player) { return player == 77 ? 1077u : 0u; },
        };
        PartyCliInstallUpperCalls(&upper);
        CommCliTestReset();
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, py_test::RecordProc, nullptr, nullptr);
        for (uint32_t id = 0x10000112; id <= 0x1000013c; ++id)
            FrameSubscribe(m_frame, id);
        FrameSubscribe(m_frame, UI_MSG_SERVER_DIALOG);
        static const bool s_registered = [] {
            uint32_t count = 0;
            const MsgRecvDef* defs = PartyMsgGetRecvDefs(&count);
            MsgChannelRegister(py_test::PY_TEST_CHANNEL, nullptr, nullptr, 0, defs, count);
            return true;
        }();
        (void)s_registered;
        uint32_t count = 0;
        const MsgRecvDef* defs = PartyMsgGetRecvDefs(&count);
        m_codec.AddSendDefs(defs, count);
        m_log.Take();
    }

    void TearDown() override {
        CommCliTestReset();
        FrameShutdown();
        FrameIdReleasePending();
        PartyCliInstallUpperCalls(nullptr);
        PartyCliTestSetSend(nullptr);
        MissionCliReset(); // the tournaments a test added
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    // The server's bytes of the message through the client's unpacker and dispatch.
    bool Receive(const py_test::PyRecord& record) {
        std::vector<uint8_t> wire;
        m_codec.Pack(record.Get().data(), uint32_t(record.Get().size()), &wire);
        MsgConn* mc = MsgConnCreate(nullptr, py_test::PY_TEST_CHANNEL, nullptr);
        MsgBitReaderSetData(&mc->bitReader, wire.data(), uint32_t(wire.size()));
        const bool ok = MsgConnParse(mc, nullptr);
        MsgConnClose(mc, false, 0);
        return ok;
    }
    void Receive1(uint32_t id, uint32_t a) { EXPECT_TRUE(Receive(py_test::PyRecord(id).Word(a))); }
    void Receive2(uint32_t id, uint32_t a, uint32_t b) {
        EXPECT_TRUE(Receive(py_test::PyRecord(id).Word(a).Word(b)));
    }
    void Receive3(uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
        EXPECT_TRUE(Receive(py_test::PyRecord(id).Word(a).Word(b).Word(c)));
    }
    void Receive0(uint32_t id) { EXPECT_TRUE(Receive(py_test::PyRecord(id))); }

    // A party built between 0x1d1 and 0x1d2 with the players.
    void BuildParty(uint32_t party, std::initializer_list<uint32_t> players) {
        Receive1(0x1d1, party);
        for (uint32_t player : players)
            Receive3(0x1ca, party, player, 0);
        Receive1(0x1d2, party);
    }
    // The own party (id 5, players 10, 11, 12) with the leader flag.
    void OwnParty(bool leader = true) {
        BuildParty(5, {10, 11, 12});
        Receive2(0x1b1, 5, leader);
        Clear();
    }

    void Clear() {
        py_test::R().broadcasts.clear();
        py_test::R().sent.clear();
        py_test::R().refreshed.clear();
        m_log.Take();
    }

    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const py_test::Broadcast& b : py_test::R().broadcasts)
            ids.push_back(b.id);
        return ids;
    }
    // The client messages sent, as their 32-bit words (texts as character pairs).
    std::vector<uint32_t> SentWords(uint32_t index) const {
        const std::vector<uint8_t>& bytes = py_test::R().sent.at(index);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    std::vector<uint32_t> SentIds() const {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < py_test::R().sent.size(); ++i)
            ids.push_back(SentWords(i)[0]);
        return ids;
    }
    static std::u16string Coded(uint32_t textId) { return TextEncodeId(textId); }

    PartyCliContext* Context() { return IPyCliGet(); }

    CLogCapture m_log;
    FrameId m_frame = 0;
    uint8_t m_key[20] = {};
    CMsgPeerCodec m_codec{m_key};

private:
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

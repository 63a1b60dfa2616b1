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

#include "support/GameMsgTest.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace py_test {

using gm_test::Broadcast;
using gm_test::R;
using gm_test::Text;
using gm_test::Words;
using PyRecord = gm_test::MsgRecord;

constexpr uint32_t PY_TEST_CHANNEL = 0x64;

// The party client's calls out of the module.
struct Calls {
    std::vector<uint32_t> refreshed;                    // agents; ~0u: every character
};

// One instance shared by all tests of the process. SetUp replaces it and Clear() empties it,
// otherwise calls from an earlier test would still be listed.
inline Calls& C() {
    static Calls calls;
    return calls;
}


// Frame procedure that turns a broadcast into a Broadcast entry the tests can compare later. The
// values are copied out during the call, because the payload is only a pointer handed in for this
// message. Every message is passed on to FrameDefProc, recorded or not.
inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    // Lower ids leave no entry, so the order and count in R().broadcasts cover only ids from
    // 0x10000000 up.
    if (id < 0x10000000)
        return FrameDefProc(hdr, param, result);
    Broadcast b = {id, {}, {}, {}, nullptr};
    switch (id) {
    // These payloads are read as plain words, and the last argument is how many are taken. A
    // message whose payload grows needs its count changed here before a test can see the new word.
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
        // Results are recorded as code and text, so a test can check both without keeping the
        // message.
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
        // The state is copied at the time of the broadcast, while entry below points to the live
        // record. A later message may change the record, but the recorded word keeps the earlier
        // value.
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
        // The agent is reached through a pointer: its value goes into the words and its address
        // into entry.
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
        // Ids come first, then three words per row, with no counts between them. Two ids and one
        // row give 2 + 3 = 5 words, so a test must know how many ids it sent.
        for (uint32_t id16 : *m->ids)
            b.words.push_back(id16);
        for (const PartyClient::SummaryRow& row : *m->rows)
            b.words.insert(b.words.end(), row.value, row.value + 3);
        break;
    }
    case UI_MSG_PARTY_SEARCH_PARTY_ADDED: {
        // Here param points to a pointer to the party, not to a message struct as in the changed
        // case below, hence the extra dereference.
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
    // Ids without a case are still recorded, with empty words and text, so they appear in the
    // order checks.
    default:
        break;
    }
    R().broadcasts.push_back(b);
    return FrameDefProc(hdr, param, result);
}

} // namespace py_test

// Base of the party client tests. It starts the module with RecordProc as its frame procedure,
// redirects sending and the upper calls to recorders, and offers helpers that build a party from
// server messages.
class PyCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        py_test::C() = py_test::Calls();
        StartModule({PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy,
                     py_test::PY_TEST_CHANNEL, PartyMsgGetRecvDefs, py_test::RecordProc, 0x10000112,
                     0x1000013c});
        FrameSubscribe(m_frame, UI_MSG_SERVER_DIALOG);
        PartyCliTestSetSend(gm_test::Sent);
        // Static because the client is given its address and uses it after SetUp returns. The
        // lambdas capture nothing and therefore record through C(). The third one knows only
        // player 77, answered with 1077, and gives 0 for others.
        static const PartyCliUpperCalls upper = {
            [](uint32_t agent) { py_test::C().refreshed.push_back(agent); },
            [] { py_test::C().refreshed.push_back(~0u); },
            [](uint32_t player) { return player == 77 ? 1077u : 0u; },
        };
        PartyCliInstallUpperCalls(&upper);
        CommCliTestReset();
    }

    void TearDown() override {
        CommCliTestReset();
        // The table and the send seam are set apart from the context, so they are taken out by
        // hand, before the base class tears the module down.
        PartyCliInstallUpperCalls(nullptr);
        PartyCliTestSetSend(nullptr);
        MissionCliReset(); // the tournaments a test added
        CGameMsgTest::TearDown();
    }

    // A party built between 0x1d1 and 0x1d2 with the players.
    void BuildParty(uint32_t party, std::initializer_list<uint32_t> players) {
        // For party 5 with players 10 and 11 the messages are 0x1d1 {5}, 0x1ca {5, 10, 0}, 0x1ca
        // {5, 11, 0} and 0x1d2 {5}. Their broadcasts stay recorded unless the caller clears them.
        Receive1(0x1d1, party);
        for (uint32_t player : players)
            Receive3(0x1ca, party, player, 0);
        Receive1(0x1d2, party);
    }
    // The own party (id 5, players 10, 11, 12) with the leader flag.
    void OwnParty(bool leader = true) {
        BuildParty(5, {10, 11, 12});
        // Sent after the party is complete, since it refers to party 5 by id. The flag travels as
        // the word 1 or 0.
        Receive2(0x1b1, 5, leader);
        Clear();
    }

    // Extends the base version, which does not reach the agent calls kept in C(). State inside the
    // client is left alone, so a test can clear between two steps.
    void Clear() {
        CGameMsgTest::Clear();
        py_test::C().refreshed.clear();
    }

    static std::u16string Coded(uint32_t textId) { return TextEncodeId(textId); }

    // Looks the context up on each call instead of keeping a pointer that would outlast the
    // module.
    PartyCliContext* Context() { return IPyCliGet(); }
};

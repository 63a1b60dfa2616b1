// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the party client's handlers,
// the client's state carried from one message to the next (parties being built and
// committed, invitation lists, battle slots, the membership lock, marks, the search
// list). The first byte sets how the rest is cut into receives. Server data never
// stops the program: after each input the state keeps to its limits and its lists
// agree with their counts.
#include "FuzzCheck.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliMsg.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t FUZZ_PY_CHANNEL = 0x65;

void FuzzPySend(const void*, uint32_t) {}

uint32_t FuzzPyPlayerAgent(uint32_t playerId) {
    return playerId & 1 ? playerId + 1 : 0;
}

bool FuzzPySetUp() {
    PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    FrameInitialize();
    PartyCliTestSetSend(FuzzPySend);
    // Tournaments 1..64 are known; odd ids have a challenge code.
    for (uint32_t id = 1; id <= 64; ++id)
        MissionCliTestAddTourn(id, id & 1);
    static const PartyCliUpperCalls upper = {nullptr, nullptr, FuzzPyPlayerAgent};
    PartyCliInstallUpperCalls(&upper);
    std::atexit([] {
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    uint32_t count = 0;
    const MsgRecvDef* defs = PartyMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_PY_CHANNEL, nullptr, nullptr, 0, defs, count);
    return true;
}

uint32_t FuzzPyListCount(const TList<PartyClient::Party>& list) {
    uint32_t count = 0;
    for (PartyClient::Party* party = list.Head(); party; party = list.Next(party))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzPyReady = FuzzPySetUp();
    if (!size || !s_fuzzPyReady || size > (1u << 20))
        return 0;
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    PartyCliContextDestroy(PropGet(PROP_SLOT_PARTY_CLI));
    PropSet(PROP_SLOT_PARTY_CLI, PartyCliContextCreate());
    MsgConn* mc = MsgConnCreate(nullptr, FUZZ_PY_CHANNEL, nullptr);
    for (size_t at = 0; at < size; at += step) {
        const size_t n = size - at < step ? size - at : step;
        MsgBitReaderSetData(&mc->bitReader, data + at, uint32_t(n));
        if (!MsgConnParse(mc, nullptr)) {
            FuzzCheck(mc->lastError != 0);
            break;
        }
    }
    MsgConnClose(mc, false, 0);
    CommCliTestReset(); // the comm stand-in keeps what it was shown
    TextReleaseBuffers(); // the result texts, as the UI's frame upkeep does

    PartyCliContext* py = IPyCliGet();
    FuzzCheck(py->battles.Count() <= 256);
    FuzzCheck(py->m_membershipLockRefCount <= size);
    FuzzCheck(py->summaryIds.Count() <= PARTY_SUMMARY_MAX);
    FuzzCheck(py->summaryRows.Count() <= PARTY_SUMMARY_MAX);
    FuzzCheck(FuzzPyListCount(py->invitesIn) == py->invitesInCount);
    FuzzCheck(FuzzPyListCount(py->invitesOut) == py->invitesOutCount);
    FuzzCheck(!(py->partyFlags & ~0x1ffu));
    for (uint32_t id = 0; id < py->parties.Count(); ++id) {
        const PartyClient::Party* party = py->parties[id];
        FuzzCheck(!party || party->partyId == id);
        if (!party)
            continue;
        // Every member is found again through its index.
        const uint32_t members = PartyCliGetMemberCount(id);
        for (uint32_t i = 0; i < members; ++i) {
            const PartyClient::MemberEntry* member = PartyCliGetMember(id, i);
            FuzzCheck(member && member->position == i);
            const PartyClient::MemberEntry* found =
                member->kind == PARTY_MEMBER_PLAYER ? PartyCliGetMemberByPlayer(id, member->id)
                                                    : PartyCliGetMemberByAgent(id, member->id);
            FuzzCheck(found && found->id == member->id && found->kind == member->kind);
        }
    }
    FuzzCheck(!py->m_partyClient || (py->m_partyClient->partyId < py->parties.Count() &&
                                     py->parties[py->m_partyClient->partyId] == py->m_partyClient));
    for (uint32_t n = 0; PartyCliGetMarkedPlayer(n); ++n)
        FuzzCheck(n < py->markedPlayers.Count());
    uint32_t position = 0;
    while (const PartyClient::SearchParty* party = PartyCliSearchEnum(&position))
        FuzzCheck(PartyCliSearchGetParty(party->searchId) == party);
    uint32_t battle = 0;
    while (PartyCliBattleEnum(&battle))
        FuzzCheck(battle <= py->battles.Count());
    return 0;
}

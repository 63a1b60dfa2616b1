// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the party client's handlers,
// the client's state carried from one message to the next (parties being built and
// committed, invitation lists, battle slots, the membership lock, marks, the search
// list). The first byte sets how the rest is cut into receives. Server data never
// stops the program: after each input the state keeps to its limits and its lists
// agree with their counts.
#include "GameMsgFuzz.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliMsg.h"

namespace {

constexpr FuzzGameModule s_fuzzPyModule = {PROP_SLOT_PARTY_CLI, PartyCliContextCreate,
                                           PartyCliContextDestroy, 0x65, PartyMsgGetRecvDefs};

void FuzzPySend(const void*, uint32_t) {}

uint32_t FuzzPyPlayerAgent(uint32_t playerId) {
    return playerId & 1 ? playerId + 1 : 0;
}

bool FuzzPySetUp() {
    FuzzGameModuleSetUp(s_fuzzPyModule);
    PartyCliTestSetSend(FuzzPySend);
    // Tournaments 1..64 are known; odd ids have a challenge code.
    for (uint32_t id = 1; id <= 64; ++id)
        MissionCliTestAddTourn(id, id & 1);
    static const PartyCliUpperCalls upper = {nullptr, nullptr, FuzzPyPlayerAgent};
    PartyCliInstallUpperCalls(&upper);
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
    if (!s_fuzzPyReady || !FuzzGameModuleRun(s_fuzzPyModule, data, size, nullptr))
        return 0;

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
            const PartyClient::MemberEntry* found = member->kind == PARTY_MEMBER_PLAYER
                                                        ? PartyCliGetMemberByPlayer(id, member->id)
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

/*
 * Creates, finds and clears the party client's context and the pooled party records in it.
 * IPyCliGet gives the context from the property slot or a shared one made on demand, and
 * IPyCliResetState releases the records while keeping the context usable; destruction runs it
 * first.
 */
#include "Kv/Party/Cli/PyCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

namespace {

PartyCliContext* s_pyCliShared = nullptr;

} // namespace

void* PartyCliContextCreate() {
    return new (MemAlloc(sizeof(PartyCliContext))) PartyCliContext{};
}

void PartyCliContextDestroy(void* value) {
    auto* context = static_cast<PartyCliContext*>(value);
    if (!context)
        return;
    IPyCliResetState(context);
    context->~PartyCliContext();
    MemFree(context);
}

PartyCliContext* IPyCliGet() {
    if (auto* context = static_cast<PartyCliContext*>(PropGet(PROP_SLOT_PARTY_CLI)))
        return context;
    if (!s_pyCliShared)
        s_pyCliShared = static_cast<PartyCliContext*>(PartyCliContextCreate());
    return s_pyCliShared;
}

PartyClient::Party* IPyCliPartyNew(PartyCliContext* context, uint32_t partyId) {
    // The pool gives raw memory, so the party is constructed in place; IPyCliPartyFree must run
    // the destructor before handing the block back.
    void* block = context->partyPool.Alloc(sizeof(PartyClient::Party), "PartyClient::Party");
    auto* party = new (block) PartyClient::Party{};
    party->partyId = partyId;
    return party;
}

void IPyCliPartyFree(PartyCliContext* context, PartyClient::Party* party) {
    party->~Party();
    context->partyPool.Free(party);
}

void IPyCliResetState(PartyCliContext* context) {
    for (PartyClient::Party*& party : context->parties) {
        // A party being built is skipped here because it is freed once below; otherwise it would
        // be freed twice if it were also in the table.
        if (party && party != context->m_partyBuilding)
            IPyCliPartyFree(context, party);
        party = nullptr;
    }
    context->parties.Clear();
    if (context->m_partyBuilding)
        IPyCliPartyFree(context, context->m_partyBuilding);
    // Runs after the party destructors, which still need the blocks' memory.
    context->partyPool.Clear();
    for (PartyClient::BattleEntry* battle : context->battles)
        MemFree(battle);
    context->battles.Clear();
    context->markedPlayers.Clear();
    context->summaryIds.Clear();
    context->summaryRows.Clear();
    IPyCliSearchClear(&context->search);
    context->invitesIn.UnlinkAll();
    context->invitesOut.UnlinkAll();
    context->invitesInCount = context->invitesOutCount = 0;
    context->partyFlags = 0;
    context->waitState = 0;
    context->m_membershipLockRefCount = 0;
    context->m_partyClient = nullptr;
    context->m_partyBuilding = nullptr;
    context->contextFlags = 0;
}

/*
 * Mirrors the server's list of advertised parties into the state that IPyCliGet holds and tells
 * the UI frames about each change. The list is indexed by search id and owns its heap records; a
 * null slot means that no party has that id. The On functions apply server messages to this state
 * and then broadcast, while the functions that send a record only check their input and leave the
 * state alone. Request bits are kept relative to the own search id, so a new own id clears them.
 */
#include "Kv/Party/Cli/PyCliSearch.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <cstring>

using PartyClient::SearchParty;

namespace {

PartyCliSearchState& IPySearch() {
    return IPyCliGet()->search;
}

// Gives null both for an id past the end and for an emptied slot, so callers need a single test.
SearchParty* IPySearchSlot(uint32_t searchId) {
    const TArray<SearchParty*>& parties = IPySearch().parties;
    return searchId < parties.Count() ? parties[searchId] : nullptr;
}

void IPySearchBroadcast(uint32_t msgId, uint32_t searchId) {
    FrameBroadcast(msgId, &searchId, nullptr);
}

void IPySearchSetBit(CBitArray& bits, uint32_t bit) {
    bits.SetBits(bit, 1, 1);
}

// Sends two 32-bit words. The second is not necessarily a search id: PartyCliSearchSetMode puts a
// mode there.
void IPySearchSendId(uint32_t msgId, uint32_t searchId) {
    const struct {
        uint32_t id;
        uint32_t searchId;
    } record = {msgId, searchId};
    IPyCliSend(&record, sizeof(record));
}

// The server's removals and updates name a listed slot.
bool IPySearchInRange(const char* op, uint32_t searchId) {
    if (searchId < IPySearch().parties.Count())
        return true;
    LogMsg(LOG_ERROR, "%s (search id %u): index < m_count", op, searchId);
    return false;
}

} // namespace

// The array holds raw pointers, so the records are freed before the pointers are dropped. The own
// id and the request bits are not touched here.
void IPyCliSearchClear(PartyCliSearchState* search) {
    for (SearchParty* party : search->parties)
        MemFree(party);
    search->parties.Clear();
}

// The cursor starts at 0 and skips holes. With slots {A, null, B} the calls return A (position 1),
// B (position 3), then null with the position left at 3.
const SearchParty* PartyCliSearchEnum(uint32_t* position) {
    const TArray<SearchParty*>& parties = IPySearch().parties;
    uint32_t at = *position;
    for (; at < parties.Count(); ++at) {
        if (parties[at]) {
            *position = at + 1;
            return parties[at];
        }
    }
    *position = at;
    return nullptr;
}

const SearchParty* PartyCliSearchGetParty(uint32_t searchId) {
    return IPySearchSlot(searchId);
}

uint32_t PartyCliSearchGetOwnId() {
    return IPySearch().ownSearchId;
}

bool PartyCliSearchHasSent(uint32_t searchId) {
    return IPySearch().sentRequests.GetBit(searchId);
}

bool PartyCliSearchHasReceived(uint32_t searchId) {
    return IPySearch().receivedRequests.GetBit(searchId);
}

void PartyCliSearchSet(uint32_t mode, const char16_t* description, uint32_t searchId) {
    if (!(IPyCliGet()->partyFlags & PARTY_FLAG_LEADER))
        return;
    // The whole fixed-size description is sent, so it starts zeroed. An id that names no listed
    // party goes out as 0.
    struct {
        uint32_t id;
        uint32_t mode;
        char16_t description[PARTY_SEARCH_DESCRIPTION_CHARS];
        uint32_t searchId;
    } record = {0xa9, mode, {}, IPySearchSlot(searchId) ? searchId : 0};
    StrCopy(record.description, description ? description : u"", PARTY_SEARCH_DESCRIPTION_CHARS);
    IPyCliSend(&record, sizeof(record));
}

void PartyCliSearchWithdraw() {
    if (!(IPyCliGet()->partyFlags & PARTY_FLAG_LEADER))
        return;
    const uint32_t record = 0xaa;
    IPyCliSend(&record, sizeof(record));
}

// Only sends. The sent bit is set later, when PartyCliSearchOnRequest reports the request.
void PartyCliSearchSendRequest(uint32_t searchId) {
    if (IPySearchSlot(searchId))
        IPySearchSendId(0xab, searchId);
}

void PartyCliSearchDropRequest(uint32_t searchId) {
    if (IPySearchSlot(searchId))
        IPySearchSendId(0xac, searchId);
}

// An own search id of 0 counts as having no advertisement, and nothing is sent.
void PartyCliSearchSetMode(uint32_t mode) {
    if (IPySearch().ownSearchId)
        IPySearchSendId(0xad, mode);
}

// Records the other side's id. With own id 3, the pair (3, 7) sets sent bit 7 and (7, 3) sets
// received bit 7; a pair without the own id changes nothing.
void PartyCliSearchOnRequest(uint32_t from, uint32_t to) {
    PartyCliSearchState& search = IPySearch();
    if (!IPySearchSlot(from) || !IPySearchSlot(to))
        return;
    if (from == search.ownSearchId) {
        IPySearchSetBit(search.sentRequests, to);
        IPySearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_SENT, to);
    } else if (to == search.ownSearchId) {
        IPySearchSetBit(search.receivedRequests, from);
        IPySearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_RECEIVED, from);
    }
}

// Both directions broadcast the same message with the other party's id, so the payload alone does
// not tell which direction ended.
void PartyCliSearchOnRequestEnded(uint32_t from, uint32_t to) {
    PartyCliSearchState& search = IPySearch();
    if (!IPySearchSlot(from) || !IPySearchSlot(to))
        return;
    if (from == search.ownSearchId) {
        search.sentRequests.ClearBit(to);
        IPySearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, to);
    } else if (to == search.ownSearchId) {
        search.receivedRequests.ClearBit(from);
        IPySearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, from);
    }
}

void PartyCliSearchOnParty(const SearchParty& fields) {
    TArray<SearchParty*>& parties = IPySearch().parties;
    const uint32_t searchId = fields.searchId;
    if (searchId >= parties.Count()) {
        const uint32_t old = parties.Count();
        parties.SetCount(searchId + 1);
        // New slots must read as null, since null marks an empty one. Growing from 2 slots for id
        // 5 gives 6 slots and zeroes the last 4.
        std::memset(parties.Ptr() + old, 0, (searchId + 1 - old) * sizeof(SearchParty*));
    }
    SearchParty*& slot = parties[searchId];
    // Taken before the allocation fills the slot. A known party is overwritten in place, so
    // pointers handed out earlier stay valid and show the new fields.
    const bool added = !slot;
    if (added)
        slot = static_cast<SearchParty*>(MemAlloc(sizeof(SearchParty)));
    *slot = fields;
    if (added) {
        const SearchParty* record = slot;
        FrameBroadcast(UI_MSG_PARTY_SEARCH_PARTY_ADDED, &record, nullptr);
    } else {
        const PartyCliSearchChangedMsg payload = {slot, 0};
        FrameBroadcast(UI_MSG_PARTY_SEARCH_PARTY_CHANGED, &payload, nullptr);
    }
}

void PartyCliSearchOnOwnId(uint32_t searchId) {
    PartyCliSearchState& search = IPySearch();
    search.ownSearchId = searchId;
    search.sentRequests.Clear();
    search.receivedRequests.Clear();
    IPySearchBroadcast(UI_MSG_PARTY_SEARCH_OWN_ID, searchId);
}

void PartyCliSearchOnRemove(uint32_t searchId) {
    PartyCliSearchState& search = IPySearch();
    if (!IPySearchInRange("PartyCliSearchOnRemove", searchId))
        return;
    if (!search.parties[searchId]) {
        LogMsg(LOG_ERROR, "PartyCliSearchOnRemove (search id %u): party", searchId);
        return;
    }
    // Runs while the record is still listed, so a frame handling this message can still look the
    // party up. One message goes out even if both bits were set.
    if (search.sentRequests.GetBit(searchId) || search.receivedRequests.GetBit(searchId)) {
        search.sentRequests.ClearBit(searchId);
        search.receivedRequests.ClearBit(searchId);
        IPySearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, searchId);
    }
    MemFree(search.parties[searchId]);
    // Emptied before the broadcast, so a lookup made by a receiver gives null rather than the
    // freed record.
    search.parties[searchId] = nullptr;
    IPySearchBroadcast(UI_MSG_PARTY_SEARCH_PARTY_REMOVED, searchId);
}

void PartyCliSearchOnValues(uint32_t searchId, uint32_t c, uint32_t d) {
    if (!IPySearchInRange("PartyCliSearchOnValues", searchId))
        return;
    SearchParty* party = IPySearch().parties[searchId];
    if (!party)
        return;
    party->c = c;
    party->d = d;
    // Sent even when both values are the same as before, unlike in PartyCliSearchOnMode.
    const PartyCliSearchChangedMsg payload = {party, PARTY_SEARCH_CHANGED_CD};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_PARTY_CHANGED, &payload, nullptr);
}

void PartyCliSearchOnMode(uint32_t searchId, uint32_t mode, uint32_t e) {
    if (!IPySearchInRange("PartyCliSearchOnMode", searchId))
        return;
    SearchParty* party = IPySearch().parties[searchId];
    if (!party)
        return;
    // Collects the differences so that one message covers both fields: a new mode and a new e give
    // 0x4 | 0x2 = 0x6, and no difference sends nothing.
    uint32_t bits = 0;
    if (party->mode != mode) {
        party->mode = mode;
        bits |= PARTY_SEARCH_CHANGED_MODE;
    }
    if (party->e != e) {
        party->e = e;
        bits |= PARTY_SEARCH_CHANGED_E;
    }
    if (bits) {
        const PartyCliSearchChangedMsg payload = {party, bits};
        FrameBroadcast(UI_MSG_PARTY_SEARCH_PARTY_CHANGED, &payload, nullptr);
    }
}

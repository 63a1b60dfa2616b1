// Party search: the parties that advertise themselves on the current map, the own
// advertisement's search id and the join requests it sent or received. Game thread only.
#pragma once

#include "Kv/Party/Cli/PyCliContext.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_PARTY_SEARCH_PARTY_ADDED = 0x10000131,      // {search party}
    UI_MSG_PARTY_SEARCH_OWN_ID = 0x10000132,           // {search id}
    UI_MSG_PARTY_SEARCH_PARTY_REMOVED = 0x10000133,    // {search id}
    UI_MSG_PARTY_SEARCH_PARTY_CHANGED = 0x10000134,    // PartyCliSearchChangedMsg
    UI_MSG_PARTY_SEARCH_REQUEST_RECEIVED = 0x10000135, // {search id}
    UI_MSG_PARTY_SEARCH_REQUEST_ENDED = 0x10000136,    // {search id}
    UI_MSG_PARTY_SEARCH_REQUEST_SENT = 0x10000137,     // {search id}
};

// Change bits of UI_MSG_PARTY_SEARCH_PARTY_CHANGED (0: the whole record).
enum : uint32_t {
    PARTY_SEARCH_CHANGED_CD = 0x1,
    PARTY_SEARCH_CHANGED_E = 0x2,
    PARTY_SEARCH_CHANGED_MODE = 0x4,
};

struct PartyCliSearchChangedMsg {
    const PartyClient::SearchParty* party;
    uint32_t bits;
};

const PartyClient::SearchParty* PartyCliSearchEnum(uint32_t* position);
const PartyClient::SearchParty* PartyCliSearchGetParty(uint32_t searchId);
uint32_t PartyCliSearchGetOwnId();
bool PartyCliSearchHasSent(uint32_t searchId);
bool PartyCliSearchHasReceived(uint32_t searchId);
void PartyCliSearchSet(uint32_t mode, const char16_t* description, uint32_t searchId);
void PartyCliSearchWithdraw();
void PartyCliSearchSendRequest(uint32_t searchId);
void PartyCliSearchDropRequest(uint32_t searchId);
void PartyCliSearchSetMode(uint32_t mode);

// The server's messages (records unpacked by the party messages).
void PartyCliSearchOnRequest(uint32_t from, uint32_t to);
void PartyCliSearchOnRequestEnded(uint32_t from, uint32_t to);
void PartyCliSearchOnParty(const PartyClient::SearchParty& fields);
void PartyCliSearchOnOwnId(uint32_t searchId);
void PartyCliSearchOnRemove(uint32_t searchId);
void PartyCliSearchOnValues(uint32_t searchId, uint32_t c, uint32_t d);
void PartyCliSearchOnMode(uint32_t searchId, uint32_t mode, uint32_t e);

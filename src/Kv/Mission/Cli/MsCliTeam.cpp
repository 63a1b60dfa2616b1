/*
 * Holds the parties of a game map and the match's score entries, both in the mission context, and
 * answers queries about them. A party message creates the party; account and guild messages then
 * attach their blocks, which are refused unless the party exists and carries the matching flag.
 * Parties are reachable by id through a table and by token through a hash that also gives the
 * walking order. Score entries live in an array by index, and their timers run on the local clock
 * between the server's set, stop and resume messages.
 */
#include "Kv/Mission/Cli/MsCliTeam.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <cstring>
#include <new>

namespace {

struct MsnMsgParty {
    uint32_t id;
    uint32_t partyId, token, flags, color, byteValue;
    char16_t name[MSN_TEAM_NAME_CHARS];
};
struct MsnMsgAccount {
    uint32_t id;
    uint32_t partyId, valueA, valueB;
    char16_t name[MSN_TEAM_NAME_CHARS];
};
struct MsnMsgGuild {
    uint32_t id;
    uint32_t partyId;
    // Copied as raw words into the guild's tabard, so its size must equal that of GuildCliTabard's
    // word array; the handler asserts this at compile time.
    uint32_t tabard[7];
    uint32_t valueA, valueB;
    char16_t name[MSN_GUILD_NAME_CHARS];
    char16_t tag[6];
};
// Shared by the remove, resume and stop handlers; only stop reads ms.
struct MsnMsgScore {
    uint32_t id;
    uint32_t index, ms;
};

MsnTeam& IMsnTeam() {
    return IMsCliGet()->teams;
}

void IMsnAssertGameMap() {
    ASSERT_MSG(IMsCliGet()->map == MISSION_MAP_GAME, "context->map == MISSION_MAP_GAME");
}

// The party of a team function: the map is checked first.
const MsnTeamParty* IMsnParty(uint32_t partyId) {
    IMsnAssertGameMap();
    return MsnTeamGetParty(partyId);
}

// Value-initialised, so a new party starts with null account and guild pointers, which the code
// tests to see whether a block has arrived. The memory is given back with MemFree and no
// destructor runs, so T must not rely on one.
template <class T> T* IMsnZeroed() {
    return new (MemAlloc(sizeof(T))) T{};
}

// Takes null so that callers can pass array slots without checking whether they are filled.
void IMsnScoreFree(MsnScoreEntry* entry) {
    if (!entry)
        return;
    MemFree(entry->text1);
    MemFree(entry->text2);
    MemFree(entry);
}

MsnScoreEntry* IMsnScoreGet(uint32_t index) {
    TArray<MsnScoreEntry*>& entries = IMsCliGet()->scores.entries;
    return index < entries.Count() ? entries[index] : nullptr;
}

// The names become literals of the coded team names, where words below
// STRING_CHAR_FIRST are the grammar's own: a message with such a name is logged and
// dropped.
bool IMsnIsLiteral(const char* function, uint32_t partyId, const char16_t* name) {
    for (const char16_t* c = name; *c; ++c) {
        if (*c < STRING_CHAR_FIRST) {
            LogMsg(LOG_ERROR, "%s (party %u): name holds the control word %u", function, partyId,
                   uint32_t(*c));
            return false;
        }
    }
    return true;
}

// An empty text is kept as null rather than as an allocated empty string, so readers of an entry
// must test the pointer.
char16_t* IMsnDupNotEmpty(const char16_t* text) {
    return text[0] ? StrDup(text) : nullptr;
}

} // namespace

MsnTeamParty* MsnTeamGetParty(uint32_t partyId) {
    const TArray<MsnTeamParty*>& table = IMsnTeam().m_tableByPartyId;
    return partyId < table.Count() ? table[partyId] : nullptr;
}

MsnTeamParty* MsnTeamFind(uint32_t token) {
    return IMsnTeam().byToken.Find(THashKeyVal<uint32_t>(token));
}

void MsnTeamAddParty(uint32_t partyId, uint32_t token, uint32_t flags, uint32_t color,
                     uint32_t byteValue, const char16_t* name) {
    MsnTeam& team = IMsnTeam();
    // The id must be unique although the token need not be. A repeated id keeps the first party,
    // which is already linked in the hash and would be left there without a table slot if it were
    // replaced.
    if (MsnTeamGetParty(partyId)) {
        LogMsg(LOG_ERROR, "MsnTeamAddParty (party %u, token %u): !m_tableByPartyId[partyId]",
               partyId, token);
        return;
    }
    auto* party = IMsnZeroed<MsnTeamParty>();
    // The key is set before the party goes into the hash, which files it under that key.
    party->SetValue(token);
    party->partyId = partyId;
    party->flags = flags;
    party->color = color;
    party->byteValue = byteValue;
    StrCopy(party->name, name, MSN_TEAM_NAME_CHARS);
    team.byToken.Add(party);
    ++team.count;
    TArray<MsnTeamParty*>& table = team.m_tableByPartyId;
    // SetCount is followed by clearing the added slots, since MsnTeamGetParty hands out a slot as
    // it stands and takes null to mean no party. With 3 slots and party id 10 the table grows to
    // 11, and slots 3 to 10 are cleared.
    if (partyId >= table.Count()) {
        const uint32_t old = table.Count();
        table.SetCount(partyId + 1);
        std::memset(table.Ptr() + old, 0, (partyId + 1 - old) * sizeof(MsnTeamParty*));
    }
    table[partyId] = party;
}

MsnTeamGuild* MsnTeamGetGuild(MsnTeamParty* party) {
    if (!party->guild)
        party->guild = IMsnZeroed<MsnTeamGuild>();
    return party->guild;
}

void IMsnTeamReset(MissionCliContext* context) {
    MsnTeam& team = context->teams;
    // The hash is walked to free the parties because each one is in it exactly once; the table
    // holds the same pointers and is only cleared. Each party is unlinked before its memory goes,
    // and the loop takes the head afresh every time. Party and guild pointers handed out earlier
    // are invalid afterwards.
    while (MsnTeamParty* party = team.byToken.Head()) {
        team.byToken.Remove(party);
        MemFree(party->account);
        MemFree(party->guild);
        MemFree(party);
    }
    team.m_tableByPartyId.Clear();
    team.count = 0;
    for (MsnScoreEntry* entry : context->scores.entries)
        IMsnScoreFree(entry);
    context->scores.entries.Clear();
}

const char16_t* MissionCliTeamGetName(uint32_t partyId) {
    const MsnTeamParty* party = IMsnParty(partyId);
    if (!party)
        return TextEncodeId(3);
    // The account is preferred over the guild. Each needs both its flag and its block, so until
    // the block's message arrives the name falls through to the next choice and ends at the
    // party's own name.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->account) {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, party->account->name), TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild) {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, party->guild->name),
            TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, party->guild->tag), TEXT_PARAM_END};
        return TextEncodeIdParams(2654, params);
    }
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, party->name),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(2656, params);
}

uint32_t MissionCliTeamGetColor(uint32_t partyId) {
    const MsnTeamParty* party = IMsnParty(partyId);
    return party ? party->color : 0;
}

namespace {

// Value A (0) or B (1) of the party's account or guild.
uint32_t IMsnTeamValue(uint32_t partyId, uint32_t which) {
    const MsnTeamParty* party = IMsnParty(partyId);
    if (!party)
        return 0;
    // The blocks come in later messages the server may never send.
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT) {
        if (party->account)
            return which ? party->account->valueB : party->account->valueA;
        LogMsg(LOG_ERROR, "MissionCliTeamGetValue (party %u): party->accountInfo", partyId);
        return 0;
    }
    if (party->flags & TEAM_PARTY_FLAG_GUILD) {
        if (party->guild)
            return which ? party->guild->valueB : party->guild->valueA;
        LogMsg(LOG_ERROR, "MissionCliTeamGetValue (party %u): party->guildInfo", partyId);
    }
    return 0;
}

} // namespace

uint32_t MissionCliTeamGetValueA(uint32_t partyId) {
    return IMsnTeamValue(partyId, 0);
}

uint32_t MissionCliTeamGetValueB(uint32_t partyId) {
    return IMsnTeamValue(partyId, 1);
}

// The result points into the party's guild block. Later guild messages overwrite that block in
// place, so the pointer lasts until the reset but its contents may change.
const GuildCliTabard* MissionCliTeamGetTabard(uint32_t partyId) {
    const MsnTeamParty* party = IMsnParty(partyId);
    return party && (party->flags & TEAM_PARTY_FLAG_TABARD) && party->guild ? &party->guild->tabard
                                                                            : nullptr;
}

uint32_t MissionCliTeamGetByteValue(uint32_t partyId) {
    const MsnTeamParty* party = IMsnParty(partyId);
    return party ? party->byteValue : 7;
}

uint32_t MissionCliTeamGetCount() {
    IMsnAssertGameMap();
    return IMsnTeam().count;
}

// The short circuit lets n count down only on parties with the token. For tokens 5, 9, 5 and n =
// 1, the first 5 lowers n to 0, the 9 is skipped and the second 5 is returned.
uint32_t MissionCliFindTeam(uint32_t token, uint32_t n) {
    IMsnAssertGameMap();
    const MsnTeam& team = IMsnTeam();
    for (const MsnTeamParty* party = team.byToken.Head(); party; party = team.byToken.Next(party))
        if (party->GetValue() == token && !n--)
            return party->partyId;
    return 0;
}

// Uses the number found so far as the next n, so every step walks the list again from its head. It
// ends at maxKeys or at the first lookup that returns 0, and keys beyond the returned count are
// left untouched.
uint32_t MissionCliFindTeam(uint32_t owner, uint32_t* keys, uint32_t maxKeys) {
    uint32_t found = 0;
    while (found < maxKeys) {
        const uint32_t partyId = MissionCliFindTeam(owner, found);
        if (!partyId)
            break;
        keys[found++] = partyId;
    }
    return found;
}

bool MissionCliValidateTeam(uint32_t token) {
    return MsnTeamFind(token) != nullptr;
}

void MissionCliEnumTeams(TArray<uint32_t>* tokens) {
    IMsnAssertGameMap();
    const MsnTeam& team = IMsnTeam();
    for (const MsnTeamParty* party = team.byToken.Head(); party; party = team.byToken.Next(party))
        tokens->Add(party->GetValue());
}

void MissionCliGetTeamTokens(TArray<uint32_t>* tokens) {
    IMsnAssertGameMap();
    const MsnTeam& team = IMsnTeam();
    // Only tokens appended by this call are compared, so what the caller already had is kept and
    // does not suppress a team. An array holding 5 and parties with tokens 5, 5 and 9 give 5, 5,
    // 9.
    const uint32_t first = tokens->Count();
    for (const MsnTeamParty* party = team.byToken.Head(); party; party = team.byToken.Next(party)) {
        const uint32_t token = party->GetValue();
        bool seen = false;
        for (uint32_t i = first; i < tokens->Count() && !seen; ++i)
            seen = (*tokens)[i] == token;
        if (!seen)
            tokens->Add(token);
    }
}

uint32_t MissionCliTeamGetRank(uint32_t partyId) {
    return MissionCliTeamGetValueA(partyId);
}

uint32_t MissionCliTeamGetRating(uint32_t partyId) {
    return MissionCliTeamGetValueB(partyId);
}

uint32_t MissionCliTeamGetRegion(uint32_t partyId) {
    return MissionCliTeamGetByteValue(partyId);
}

uint32_t MissionCliScoreGetTime(uint32_t index) {
    const MsnScoreEntry* entry = IMsnScoreGet(index);
    if (!entry || !(entry->flags & MSN_SCORE_FLAG_TIMER))
        return 0;
    // The timer field changes meaning with the running flag: a start time while running, the
    // elapsed time while stopped. The unsigned difference stays right when the millisecond count
    // wraps. With a limit of 60000, a start at 100000 and a clock of 145000, 45000 ms have elapsed
    // and 15000 is returned.
    const uint32_t elapsed =
        (entry->flags & MSN_SCORE_FLAG_RUNNING) ? TimeGetMs() - entry->timer : entry->timer;
    if (!entry->limit)
        return elapsed;
    // Compared before subtracting, because an elapsed time past the limit would wrap to a huge
    // value.
    return elapsed < entry->limit ? entry->limit - elapsed : 0;
}

uint32_t MissionCliOnTeamParty(const void* msg, void*) {
    const auto& m = *static_cast<const MsnMsgParty*>(msg);
    if (!IMsnIsLiteral("MissionCliOnTeamParty", m.partyId, m.name))
        return 1;
    MsnTeamAddParty(m.partyId, m.token, m.flags, m.color, m.byteValue, m.name);
    return 1;
}

uint32_t MissionCliOnTeamAccount(const void* msg, void*) {
    const auto& m = *static_cast<const MsnMsgAccount*>(msg);
    MsnTeamParty* party = MsnTeamGetParty(m.partyId);
    // The flag comes from the party message, so that message has to arrive first; otherwise the
    // account is logged and dropped.
    if (!party || !(party->flags & TEAM_PARTY_FLAG_ACCOUNT)) {
        LogMsg(LOG_ERROR, "MissionCliOnTeamAccount (party %u): %s", m.partyId,
               party ? "party->flags & TEAM_PARTY_FLAG_ACCOUNT" : "party");
        return 1;
    }
    if (!IMsnIsLiteral("MissionCliOnTeamAccount", m.partyId, m.name))
        return 1;
    // The block is allocated once, and a repeated message overwrites it in place.
    if (!party->account)
        party->account = IMsnZeroed<MsnTeamAccount>();
    MsnTeamAccount* account = party->account;
    account->valueA = m.valueA;
    account->valueB = m.valueB;
    StrCopy(account->name, m.name, MSN_TEAM_NAME_CHARS);
    return 1;
}

uint32_t MissionCliOnTeamGuild(const void* msg, void*) {
    const auto& m = *static_cast<const MsnMsgGuild*>(msg);
    MsnTeamParty* party = MsnTeamGetParty(m.partyId);
    if (!party || !(party->flags & TEAM_PARTY_FLAG_GUILD)) {
        LogMsg(LOG_ERROR, "MissionCliOnTeamGuild (party %u): %s", m.partyId,
               party ? "party->flags & TEAM_PARTY_FLAG_GUILD" : "party");
        return 1;
    }
    // Both texts are checked before anything is written, so a rejected name or tag leaves the
    // existing guild block unchanged and creates no new one.
    if (!IMsnIsLiteral("MissionCliOnTeamGuild", m.partyId, m.name) ||
        !IMsnIsLiteral("MissionCliOnTeamGuild", m.partyId, m.tag))
        return 1;
    MsnTeamGuild* guild = MsnTeamGetGuild(party);
    guild->valueA = m.valueA;
    guild->valueB = m.valueB;
    static_assert(sizeof(guild->tabard.word) == sizeof(m.tabard));
    std::memcpy(guild->tabard.word, m.tabard, sizeof(m.tabard));
    StrCopy(guild->name, m.name, MSN_GUILD_NAME_CHARS);
    StrCopy(guild->tag, m.tag, MSN_GUILD_TAG_CHARS);
    return 1;
}

uint32_t MissionCliOnScoreSet(const void* msg, void*) {
    const auto& m = *static_cast<const MsnScoreMsg*>(msg);
    TArray<MsnScoreEntry*>& entries = IMsCliGet()->scores.entries;
    // Added slots are cleared because null marks an index without an entry, and the old occupant
    // of the slot is freed just below.
    if (m.index >= entries.Count()) {
        const uint32_t old = entries.Count();
        entries.SetCount(m.index + 1);
        std::memset(entries.Ptr() + old, 0, (m.index + 1 - old) * sizeof(MsnScoreEntry*));
    }
    // A set message replaces the whole entry, including its texts, so nothing of an earlier entry
    // at this index survives. The slot is filled again before the broadcast.
    IMsnScoreFree(entries[m.index]);
    auto* entry = IMsnZeroed<MsnScoreEntry>();
    entry->flags = m.flags;
    entry->limit = m.limit;
    entry->text1 = IMsnDupNotEmpty(m.text1);
    entry->value = m.value;
    entry->text2 = IMsnDupNotEmpty(m.text2);
    entry->value2 = m.value2;
    entry->value3 = m.value3;
    entry->value4 = m.value4;
    // A timer starts running at once from the local clock, so setting an entry again restarts its
    // time at zero.
    if (entry->flags & MSN_SCORE_FLAG_TIMER) {
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
        entry->timer = TimeGetMs();
    }
    entries[m.index] = entry;
    // Both the struct and the message it points to are only borrowed, so a listener that needs the
    // values later must copy them.
    const MissionCliScoreSetMsg ui = {m.index, &m};
    FrameBroadcast(UI_MSG_MISSION_SCORE_SET, &ui, nullptr);
    return 1;
}

uint32_t MissionCliOnScoreRemove(const void* msg, void*) {
    const uint32_t index = static_cast<const MsnMsgScore*>(msg)->index;
    if (MsnScoreEntry* entry = IMsnScoreGet(index)) {
        IMsnScoreFree(entry);
        // The slot is cleared before the broadcast, so a listener can no longer look the entry up
        // and has only the index. The broadcast goes out even when there was no entry.
        IMsCliGet()->scores.entries[index] = nullptr;
    }
    FrameBroadcast(UI_MSG_SCORE_REMOVE, &index, nullptr);
    return 1;
}

uint32_t MissionCliOnScoreResume(const void* msg, void*) {
    MsnScoreEntry* entry = IMsnScoreGet(static_cast<const MsnMsgScore*>(msg)->index);
    // Only a stopped timer may be resumed; on a running one the subtraction would turn its start
    // time into a false one.
    if (entry &&
        (entry->flags & (MSN_SCORE_FLAG_TIMER | MSN_SCORE_FLAG_RUNNING)) == MSN_SCORE_FLAG_TIMER) {
        // Turns the elapsed time back into a start time: 5000 ms elapsed at clock 100000 gives a
        // start of 95000, so counting goes on from 5000.
        entry->timer = TimeGetMs() - entry->timer;
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
    }
    return 1;
}

uint32_t MissionCliOnScoreStop(const void* msg, void*) {
    const auto& m = *static_cast<const MsnMsgScore*>(msg);
    MsnScoreEntry* entry = IMsnScoreGet(m.index);
    constexpr uint32_t running = MSN_SCORE_FLAG_TIMER | MSN_SCORE_FLAG_RUNNING;
    if (entry && (entry->flags & running) == running) {
        // The server's elapsed time replaces the local measure, which removes any drift between
        // the two. It must be stored together with clearing the running flag, since that flag
        // tells MissionCliScoreGetTime how to read the field.
        entry->timer = m.ms;
        entry->flags &= ~MSN_SCORE_FLAG_RUNNING;
    }
    return 1;
}

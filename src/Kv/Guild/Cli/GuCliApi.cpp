/*
 * Answers the guild client's queries, sends its commands and handles its connection hooks, all on
 * the context IGuCliGet returns. Queries give a neutral value where there is no record. A command
 * fills a fixed-size record with the message id, the caller's request number and its fields, and
 * hands it to IGuCliSend. A rank too low or an invitation not found sends nothing and is answered
 * by a UI_MSG_GUILD_RESULT broadcast with that request number. The guild table is filled through
 * IGuCliGuildTake, with indexing by key as a separate step.
 */
#include "Kv/Guild/Cli/GuCliApi.h"

#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgConn.h"

#include <new>

using GuildClient::AllianceRecord;
using GuildClient::Guild;
using GuildClient::KeyValue;

namespace {

// While set, it takes every record in place of the game connection.
GuildCliSendProc s_guSend = nullptr;

// The send records are passed on by address and sizeof, so the order and size of their members are
// the message's layout. Each begins with the message id and the request number.
struct GuSendRequest {
    uint32_t id, request;
};
struct GuSendName {
    uint32_t id, request;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
};
struct GuSendGuildName {
    uint32_t id, request;
    char16_t name[GUILD_NAME_CHARS];
    uint32_t kind;
};
struct GuSendKey {
    uint32_t id, request;
    uint8_t key[GUILD_KEY_BYTES];
    uint32_t type;
};
struct GuSendWord {
    uint32_t id, request, value;
};
struct GuSendText {
    uint32_t id, request;
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
};
struct GuSendAlliance {
    uint32_t id, request, kind;
    char16_t name[GUILD_NAME_CHARS];
};

// The lowest rank itself passes: with 4, rank 3 is refused and ranks 4 and 5 go on. A refusal is
// already broadcast here, so the caller just returns.
bool IGuRankAllows(uint32_t lowest, uint32_t request) {
    if (IGuCliGet()->ownRank >= lowest)
        return true;
    IGuCliBroadcastWords(UI_MSG_GUILD_RESULT, {request, GUILD_RESULT_RANK});
    return false;
}

// A full-capacity text is fatal to the sender: every name is cut to its field first.
void IGuSendName(uint32_t msgId, const char16_t* name, uint32_t request) {
    // The empty braces zero the whole name, so no stack contents can follow a short name into the
    // message.
    GuSendName record = {msgId, request, {}};
    StrCopy(record.name, name ? name : u"", GUILD_PLAYER_NAME_CHARS);
    IGuCliSend(&record, sizeof(record));
}

void IGuSendGuildName(const char16_t* name, uint32_t kind, uint32_t request) {
    GuSendGuildName record = {0xb4, request, {}, kind};
    StrCopy(record.name, name ? name : u"", GUILD_NAME_CHARS);
    IGuCliSend(&record, sizeof(record));
}

void IGuSendInvite(uint32_t msgId, uint32_t inviteId, uint32_t request) {
    // The message carries the invitation's key and type and not its id, so the invitation must
    // still be held when the player answers.
    const GuildClient::Invitation* invitation = GuildCliInviteGet(inviteId);
    if (!invitation) {
        IGuCliBroadcastWords(UI_MSG_GUILD_RESULT, {request, GUILD_RESULT_NO_INVITATION});
        return;
    }
    GuSendKey record = {msgId, request, {}, invitation->type};
    std::memcpy(record.key, invitation->key.bytes, GUILD_KEY_BYTES);
    IGuCliSend(&record, sizeof(record));
}

void IGuSendAlliance(uint32_t kind, const char16_t* name, uint32_t request) {
    // Tested here once for both alliance commands.
    if (!IGuRankAllows(4, request))
        return;
    GuSendAlliance record = {0xbe, request, kind, {}};
    StrCopy(record.name, name ? name : u"", GUILD_NAME_CHARS);
    IGuCliSend(&record, sizeof(record));
}

} // namespace

// ----- Shared helpers

void IGuCliSend(const void* record, uint32_t bytes) {
    if (s_guSend) {
        s_guSend(record, bytes);
        return;
    }
    // Without a connection the record is dropped, and no result is broadcast for its request.
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSend(conn, bytes, record);
}

void IGuCliBroadcastWords(uint32_t msgId, std::initializer_list<uint32_t> words) {
    // The words live only until this call returns, so a receiver must copy what it keeps. An empty
    // list is sent as null.
    FrameBroadcast(msgId, words.size() ? words.begin() : nullptr, nullptr);
}

// Returns the guild's record and makes it on first use; id 0 gives null. A new record has no key
// yet: the caller sets it and then calls IGuCliGuildIndex.
Guild* IGuCliGuildTake(GuildCliContext* context, uint32_t guildId) {
    if (!guildId)
        return nullptr;
    TArray<Guild*>& byId = context->guilds.byId;
    // The id is the index, so the table grows to the id plus one. With 3 slots and id 7 it gets 8,
    // and slots 3 to 7 are zeroed, because the test below takes null for a guild without a record.
    if (guildId >= byId.Count()) {
        const uint32_t old = byId.Count();
        byId.SetCount(guildId + 1);
        std::memset(byId.Ptr() + old, 0, (guildId + 1 - old) * sizeof(Guild*));
    }
    if (!byId[guildId]) {
        void* block = context->guilds.pool.Alloc(sizeof(Guild), "GuildClient::Guild");
        Guild* guild = new (block) Guild{};
        guild->guildId = guildId;
        // These two start at the same unknown marks that the queries give for a missing record.
        guild->faction = GUILD_FACTION_UNKNOWN;
        guild->value172 = GUILD_VALUE172_UNKNOWN;
        byId[guildId] = guild;
    }
    return byId[guildId];
}

// Files the record by its key, so the key must be set before and not changed while it is indexed.
void IGuCliGuildIndex(GuildCliContext* context, Guild* guild) {
    context->guilds.byKey.Add(guild);
}

// The new record is in neither the alliance list nor the index; the caller adds it to both, as
// GuildCliTestDescribe does.
AllianceRecord* IGuCliAllianceNew(uint32_t guildId, uint32_t value, uint32_t relation,
                                  const KeyValue& key) {
    auto* record = new (MemAlloc(sizeof(AllianceRecord), MEM_FLAG_ZERO)) AllianceRecord{};
    record->SetValue(key);
    record->guildId = guildId;
    record->value = value;
    record->relation = relation;
    return record;
}

// ----- Queries

uint32_t GuildCliGetOwnGuildId() {
    return IGuCliGet()->ownGuildId;
}

const uint8_t* GuildCliGetOwnGuildGuid() {
    return IGuCliGet()->ownGuildKey.bytes;
}

uint32_t GuildCliGetOwnRank() {
    return IGuCliGet()->ownRank;
}

const char16_t* GuildCliGetOwnCharName() {
    return IGuCliGet()->ownCharName[0] ? IGuCliGet()->ownCharName : nullptr;
}

uint32_t GuildCliGetHallMission() {
    // A missing guild record counts as level 0.
    return GuildCliGuildGetLevel(0) >= GUILD_HALL_LEVEL ? IGuCliGet()->hall : GUILD_HALL_NONE;
}

const char16_t* GuildCliGetAnnouncement() {
    return IGuCliGet()->announcement;
}

const char16_t* GuildCliGetAnnouncementAuthor() {
    // With no announcement this returns the empty announcement itself, so a stored author is not
    // shown and the caller still gets a string.
    return IGuCliGet()->announcement[0] ? IGuCliGet()->author : IGuCliGet()->announcement;
}

uint32_t GuildCliGetHighValue() {
    return IGuCliGet()->highValue;
}

bool GuildCliIsAuthLinked() {
    return IGuCliGet()->authLink;
}

uint32_t GuildCliGetMarkedGuildId() {
    return IGuCliGet()->guilds.markedGuildId;
}

const Guild* GuildCliGuildGet(uint32_t guild) {
    return IGuCliGuild(IGuCliGet(), guild);
}

const char16_t* GuildCliGuildGetName(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->name : nullptr;
}

const char16_t* GuildCliGuildGetTag(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->tag : nullptr;
}

uint32_t GuildCliGuildGetLevel(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->level : 0;
}

const GuildCliTabard* GuildCliGuildGetTabard(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    // Below the level the tabard is withheld even if the record holds one. The pointer leads into
    // the record and is good only as long as the record is.
    return rec && rec->level >= GUILD_TABARD_LEVEL ? &rec->tabard : nullptr;
}

void GuildCliGuildGetFaction(uint32_t guild, uint32_t* faction, uint32_t* points) {
    const Guild* rec = GuildCliGuildGet(guild);
    *faction = rec ? rec->faction : GUILD_FACTION_UNKNOWN;
    *points = rec ? rec->factionPoints : 0;
}

uint32_t GuildCliGuildGetValue40(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->value40 : 0;
}

uint32_t GuildCliGuildGetValue112(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->value112 : 0;
}

uint32_t GuildCliGuildGetValue124(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->value124 : 0;
}

uint32_t GuildCliGuildGetValue172(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec ? rec->value172 : GUILD_VALUE172_UNKNOWN;
}

bool GuildCliGuildIsAllied(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec && (rec->flags & GUILD_FLAG_ALLIED);
}

bool GuildCliGuildHasFlag4(uint32_t guild) {
    const Guild* rec = GuildCliGuildGet(guild);
    return rec && (rec->flags & GUILD_FLAG_4);
}

uint32_t GuildCliGuildGetValue(uint32_t guild) {
    // Guild 0 has to stop here: GuildCliAllianceGetRelation would take it for the own alliance and
    // return that relation.
    return guild ? GuildCliAllianceGetRelation(guild) : 0;
}

const GuildClient::LocationEntry* GuildCliLocationFind(uint32_t locationId) {
    const TArray<GuildClient::LocationEntry>& entries = IGuCliGet()->locations.entries;
    // Needs the entries in rising order of locationId and narrows down to the first one not below
    // the id. With 10, 20 and 30, a search for 20 ends at index 1 and matches; 25 ends at index 2,
    // where 30 differs, and gives null.
    uint32_t low = 0, high = entries.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (entries[mid].locationId < locationId)
            low = mid + 1;
        else
            high = mid;
    }
    // The count is tested first, since an id above all entries ends the search one past the last.
    return low < entries.Count() && entries[low].locationId == locationId ? &entries[low]
                                                                           : nullptr;
}

uint32_t GuildCliGetFactionBorder() {
    return IGuCliGet()->factionBorder;
}

uint32_t GuildCliLocationGetValue() {
    return IGuCliGet()->locations.value;
}

// ----- Commands

void GuildCliSendNameB2(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(5, request))
        IGuSendName(0xb2, name, request);
}

void GuildCliSendNameB3(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(5, request))
        IGuSendName(0xb3, name, request);
}

void GuildCliInviteGuild(const char16_t* guildName, uint32_t request) {
    // Inviting a guild takes rank 5 and inviting a player rank 4. The three commands share message
    // 0xb4 and differ in kind: 0, 1 and 2.
    if (IGuRankAllows(5, request))
        IGuSendGuildName(guildName, 0, request);
}

void GuildCliInvitePlayer1(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(4, request))
        IGuSendGuildName(name, 1, request);
}

void GuildCliInvitePlayer2(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(4, request))
        IGuSendGuildName(name, 2, request);
}

void GuildCliInviteAccept(uint32_t inviteId, uint32_t request) {
    IGuSendInvite(0xb5, inviteId, request);
}

void GuildCliInviteDecline(uint32_t inviteId, uint32_t request) {
    IGuSendInvite(0xb6, inviteId, request);
}

void GuildCliSendNameB7(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(4, request))
        IGuSendName(0xb7, name, request);
}

void GuildCliAllianceRemoveGuild(uint32_t guild, uint32_t request) {
    if (!IGuRankAllows(5, request))
        return;
    // Only the low 16 bits of the guild id are sent; ids up to 0xffff pass unchanged.
    const GuSendWord record = {0xb8, request, guild & 0xffff};
    IGuCliSend(&record, sizeof(record));
}

void GuildCliSendNameB9(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(4, request))
        IGuSendName(0xb9, name, request);
}

void GuildCliLeave(uint32_t request) {
    const GuSendRequest record = {0xba, request};
    IGuCliSend(&record, sizeof(record));
}

void GuildCliAllianceLeave(uint32_t request) {
    // The leading guild cannot leave by this command, and the caller gets no result broadcast.
    // With neither a guild nor a leader both sides are 0, so nothing is sent then either.
    if (GuildCliGetAllianceLeader() == IGuCliGet()->ownGuildId)
        return;
    const GuSendRequest record = {0xbb, request};
    IGuCliSend(&record, sizeof(record));
}

void GuildCliSendNameBC(const char16_t* name, uint32_t request) {
    if (IGuRankAllows(4, request))
        IGuSendName(0xbc, name, request);
}

void GuildCliSetAnnouncement(const char16_t* text, uint32_t request) {
    if (!IGuRankAllows(4, request))
        return;
    GuSendText record = {0xbd, request, {}};
    StrCopy(record.text, text ? text : u"", GUILD_ANNOUNCEMENT_CHARS);
    IGuCliSend(&record, sizeof(record));
}

void GuildCliAllianceCommand0(const char16_t* guildName, uint32_t request) {
    IGuSendAlliance(0, guildName, request);
}

void GuildCliAllianceCommand2(const char16_t* guildName, uint32_t request) {
    IGuSendAlliance(2, guildName, request);
}

// ----- Hooks

void GuildCliOnConnect() {
    IGuCliGet()->ownGuildId = 0;
    IGuCliGet()->ownRank = 0;
}

void GuildCliReset() {
    GuildCliContext* context = IGuCliGet();
    context->ownGuildId = 0;
    context->ownRank = 0;
    // Guild ids are valid on one game server only: the records wait, by key, for the next
    // description.
    for (AllianceRecord* rec = context->alliances.Head(); rec; rec = context->alliances.Next(rec))
        rec->guildId = 0;
    // Set apart from the loop, since the own record need not be in the list.
    if (context->ownAlliance)
        context->ownAlliance->guildId = 0;
    // Pointers from GuildCliGuildGet, and the names, tags and tabards taken from them, must not be
    // used after this.
    IGuCliGuildsClear(context);
}

void GuildCliOnReconnect() {
    // Cleared before the broadcast, so a receiver that queries the guild from its handler sees the
    // cleared context. Unlike GuildCliReset, this announces the change.
    IGuCliFullClear(IGuCliGet());
    FrameBroadcast(UI_MSG_GUILD_LEFT, nullptr, nullptr);
}

// ----- Test settings

void GuildCliTestSetSend(GuildCliSendProc proc) {
    s_guSend = proc;
}

void GuildCliTestReset() {
    IGuCliFullClear(IGuCliGet());
}

// Sets the id alone. The rank stays as it was, so a test of a command bound to a rank must set
// that too.
void GuildCliTestSetOwnGuild(uint32_t guild) {
    IGuCliGet()->ownGuildId = guild;
}

void GuildCliTestDescribe(uint32_t guild, const char16_t* tag, uint32_t level,
                          const GuildCliTabard& tabard, uint32_t flags, uint32_t value) {
    GuildCliContext* context = IGuCliGet();
    Guild* rec = IGuCliGuildTake(context, guild);
    if (!rec)
        return;
    KeyValue key = {};
    // The key is made from the guild id, with the remaining bytes zero, so different ids give
    // different keys.
    std::memcpy(key.bytes, &guild, sizeof(guild));
    rec->SetValue(key);
    StrCopy(rec->tag, tag ? tag : u"", GUILD_TAG_CHARS + 1);
    rec->level = level;
    rec->tabard = tabard;
    rec->flags = flags;
    IGuCliGuildIndex(context, rec);
    // The value becomes the relation of a new alliance record under the guild's key; 0 describes a
    // guild outside the alliance.
    if (value) {
        AllianceRecord* alliance = IGuCliAllianceNew(guild, 0, value, key);
        context->alliances.LinkTail(alliance);
        context->allianceIndex.Add(alliance);
    }
}

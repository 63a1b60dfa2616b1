// The guild client's module context (per-thread context slot 15) and its records: the
// guilds the game server described, the own alliance, the map locations held by guilds, the
// roster, the invitations and the guild history.
#pragma once

#include "Kv/Guild/Cli/GuCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace GuildClient {

// Found by its key in the guild table and the alliance index.
struct KeyValue {
    uint8_t bytes[GUILD_KEY_BYTES];
    bool operator==(const KeyValue& other) const {
        return !std::memcmp(bytes, other.bytes, sizeof(bytes));
    }
};
using GuildKeyKey = THashKeyVal<KeyValue>;

struct Guild : GuildKeyKey {
    THashLink<Guild> indexLink;
    uint32_t guildId;
    uint32_t value40;
    uint32_t level;
    char16_t name[GUILD_NAME_CHARS];
    uint32_t value112;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t value124;
    char16_t tag[GUILD_TAG_BUFFER];
    uint32_t flags;
    GuildCliTabard tabard;
    uint32_t value172;
};

struct AllianceRecord : GuildKeyKey {
    uint32_t guildId;
    uint32_t value;
    uint32_t relation;
    TLink<AllianceRecord> listLink;
    THashLink<AllianceRecord> indexLink;
};

struct LocationEntry {
    uint32_t value;
    uint32_t side;
    uint32_t value32;
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS + 1];
    GuildCliTabard tabard;
    uint32_t locationId;
};

// Members are found by name, case-sensitively.
class MemberNameKey {
public:
    uint32_t GetHash() const { return StrHash(m_name); }
    bool operator==(const MemberNameKey& other) const { return !StrCmp(m_name, other.m_name); }

protected:
    const char16_t* m_name = u"";
};

struct Member : MemberNameKey {
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    char16_t character[GUILD_PLAYER_NAME_CHARS];
    char16_t thirdName[GUILD_PLAYER_NAME_CHARS];
    char16_t note[GUILD_NOTE_CHARS];
    uint32_t value;
    uint32_t received;
    uint32_t timeValue;
    uint32_t rank;
    uint32_t value2;
    uint32_t memberId;
    THashLink<Member> link;
    void SetKey() { m_name = name; }
};

struct MemberUpdate {
    uint32_t flags;
    char16_t character[GUILD_PLAYER_NAME_CHARS];
    char16_t note[GUILD_NOTE_CHARS];
    uint32_t value;
    uint32_t rank;
    uint32_t value2;
};
constexpr uint32_t MEMBER_UPDATE_CHARACTER = 0x1;
constexpr uint32_t MEMBER_UPDATE_NOTE = 0x2;
constexpr uint32_t MEMBER_UPDATE_VALUE = 0x4;
constexpr uint32_t MEMBER_UPDATE_RANK = 0x8;

struct Invitation {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS + 1];
    char16_t inviter[GUILD_NAME_CHARS];
    uint32_t value2;
    uint32_t received;
    uint32_t value1;
    uint32_t inviteId;
    uint32_t type;
    KeyValue key;
};

struct Event {
    uint32_t value;
    char16_t text[GUILD_EVENT_CHARS];
    uint32_t position;
    TLink<Event> link;
};

} // namespace GuildClient

struct GuildCliContext {
    using Guild = GuildClient::Guild;
    using AllianceRecord = GuildClient::AllianceRecord;

    AllianceRecord* ownAlliance = nullptr;
    TList<AllianceRecord> alliances{LinkOffset<AllianceRecord>(&AllianceRecord::listLink)};
    THash<AllianceRecord, GuildClient::GuildKeyKey> allianceIndex{
        LinkOffset<AllianceRecord>(&AllianceRecord::indexLink)};
    char16_t ownCharName[GUILD_PLAYER_NAME_CHARS] = {};
    uint32_t authLink = 0;
    uint32_t ownGuildId = 0;
    GuildClient::KeyValue ownGuildKey = {};
    uint32_t hall = GUILD_HALL_NONE;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
    char16_t author[GUILD_PLAYER_NAME_CHARS] = {};
    uint32_t ownRank = 0;
    uint32_t highValue = 0;
    // What contested world-map locations compare with their faction threshold.
    uint32_t factionBorder = 0;

    struct Locations {
        TArray<GuildClient::LocationEntry> entries{2};
        uint32_t sideCount[2] = {};
        uint32_t value = 0;
        uint32_t complete = 1;
        uint32_t key = 0;
    } locations;

    struct Events {
        TArray<GuildClient::Event*> byPosition{64};
        TList<GuildClient::Event> list{LinkOffset<GuildClient::Event>(&GuildClient::Event::link)};
    } events;

    struct Guilds {
        uint32_t markedGuildId = 0;
        CBlockPool pool;
        TArray<Guild*> byId{64};
        THash<Guild, GuildClient::GuildKeyKey> byKey{LinkOffset<Guild>(&Guild::indexLink)};
    } guilds;

    struct Invites {
        TArray<GuildClient::Invitation*> byId{8};
        uint32_t typeCount[GUILD_INVITE_TYPES] = {};
        TArray<uint32_t> freeIds{8};
    } invites;

    struct Roster {
        TArray<GuildClient::Member*> byId{64};
        uint32_t count = 0;
        uint32_t rankCount[GUILD_RANKS] = {};
        TArray<uint32_t> freeIds{64};
        THash<GuildClient::Member, GuildClient::MemberNameKey> byName{
            LinkOffset<GuildClient::Member>(&GuildClient::Member::link)};
    } roster;

    GuildClient::MemberUpdate* memberUpdate = nullptr;
};

// The slot's procedures, registered by start-up.
void* GuildCliContextCreate();
void GuildCliContextDestroy(void* value);

// The thread's context; a thread without slot 15 shares one for the process.
GuildCliContext* IGuCliGet();

// Table helpers shared by the module's files.
GuildClient::Guild* IGuCliGuild(GuildCliContext* context, uint32_t guild);
void IGuCliAllianceClear(GuildCliContext* context);
void IGuCliGuildsClear(GuildCliContext* context);
void IGuCliEventsClear(GuildCliContext* context);
void IGuCliRosterClear(GuildCliContext* context);
void IGuCliInvitesClear(GuildCliContext* context);
void IGuCliFullClear(GuildCliContext* context);

// The record in the guild's slot, growing the table to the id; a new record comes from the
// pool (null for id 0).
GuildClient::Guild* IGuCliGuildTake(GuildCliContext* context, uint32_t guildId);
// Puts the record into the key index under its current key.
void IGuCliGuildIndex(GuildCliContext* context, GuildClient::Guild* guild);
// A new alliance record; the caller links it.
GuildClient::AllianceRecord* IGuCliAllianceNew(uint32_t guildId, uint32_t value, uint32_t relation,
                                               const GuildClient::KeyValue& key);
void IGuCliSend(const void* record, uint32_t bytes);
void IGuCliBroadcastWords(uint32_t msgId, std::initializer_list<uint32_t> words);

// The last freed id first, else the next id past the table (slot 0 stays empty).
template <class T>
inline uint32_t IGuCliTakeId(TArray<T*>* byId, TArray<uint32_t>* freeIds) {
    if (freeIds->Count()) {
        const uint32_t id = *freeIds->Top();
        freeIds->Shrink(freeIds->Count() - 1);
        return id;
    }
    const uint32_t old = byId->Count();
    const uint32_t id = old ? old : 1;
    byId->SetCount(id + 1);
    for (uint32_t i = old; i <= id; ++i)
        (*byId)[i] = nullptr;
    return id;
}

// Roster (GuCliMember.cpp), invitations (GuCliInvite.cpp) and history (GuCliEvent.cpp).
struct GuCliMemberFields {
    const char16_t* name;
    const char16_t* character;
    const char16_t* thirdName;
    const char16_t* note;
    uint32_t value, timeValue, value2, rank;
};
void IGuCliMemberAdd(GuildCliContext* context, const GuCliMemberFields& fields);
void IGuCliMemberRemove(GuildCliContext* context, const char16_t* name);
GuildClient::MemberUpdate* IGuCliMemberUpdate(GuildCliContext* context);
void IGuCliMemberApply(GuildCliContext* context, const char16_t* name);
struct GuCliInviteFields {
    GuildClient::KeyValue key;
    const char16_t* guildName;
    const char16_t* tag;
    const char16_t* inviter;
    uint32_t value1, value2, type;
};
void IGuCliInviteAdd(GuildCliContext* context, const GuCliInviteFields& fields);
void IGuCliInviteRemoveKey(GuildCliContext* context, const GuildClient::KeyValue& key,
                           uint32_t type);
void IGuCliInviteRemoveType(GuildCliContext* context, uint32_t type, bool announce);
void IGuCliEventAdd(GuildCliContext* context, uint32_t value, const char16_t* text);

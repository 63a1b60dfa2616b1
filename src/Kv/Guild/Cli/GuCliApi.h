// The guild client: the client's copy of the player's guild, its alliance, the map locations
// held by guilds, the roster, invitations and history, filled by game-server messages and
// announced with UI messages. Game thread only. A guild argument of 0 names the own guild.
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_TAG_CHARS = 4;
constexpr uint32_t GUILD_TAG_BUFFER = 6;
constexpr uint32_t GUILD_TABARD_LEVEL = 20;
constexpr uint32_t GUILD_HALL_LEVEL = 40;
constexpr uint32_t GUILD_HALL_NONE = 877; // MISSIONS
constexpr uint32_t GUILD_RANKS = 6;
constexpr uint32_t GUILD_RANK_LEADER = 5;
constexpr uint32_t GUILD_INVITE_TYPES = 3;
constexpr uint32_t GUILD_KEY_BYTES = 16;
constexpr uint32_t GUILD_NAME_CHARS = 32;
constexpr uint32_t GUILD_PLAYER_NAME_CHARS = 20;
constexpr uint32_t GUILD_NOTE_CHARS = 64;
constexpr uint32_t GUILD_EVENT_CHARS = 64;
constexpr uint32_t GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr uint32_t GUILD_FACTION_UNKNOWN = 4;
constexpr uint32_t GUILD_VALUE172_UNKNOWN = 7;
constexpr uint32_t GUILD_RELATION_LEADING = 3;

// Guild flags.
constexpr uint32_t GUILD_FLAG_ALLIED = 0x1;
constexpr uint32_t GUILD_FLAG_FULL = 0x2;
constexpr uint32_t GUILD_FLAG_4 = 0x4;
constexpr uint32_t GUILD_FLAG_8 = 0x8;

// Result codes of local refusals.
constexpr uint32_t GUILD_RESULT_NO_INVITATION = 17;
constexpr uint32_t GUILD_RESULT_RANK = 25;

// The cape design: seven 32-bit words.
struct GuildCliTabard {
    uint32_t word[7];
};
static_assert(sizeof(GuildCliTabard) == 28);

namespace GuildClient {
struct Guild;
struct AllianceRecord;
struct LocationEntry;
struct Member;
struct Invitation;
struct Event;
} // namespace GuildClient

// UI messages.
constexpr uint32_t UI_MSG_GUILD_ALLIANCE_ADDED = 0x100000c6;   // GuildCliAllianceMsg
constexpr uint32_t UI_MSG_GUILD_ALLIANCE_REMOVED = 0x100000c7; // {guild id}
constexpr uint32_t UI_MSG_GUILD_ALLIANCE_CLEARED = 0x100000c8;
constexpr uint32_t UI_MSG_GUILD_JOINED = 0x100000c9; // GuildCliJoinedMsg
constexpr uint32_t UI_MSG_GUILD_LEFT = 0x100000ca;
constexpr uint32_t UI_MSG_GUILD_LOCATIONS = 0x100000cb;
constexpr uint32_t UI_MSG_GUILD_LINKED = 0x100000cc;
constexpr uint32_t UI_MSG_GUILD_RANK = 0x100000cd;           // {rank}
constexpr uint32_t UI_MSG_GUILD_DESCRIBED_FULL = 0x100000ce; // GuildCliGuildMsg
constexpr uint32_t UI_MSG_GUILD_DESCRIBED = 0x100000cf;      // GuildCliGuildMsg
constexpr uint32_t UI_MSG_GUILD_VALUE124 = 0x100000d0;       // {value}
constexpr uint32_t UI_MSG_GUILD_EVENT = 0x100000d1;          // GuildCliEventMsg
constexpr uint32_t UI_MSG_GUILD_FACTION = 0x100000d2;        // {faction, points}
constexpr uint32_t UI_MSG_GUILD_INVITE_ADDED = 0x100000d3;   // GuildCliInviteMsg
constexpr uint32_t UI_MSG_GUILD_INVITE_REMOVED = 0x100000d4; // {invitation id}
constexpr uint32_t UI_MSG_GUILD_LEVEL = 0x100000d5;          // {guild id, level}
constexpr uint32_t UI_MSG_GUILD_MEMBER_ADDED = 0x100000d6;   // GuildCliMemberAddedMsg
constexpr uint32_t UI_MSG_GUILD_MEMBER_REMOVED = 0x100000d7; // {member id}
constexpr uint32_t UI_MSG_GUILD_MEMBER_CHANGED = 0x100000d8; // GuildCliMemberChangedMsg
constexpr uint32_t UI_MSG_GUILD_HALL = 0x100000d9;           // {mission}
constexpr uint32_t UI_MSG_GUILD_ANNOUNCEMENT = 0x100000da;   // GuildCliAnnouncementMsg
constexpr uint32_t UI_MSG_GUILD_VALUE40 = 0x100000db;        // {value}
constexpr uint32_t UI_MSG_GUILD_VALUE112 = 0x100000dc;       // {value}
constexpr uint32_t UI_MSG_GUILD_RESULT = 0x100000dd;         // {request, code}
constexpr uint32_t UI_MSG_GUILD_133 = 0x100000de;

// Payloads that carry records or texts hold pointers.
struct GuildCliAllianceMsg {
    const GuildClient::AllianceRecord* record;
};
struct GuildCliJoinedMsg {
    const char16_t* name;
    const char16_t* tag;
    GuildCliTabard tabard;
};
struct GuildCliGuildMsg {
    uint32_t guildId;
    const GuildClient::Guild* guild;
};
struct GuildCliEventMsg {
    const GuildClient::Event* event;
};
struct GuildCliInviteMsg {
    const GuildClient::Invitation* invitation;
};
struct GuildCliMemberAddedMsg {
    const char16_t* name;
    uint32_t nameHash;
};
struct GuildCliMemberChangedMsg {
    const char16_t* name;
    uint32_t receivedBefore;
    uint32_t value2Before;
};
struct GuildCliAnnouncementMsg {
    const char16_t* text;
    const char16_t* author;
};

// ----- Queries
uint32_t GuildCliGetOwnGuildId();
const uint8_t* GuildCliGetOwnGuildGuid();
uint32_t GuildCliGetOwnRank();
const char16_t* GuildCliGetOwnCharName(); // null when empty
uint32_t GuildCliGetHallMission();        // 877 below guild level 40
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
// The value sent with every game-server connect.
uint32_t GuildCliGetHighValue();
bool GuildCliIsAuthLinked();
uint32_t GuildCliGetMarkedGuildId();
const GuildClient::Guild* GuildCliGuildGet(uint32_t guild);
const char16_t* GuildCliGuildGetName(uint32_t guild);
const char16_t* GuildCliGuildGetTag(uint32_t guild);
uint32_t GuildCliGuildGetLevel(uint32_t guild);
// The tabard when the guild's level is at least 20, else null.
const GuildCliTabard* GuildCliGuildGetTabard(uint32_t guild);
void GuildCliGuildGetFaction(uint32_t guild, uint32_t* faction, uint32_t* points);
uint32_t GuildCliGuildGetValue40(uint32_t guild);
uint32_t GuildCliGuildGetValue112(uint32_t guild);
uint32_t GuildCliGuildGetValue124(uint32_t guild);
uint32_t GuildCliGuildGetValue172(uint32_t guild);
bool GuildCliGuildIsAllied(uint32_t guild);
bool GuildCliGuildHasFlag4(uint32_t guild);
// The alliance relation of a guild other than the own one (what the character names ask);
// 0 for the own guild (id 0) and guilds outside the alliance.
uint32_t GuildCliGuildGetValue(uint32_t guild);
uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
const uint8_t* GuildCliAllianceGetKey(uint32_t guild);
uint32_t GuildCliAllianceGetRelation(uint32_t guild);
const GuildClient::AllianceRecord* GuildCliAllianceEnum(const GuildClient::AllianceRecord* record);
void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
const GuildClient::LocationEntry* GuildCliLocationFind(uint32_t locationId);
uint32_t GuildCliLocationGetValue();
// Contested locations belong to faction 1 while this is below their threshold (unsigned).
uint32_t GuildCliGetFactionBorder();

// ----- Roster, invitations, history
const GuildClient::Member* GuildCliMemberGet(uint32_t memberId);
const GuildClient::Member* GuildCliEnumMembers(uint32_t* position);
uint32_t GuildCliCountMembersFromRank3();
const GuildClient::Invitation* GuildCliInviteGet(uint32_t inviteId);
uint32_t GuildCliInviteGetCount(uint32_t type);
const uint8_t* GuildCliInviteGetKey(uint32_t inviteId);
const GuildClient::Invitation* GuildCliInviteEnum(uint32_t* position);
const GuildClient::Event* GuildCliEventGet(uint32_t position);

// ----- Commands: the last argument is the caller's request number, echoed by 0x131.
void GuildCliSendNameB2(const char16_t* name, uint32_t request);
void GuildCliSendNameB3(const char16_t* name, uint32_t request);
void GuildCliInviteGuild(const char16_t* guildName, uint32_t request);
void GuildCliInvitePlayer1(const char16_t* name, uint32_t request);
void GuildCliInvitePlayer2(const char16_t* name, uint32_t request);
void GuildCliInviteAccept(uint32_t inviteId, uint32_t request);
void GuildCliInviteDecline(uint32_t inviteId, uint32_t request);
void GuildCliSendNameB7(const char16_t* name, uint32_t request);
void GuildCliAllianceRemoveGuild(uint32_t guild, uint32_t request);
void GuildCliSendNameB9(const char16_t* name, uint32_t request);
void GuildCliLeave(uint32_t request);
void GuildCliAllianceLeave(uint32_t request);
void GuildCliSendNameBC(const char16_t* name, uint32_t request);
void GuildCliSetAnnouncement(const char16_t* text, uint32_t request);
void GuildCliAllianceCommand0(const char16_t* guildName, uint32_t request);
void GuildCliAllianceCommand2(const char16_t* guildName, uint32_t request);

// ----- The mission client's connection hooks.
void GuildCliOnConnect();
void GuildCliOnReconnect();
void GuildCliReset();

// ----- Test settings (armed only by tests and the fuzz target).
using GuildCliSendProc = void (*)(const void* record, uint32_t bytes);
void GuildCliTestSetSend(GuildCliSendProc proc);
// Full clear without UI messages.
void GuildCliTestReset();
void GuildCliTestSetOwnGuild(uint32_t guild);
// A guild described directly (its key is made from the id); a non-zero value puts it into
// the alliance with that relation. A tag keeps its first four characters.
void GuildCliTestDescribe(uint32_t guild, const char16_t* tag, uint32_t level,
                          const GuildCliTabard& tabard, uint32_t flags, uint32_t value);

/*
 * Lists the guild messages of the game channel and turns those from the server into changes of the
 * guild context. Each server row pairs a field list with a handler, which reads the unpacked
 * record, changes the context and in most cases tells the UI. A guild has to be described before
 * join, alliance, level or value messages name it, or they are refused. Two groups of messages
 * collect first: locations gather until their end message, and member changes gather in one
 * pending update until the apply message names the member. Alliance records and guilds are matched
 * by key, not by id.
 */
#include "Kv/Guild/Cli/GuCliMsg.h"

#include "Kv/Guild/Cli/GuCliContext.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

using GuildClient::AllianceRecord;
using GuildClient::Guild;
using GuildClient::KeyValue;
using GuildClient::LocationEntry;

namespace {

// Field commands.
constexpr uint32_t GU_U8 = 0x104;
constexpr uint32_t GU_U16 = 0x204;
constexpr uint32_t GU_U32 = 0x404;
constexpr uint32_t GU_KEY16 = 0x1005;
// The character count sits above the low byte: GuText(20) gives 0x1417 and GuText(256) gives
// 0x10017.
constexpr uint32_t GuText(uint32_t chars) {
    return chars << 8 | 0x17;
}
// Seven fields, one for each word of GuildCliTabard, so a record can hold the struct directly.
#define GU_TABARD GU_U8, GU_U8, GU_U8, GU_U8, GU_U8, GU_U16, GU_U8

constexpr uint32_t GU_CHAT_CHANNEL = 10;
constexpr uint32_t GU_TEXT_ANNOUNCEMENT = 532;

// ----- Client messages, in registration order.
const uint32_t s_guSendB2[] = {0xb2, GU_U32, GuText(20)};
// In each of these lists the GU_U32 after the message id is the caller's request number, which
// 0x131 echoes.
const uint32_t s_guSendB3[] = {0xb3, GU_U32, GuText(20)};
const uint32_t s_guSendB4[] = {0xb4, GU_U32, GuText(32), GU_U8};
const uint32_t s_guSendB5[] = {0xb5, GU_U32, GU_KEY16, GU_U8};
const uint32_t s_guSendB6[] = {0xb6, GU_U32, GU_KEY16, GU_U8};
const uint32_t s_guSendB7[] = {0xb7, GU_U32, GuText(20)};
const uint32_t s_guSendB8[] = {0xb8, GU_U32, GU_U16};
const uint32_t s_guSendB9[] = {0xb9, GU_U32, GuText(20)};
const uint32_t s_guSendBa[] = {0xba, GU_U32};
const uint32_t s_guSendBb[] = {0xbb, GU_U32};
const uint32_t s_guSendBc[] = {0xbc, GU_U32, GuText(20)};
const uint32_t s_guSendBd[] = {0xbd, GU_U32, GuText(256)};
const uint32_t s_guSendBe[] = {0xbe, GU_U32, GU_U8, GuText(32)};

// The size counts the message id along with the field commands. std::size takes only a real array
// here, so a pointer passed by mistake does not compile.
#define GU_ROW(cmds)                                                                               \
    { cmds, uint32_t(std::size(cmds)) }
const MsgSendDef s_guCliMsgSend[] = {
    GU_ROW(s_guSendB2), GU_ROW(s_guSendB3), GU_ROW(s_guSendB4), GU_ROW(s_guSendB5),
    GU_ROW(s_guSendB6), GU_ROW(s_guSendB7), GU_ROW(s_guSendB8), GU_ROW(s_guSendB9),
    GU_ROW(s_guSendBa), GU_ROW(s_guSendBb), GU_ROW(s_guSendBc), GU_ROW(s_guSendBd),
    GU_ROW(s_guSendBe),
};
#undef GU_ROW

// ----- Server messages.
const uint32_t s_guRecv115[] = {0x115, GU_U16, GU_KEY16, GU_U8, GU_U32};
// A field list and the record its handler reads must agree in order and number of fields; change
// them together. Small integers such as GU_U8 and GU_U16 still take a full 32-bit word in the
// record.
const uint32_t s_guRecv116[] = {0x116, GU_KEY16};
const uint32_t s_guRecv117[] = {0x117, GU_U16, GU_KEY16, GU_U8};
const uint32_t s_guRecv118[] = {0x118};
const uint32_t s_guRecv119[] = {0x119,      GU_U16,    GU_U8, GU_U8, GU_U32,
                                GuText(32), GuText(6), GU_TABARD};
const uint32_t s_guRecv11a[] = {0x11a, GU_U32, GU_U8};
const uint32_t s_guRecv11b[] = {0x11b};
const uint32_t s_guRecv11c[] = {0x11c, GU_U8};
const uint32_t s_guRecv11d[] = {0x11d, GU_U16, GU_U32};
const uint32_t s_guRecv11e[] = {0x11e, GU_U32, GuText(64)};
const uint32_t s_guRecv11f[] = {0x11f, GU_U16, GU_KEY16, GuText(32), GuText(6), GU_U8,
                                GU_TABARD, GU_U8, GU_U32, GU_U8};
const uint32_t s_guRecv120[] = {0x120,  GU_U16, GU_KEY16, GuText(32), GuText(6), GU_U8,
                                GU_U8,  GU_TABARD, GU_U8, GU_U32, GU_U32, GU_U32,
                                GU_U32, GU_U8};
const uint32_t s_guRecv121[] = {0x121, GU_U16, GU_U8, GU_U32};
const uint32_t s_guRecv122[] = {0x122,  GU_KEY16, GuText(32), GuText(6), GuText(20),
                                GU_U32, GU_U32,   GU_U8};
const uint32_t s_guRecv123[] = {0x123, GU_KEY16, GU_U8};
const uint32_t s_guRecv124[] = {0x124, GU_U16, GU_U32};
const uint32_t s_guRecv125[] = {0x125, GU_U16, GU_U8};
const uint32_t s_guRecv126[] = {0x126,  GuText(20), GuText(20), GuText(20), GuText(64),
                                GU_U32, GU_U32,     GU_U32,     GU_U32,     GU_U8};
const uint32_t s_guRecv127[] = {0x127, GuText(20)};
const uint32_t s_guRecv128[] = {0x128, GuText(20)};
const uint32_t s_guRecv129[] = {0x129, GuText(20)};
const uint32_t s_guRecv12a[] = {0x12a, GU_U32, GuText(64)};
const uint32_t s_guRecv12b[] = {0x12b, GU_U32, GU_U32};
const uint32_t s_guRecv12c[] = {0x12c, GU_U8};
const uint32_t s_guRecv12d[] = {0x12d, GU_U16};
const uint32_t s_guRecv12e[] = {0x12e, GuText(256), GuText(20)};
const uint32_t s_guRecv12f[] = {0x12f, GU_U16, GU_U32};
const uint32_t s_guRecv130[] = {0x130};
const uint32_t s_guRecv131[] = {0x131, GU_U32, GU_U8};
const uint32_t s_guRecv132[] = {0x132, GU_U32};
const uint32_t s_guRecv133[] = {0x133};
#undef GU_TABARD

// ----- Records
struct GuMsgWords {
    uint32_t id;
    // Three words are the most any handler reads this way, as with 0x121. Shorter messages fill
    // only the first ones.
    uint32_t w[3];
};
struct GuMsgAlliance {
    uint32_t id, guildId;
    KeyValue key;
    uint32_t relation, value;
};
struct GuMsgKey {
    uint32_t id;
    KeyValue key;
    // Belongs to 0x123. The list of 0x116 ends after the key, so its handler must leave this field
    // alone.
    uint32_t type;
};
struct GuMsgJoin {
    uint32_t id, guildId;
    KeyValue key;
    uint32_t rank;
};
struct GuMsgLocation {
    uint32_t id, locationId, value, side, value32;
    char16_t name[GUILD_NAME_CHARS];
    // One character larger than the stored tag, which the handlers cut to four characters and a
    // terminator.
    char16_t tag[GUILD_TAG_BUFFER];
    GuildCliTabard tabard;
};
struct GuMsgEvent {
    uint32_t id, value;
    char16_t text[GUILD_EVENT_CHARS];
};
struct GuMsgDescribe {
    uint32_t id, guildId;
    KeyValue key;
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_BUFFER];
    uint32_t level;
    GuildCliTabard tabard;
    uint32_t faction, points, flags;
};
struct GuMsgDescribeFull {
    uint32_t id, guildId;
    KeyValue key;
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_BUFFER];
    uint32_t level, value172;
    GuildCliTabard tabard;
    uint32_t faction, points, value124, value112, value40, flags;
};
struct GuMsgInvite {
    uint32_t id;
    KeyValue key;
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_BUFFER];
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    uint32_t value1, value2, type;
};
struct GuMsgMember {
    uint32_t id;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    char16_t character[GUILD_PLAYER_NAME_CHARS];
    char16_t thirdName[GUILD_PLAYER_NAME_CHARS];
    char16_t note[GUILD_NOTE_CHARS];
    // The ignored word has no reader, but it keeps the later fields in step with the field list.
    uint32_t ignored, value, timeValue, value2, rank;
};
struct GuMsgName {
    uint32_t id;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
};
struct GuMsgNote {
    uint32_t id, ignored;
    char16_t note[GUILD_NOTE_CHARS];
};
struct GuMsgAnnouncement {
    uint32_t id;
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
    char16_t author[GUILD_PLAYER_NAME_CHARS];
};

// A bare cast without any check: T must be the record that fits the message's field list.
template <class T> const T& IGuMsg(const void* msg) {
    return *static_cast<const T*>(msg);
}
// Index 0 is the first field after the message id.
const uint32_t* IGuW(const void* msg) {
    return IGuMsg<GuMsgWords>(msg).w;
}

// A guild the message must name; a consistent server describes it first.
Guild* IGuMustFind(const char* op, uint32_t guildId) {
    // Id 0 is turned away here because IGuCliGuild would take it for the own guild.
    Guild* guild = guildId ? IGuCliGuild(IGuCliGet(), guildId) : nullptr;
    if (!guild)
        LogMsg(LOG_ERROR, "%s (guild %u): guild", op, guildId);
    return guild;
}

// Accepts 0 to 5. The handlers ask before they change anything, so a refused rank leaves the old
// state in place.
bool IGuRankValid(const char* op, uint32_t rank) {
    if (rank < GUILD_RANKS)
        return true;
    LogMsg(LOG_ERROR, "%s (rank %u): rank < GUILD_RANKS", op, rank);
    return false;
}

void IGuAllianceAnnounceAdded(const AllianceRecord* record) {
    const GuildCliAllianceMsg payload = {record};
    FrameBroadcast(UI_MSG_GUILD_ALLIANCE_ADDED, &payload, nullptr);
}

void IGuAllianceFree(AllianceRecord* record) {
    record->~AllianceRecord();
    MemFree(record);
}

// Takes the guild with this key out of the alliance. An unknown key sends nothing, another guild's
// key drops that one record, and the own guild's key empties the whole list.
void IGuAllianceRemove(GuildCliContext* context, const KeyValue& key) {
    if (Guild* guild = context->guilds.byKey.Find(GuildClient::GuildKeyKey(key)))
        guild->flags &= ~GUILD_FLAG_ALLIED;
    AllianceRecord* record = context->allianceIndex.Find(GuildClient::GuildKeyKey(key));
    AllianceRecord* own = context->ownAlliance;
    // The own record is in neither the list nor the index, so its key has to be compared
    // separately.
    if (!record && own && own->GetValue() == key)
        record = own;
    if (!record)
        return;
    // The record found may itself be in the list and is then freed by the loop below, so it must
    // not be used after it.
    if (record == own || key == context->ownGuildKey) {
        // The own guild left the alliance: only its own record stays.
        while (AllianceRecord* rec = context->alliances.Head()) {
            context->alliances.Unlink(rec);
            context->allianceIndex.Remove(rec);
            IGuAllianceFree(rec);
        }
        FrameBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr, nullptr);
        if (own)
            IGuAllianceAnnounceAdded(own);
        return;
    }
    context->alliances.Unlink(record);
    context->allianceIndex.Remove(record);
    IGuCliBroadcastWords(UI_MSG_GUILD_ALLIANCE_REMOVED, {record->guildId});
    // With the leading guild gone, the own record is announced again. This undoes the removal that
    // IGuOnAlliance sent when the leader arrived.
    if (record->relation == GUILD_RELATION_LEADING && own)
        IGuAllianceAnnounceAdded(own);
    // Freed last, since the lines above still read its id and relation.
    IGuAllianceFree(record);
}

// A described guild whose key an alliance record holds joins the alliance.
void IGuAllianceMatch(GuildCliContext* context, Guild* guild) {
    // A Guild is itself a key object, so it can be passed to the lookup as it is.
    AllianceRecord* record = context->allianceIndex.Find(*guild);
    AllianceRecord* own = context->ownAlliance;
    if (!record && own && own->GetValue() == guild->GetValue())
        record = own;
    if (!record)
        return;
    // The key decides and the id follows: if a record holds id 12 and the same key is now
    // described as guild 30, the record moves to 30.
    record->guildId = guild->guildId;
    guild->flags |= GUILD_FLAG_ALLIED;
}

// The part shared by both leave messages. Alliance, history and roster are emptied without a
// message for each record; the UI gets one cleared message here and the left message from the
// caller. Invitations and the high value stay.
void IGuOwnLeft(GuildCliContext* context) {
    context->ownGuildKey = {};
    context->ownGuildId = 0;
    context->hall = GUILD_HALL_NONE;
    context->announcement[0] = 0;
    context->author[0] = 0;
    context->ownRank = 0;
    IGuCliAllianceClear(context);
    FrameBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr, nullptr);
    IGuCliEventsClear(context);
    IGuCliRosterClear(context);
    // The mission client may have no name to give; the stored one is then empty.
    const char16_t* name = MissionCliGetCharName();
    StrCopy(context->ownCharName, name ? name : u"", GUILD_PLAYER_NAME_CHARS);
}

// Moves message bits 0x1 and 0x2 to guild flags 0x4 and 0x8, so 0x3 gives 0xc. Without the move
// they would land on the allied and full flags.
uint32_t IGuFlags48(uint32_t messageFlags) {
    return (messageFlags & 0x1 ? GUILD_FLAG_4 : 0) | (messageFlags & 0x2 ? GUILD_FLAG_8 : 0);
}

// ----- Handlers

uint32_t IGuOnAlliance(const void* msg, void*) {
    const GuMsgAlliance& m = IGuMsg<GuMsgAlliance>(msg);
    GuildCliContext* context = IGuCliGet();
    Guild* guild = m.guildId ? IGuCliGuild(context, m.guildId) : nullptr;
    if (!guild) {
        LogMsg(LOG_ERROR, "Guild: %d Rank: %d", int(m.guildId), int(m.relation));
        return 1;
    }
    // Relation 2 ends the pending invitations of type 0, with a UI message for each.
    if (m.relation == 2)
        IGuCliInviteRemoveType(context, 0, true);
    // An older record under this key goes first, so a repeated message replaces it and leaves no
    // duplicate. If the key is the own guild's, the whole list is emptied before the new record is
    // linked.
    IGuAllianceRemove(context, m.key);
    AllianceRecord* record = IGuCliAllianceNew(m.guildId, m.value, m.relation, m.key);
    if (m.relation == GUILD_RELATION_LEADING) {
        // The own record was announced as leading until now, so the UI is told to drop it. The
        // record itself stays allocated for the time when the leader goes.
        if (context->ownAlliance)
            IGuCliBroadcastWords(UI_MSG_GUILD_ALLIANCE_REMOVED, {context->ownAlliance->guildId});
        // The leading guild goes to the head; the others follow in order of arrival.
        context->alliances.LinkHead(record);
    } else {
        context->alliances.LinkTail(record);
    }
    context->allianceIndex.Add(record);
    IGuAllianceAnnounceAdded(record);
    guild->flags |= GUILD_FLAG_ALLIED;
    return 1;
}

uint32_t IGuOnAllianceRemove(const void* msg, void*) {
    IGuAllianceRemove(IGuCliGet(), IGuMsg<GuMsgKey>(msg).key);
    return 1;
}

// Sets the own guild. Its name, tag, tabard and alliance key are read from the guild table, so a
// guild not yet described is refused and nothing changes.
uint32_t IGuOnJoin(const void* msg, void*) {
    const GuMsgJoin& m = IGuMsg<GuMsgJoin>(msg);
    GuildCliContext* context = IGuCliGet();
    Guild* guild = IGuMustFind("GuildCliOnJoin", m.guildId);
    if (!guild || !IGuRankValid("GuildCliOnJoin", m.rank))
        return 1;
    context->ownGuildId = m.guildId;
    context->ownGuildKey = m.key;
    context->ownRank = m.rank;
    // Invitations of type 2 are dropped without UI messages.
    IGuCliInviteRemoveType(context, 2, false);
    const char16_t* name = MissionCliGetCharName();
    StrCopy(context->ownCharName, name ? name : u"", GUILD_PLAYER_NAME_CHARS);
    if (AllianceRecord* old = context->ownAlliance) {
        // Cleared before the record is freed, so the context does not hold a dead pointer.
        context->ownAlliance = nullptr;
        IGuAllianceFree(old);
    }
    // The own guild counts as leading by itself until an alliance message brings a leader. The
    // record is neither linked nor indexed, which is why lookups test it apart and why it survives
    // when the list is emptied.
    context->ownAlliance =
        IGuCliAllianceNew(m.guildId, 0, GUILD_RELATION_LEADING, guild->GetValue());
    const GuildCliJoinedMsg payload = {guild->name, guild->tag, guild->tabard};
    FrameBroadcast(UI_MSG_GUILD_JOINED, &payload, nullptr);
    return 1;
}

uint32_t IGuOnLeave(const void*, void*) {
    IGuOwnLeft(IGuCliGet());
    FrameBroadcast(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    return 1;
}

// Goes further than a plain leave: the high value and the invitations are cleared too, before the
// left message, so listeners find them already empty.
uint32_t IGuOnLeaveAll(const void*, void*) {
    GuildCliContext* context = IGuCliGet();
    IGuOwnLeft(context);
    context->highValue = 0;
    IGuCliInvitesClear(context);
    FrameBroadcast(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    return 1;
}

uint32_t IGuOnLocation(const void* msg, void*) {
    const GuMsgLocation& m = IGuMsg<GuMsgLocation>(msg);
    // The side is an index into the two-entry sideCount array.
    if (m.side > 1) {
        LogMsg(LOG_ERROR, "GuildCliOnLocation (side %u): side < 2", m.side);
        return 1;
    }
    GuildCliContext::Locations& locations = IGuCliGet()->locations;
    // The first location after an end message starts a new list. Until it arrives, the finished
    // list stays readable; the context starts out complete, so the very first location takes this
    // path too.
    if (locations.complete) {
        locations.entries.Clear();
        locations.sideCount[0] = locations.sideCount[1] = 0;
        locations.complete = 0;
    }
    LocationEntry entry = {};
    entry.value = m.value;
    entry.side = m.side;
    entry.value32 = m.value32;
    StrCopy(entry.name, m.name, GUILD_NAME_CHARS);
    // The copy is limited to five characters, the size of the entry's tag, though the message
    // buffer has six.
    StrCopy(entry.tag, m.tag, GUILD_TAG_CHARS + 1);
    entry.tabard = m.tabard;
    entry.locationId = m.locationId;
    locations.entries.Add(entry);
    ++locations.sideCount[m.side];
    return 1;
}

uint32_t IGuOnLocationsEnd(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    GuildCliContext::Locations& locations = IGuCliGet()->locations;
    locations.key = w[0];
    locations.value = w[1];
    // The next location will start over. If an end message comes with no location before it, the
    // previous entries stay and only the key and the value change.
    locations.complete = 1;
    // Locations may arrive in any order: ids 12, 3, 7 end up as 3, 7, 12.
    std::sort(locations.entries.begin(), locations.entries.end(),
              [](const LocationEntry& a, const LocationEntry& b) {
                  return a.locationId < b.locationId;
              });
    FrameBroadcast(UI_MSG_GUILD_LOCATIONS, nullptr, nullptr);
    return 1;
}

uint32_t IGuOnAuthLink(const void*, void*) {
    GuildCliContext* context = IGuCliGet();
    // Only the first message connects; repeats just announce the link again. IGuCliFullClear
    // resets the flag, and the next message then connects once more.
    if (!context->authLink)
        KcApiAuthConnect();
    context->authLink = 1;
    FrameBroadcast(UI_MSG_GUILD_LINKED, nullptr, nullptr);
    return 1;
}

uint32_t IGuOnRank(const void* msg, void*) {
    const uint32_t rank = IGuW(msg)[0];
    if (!IGuRankValid("GuildCliOnRank", rank))
        return 1;
    IGuCliGet()->ownRank = rank;
    IGuCliBroadcastWords(UI_MSG_GUILD_RANK, {rank});
    return 1;
}

// 0x11d, 0x124, 0x12f: one value of a guild, announced for the own guild only.
template <uint32_t Guild::*Field, uint32_t UiMsg> uint32_t IGuOnGuildValue(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    Guild* guild = IGuMustFind("GuildCliOnGuildValue", w[0]);
    if (!guild)
        return 1;
    // The template arguments choose the member and the UI message for each table row. The value is
    // stored for whichever described guild the message names.
    guild->*Field = w[1];
    if (w[0] == IGuCliGet()->ownGuildId)
        IGuCliBroadcastWords(UiMsg, {w[1]});
    return 1;
}

uint32_t IGuOnEvent(const void* msg, void*) {
    const GuMsgEvent& m = IGuMsg<GuMsgEvent>(msg);
    IGuCliEventAdd(IGuCliGet(), m.value, m.text);
    return 1;
}

// Gives the record that a description fills, with its id and key already set, or null for guild 0.
// The caller writes the remaining fields and then calls IGuDescribeFinish.
Guild* IGuDescribeTake(GuildCliContext* context, uint32_t guildId, const KeyValue& key,
                       bool clearOnNewKey) {
    if (!guildId) {
        LogMsg(LOG_ERROR, "GuildCliOnDescribe (guild 0): guildId");
        return nullptr;
    }
    // Asked before IGuCliGuildTake, which fills the slot and would make each id look reused.
    const bool reused = guildId < context->guilds.byId.Count() && context->guilds.byId[guildId];
    Guild* guild = IGuCliGuildTake(context, guildId);
    // The id now stands for a different guild. The short description does not carry value40,
    // value112 or value172, so the former guild's values would otherwise remain. The allied flag
    // goes as well, and IGuAllianceMatch sets it again if the new key is in the alliance.
    if (clearOnNewKey && reused && !(guild->GetValue() == key)) {
        guild->flags = 0;
        guild->value40 = 0;
        guild->value112 = 0;
        guild->value172 = GUILD_VALUE172_UNKNOWN;
    }
    guild->SetValue(key);
    guild->guildId = guildId;
    return guild;
}

// Runs after the fields are set. The guild is indexed under its new key, then marked and matched
// with the alliance, and only then announced, so listeners see the finished record.
void IGuDescribeFinish(GuildCliContext* context, Guild* guild, uint32_t messageFlags,
                       uint32_t uiMsg) {
    IGuCliGuildIndex(context, guild);
    // The mark moves to the latest guild described with this bit; a description without it leaves
    // the mark where it is.
    if (messageFlags & 0x2)
        context->guilds.markedGuildId = guild->guildId;
    IGuAllianceMatch(context, guild);
    const GuildCliGuildMsg payload = {guild->guildId, guild};
    FrameBroadcast(uiMsg, &payload, nullptr);
}

uint32_t IGuOnDescribe(const void* msg, void*) {
    const GuMsgDescribe& m = IGuMsg<GuMsgDescribe>(msg);
    GuildCliContext* context = IGuCliGet();
    Guild* guild = IGuDescribeTake(context, m.guildId, m.key, true);
    if (!guild)
        return 1;
    guild->level = m.level;
    guild->faction = m.faction;
    guild->factionPoints = m.points;
    // The short description has no such value, so one from an earlier full description is dropped.
    guild->value124 = 0;
    guild->tabard = m.tabard;
    StrCopy(guild->name, m.name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, m.tag, GUILD_TAG_CHARS + 1);
    // Added to the flags already there, so a guild with an unchanged key keeps its allied and full
    // flags.
    guild->flags |= IGuFlags48(m.flags);
    IGuDescribeFinish(context, guild, m.flags, UI_MSG_GUILD_DESCRIBED);
    return 1;
}

uint32_t IGuOnDescribeFull(const void* msg, void*) {
    const GuMsgDescribeFull& m = IGuMsg<GuMsgDescribeFull>(msg);
    GuildCliContext* context = IGuCliGet();
    // No clearing is asked for, because the full description overwrites each of those fields
    // itself.
    Guild* guild = IGuDescribeTake(context, m.guildId, m.key, false);
    if (!guild)
        return 1;
    guild->level = m.level;
    guild->value172 = m.value172;
    guild->tabard = m.tabard;
    guild->faction = m.faction;
    guild->factionPoints = m.points;
    guild->value124 = m.value124;
    guild->value112 = m.value112;
    guild->value40 = m.value40;
    StrCopy(guild->name, m.name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, m.tag, GUILD_TAG_CHARS + 1);
    // Assigned, not added, so older flags end here, the allied one included. IGuDescribeFinish
    // restores that one from the alliance records.
    guild->flags = GUILD_FLAG_FULL | IGuFlags48(m.flags);
    IGuDescribeFinish(context, guild, m.flags, UI_MSG_GUILD_DESCRIBED_FULL);
    return 1;
}

uint32_t IGuOnFaction(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    Guild* guild = IGuMustFind("GuildCliOnFaction", w[0]);
    if (!guild)
        return 1;
    guild->faction = w[1];
    guild->factionPoints = w[2];
    // Other guilds are updated silently.
    if (w[0] == IGuCliGet()->ownGuildId)
        IGuCliBroadcastWords(UI_MSG_GUILD_FACTION, {w[1], w[2]});
    return 1;
}

uint32_t IGuOnInvite(const void* msg, void*) {
    const GuMsgInvite& m = IGuMsg<GuMsgInvite>(msg);
    // The type picks the counter, so 0 to 2 pass and anything higher is refused.
    if (m.type >= GUILD_INVITE_TYPES) {
        LogMsg(LOG_ERROR, "GuildCliOnInvite (type %u): type < GUILD_INVITE_TYPES", m.type);
        return 1;
    }
    // The texts are pointers into the message; IGuCliInviteAdd copies them into its own record.
    IGuCliInviteAdd(IGuCliGet(), {m.key, m.guildName, m.tag, m.name, m.value1, m.value2, m.type});
    return 1;
}

uint32_t IGuOnInviteRemove(const void* msg, void*) {
    const GuMsgKey& m = IGuMsg<GuMsgKey>(msg);
    IGuCliInviteRemoveKey(IGuCliGet(), m.key, m.type);
    return 1;
}

uint32_t IGuOnLevel(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    Guild* guild = IGuMustFind("GuildCliOnLevel", w[0]);
    if (!guild)
        return 1;
    guild->level = w[1];
    // Sent for any described guild, with its id, unlike the value and faction messages that speak
    // only of the own guild.
    IGuCliBroadcastWords(UI_MSG_GUILD_LEVEL, {w[0], w[1]});
    return 1;
}

uint32_t IGuOnMember(const void* msg, void*) {
    const GuMsgMember& m = IGuMsg<GuMsgMember>(msg);
    // Checked before IGuCliMemberAdd, which would already have removed a member of the same name.
    if (!IGuRankValid("GuildCliOnMember", m.rank))
        return 1;
    IGuCliMemberAdd(IGuCliGet(), {m.name, m.character, m.thirdName, m.note, m.value, m.timeValue,
                            m.value2, m.rank});
    return 1;
}

uint32_t IGuOnMemberRemove(const void* msg, void*) {
    IGuCliMemberRemove(IGuCliGet(), IGuMsg<GuMsgName>(msg).name);
    return 1;
}

uint32_t IGuOnUpdateCharacter(const void* msg, void*) {
    // The name in this message is the new character name. Which member it belongs to is learned
    // only from 0x129, so it waits in the pending update.
    GuildClient::MemberUpdate* update = IGuCliMemberUpdate(IGuCliGet());
    StrCopy(update->character, IGuMsg<GuMsgName>(msg).name, GUILD_PLAYER_NAME_CHARS);
    update->flags |= GuildClient::MEMBER_UPDATE_CHARACTER;
    return 1;
}

uint32_t IGuOnUpdateApply(const void* msg, void*) {
    // Here the name is the roster name; it gives the collected update its target.
    IGuCliMemberApply(IGuCliGet(), IGuMsg<GuMsgName>(msg).name);
    return 1;
}

uint32_t IGuOnUpdateNote(const void* msg, void*) {
    GuildClient::MemberUpdate* update = IGuCliMemberUpdate(IGuCliGet());
    StrCopy(update->note, IGuMsg<GuMsgNote>(msg).note, GUILD_NOTE_CHARS);
    update->flags |= GuildClient::MEMBER_UPDATE_NOTE;
    return 1;
}

uint32_t IGuOnUpdateValue(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    GuildClient::MemberUpdate* update = IGuCliMemberUpdate(IGuCliGet());
    update->value = w[0];
    // Both words stand behind the one value flag and are applied together.
    update->value2 = w[1];
    update->flags |= GuildClient::MEMBER_UPDATE_VALUE;
    return 1;
}

uint32_t IGuOnUpdateRank(const void* msg, void*) {
    const uint32_t rank = IGuW(msg)[0];
    // Checked before the pending update is fetched, so a refused rank neither creates nor changes
    // one.
    if (!IGuRankValid("GuildCliOnUpdateRank", rank))
        return 1;
    GuildClient::MemberUpdate* update = IGuCliMemberUpdate(IGuCliGet());
    update->rank = rank;
    update->flags |= GuildClient::MEMBER_UPDATE_RANK;
    return 1;
}

uint32_t IGuOnHall(const void* msg, void*) {
    const uint32_t mission = IGuW(msg)[0];
    // Stored as received, whatever the guild's level.
    IGuCliGet()->hall = mission;
    IGuCliBroadcastWords(UI_MSG_GUILD_HALL, {mission});
    return 1;
}

uint32_t IGuOnAnnouncement(const void* msg, void*) {
    const GuMsgAnnouncement& m = IGuMsg<GuMsgAnnouncement>(msg);
    // Both texts become literals of the chat line's coded text.
    for (const char16_t* text : {m.text, m.author}) {
        // One control word in either text refuses the whole message, and the former announcement
        // and author stay.
        if (const char16_t word = TextFindControlWord(text)) {
            LogMsg(LOG_ERROR, "GuildCliOnAnnouncement: text holds the control word %u",
                   uint32_t(word));
            return 1;
        }
    }
    GuildCliContext* context = IGuCliGet();
    StrCopy(context->announcement, m.text, GUILD_ANNOUNCEMENT_CHARS);
    StrCopy(context->author, m.author, GUILD_PLAYER_NAME_CHARS);
    // An empty announcement is stored and sent to the UI, but writes no chat line.
    if (context->announcement[0]) {
        // The order matters to the coded text: the author is the first literal, the announcement
        // the second.
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, context->author),
            TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, context->announcement),
            TEXT_PARAM_END};
        CommCliShowTextChecked("GuildCliOnAnnouncement", GU_CHAT_CHANNEL,
                               TextEncodeIdParams(GU_TEXT_ANNOUNCEMENT, params));
    }
    const GuildCliAnnouncementMsg payload = {GuildCliGetAnnouncement(),
                                             GuildCliGetAnnouncementAuthor()};
    FrameBroadcast(UI_MSG_GUILD_ANNOUNCEMENT, &payload, nullptr);
    return 1;
}

uint32_t IGuOnResult(const void* msg, void*) {
    const uint32_t* w = IGuW(msg);
    // The first word is the request number of the command being answered, the second its result
    // code. Nothing is stored.
    IGuCliBroadcastWords(UI_MSG_GUILD_RESULT, {w[0], w[1]});
    return 1;
}

uint32_t IGuOnHighValue(const void* msg, void*) {
    const uint32_t value = IGuW(msg)[0];
    GuildCliContext* context = IGuCliGet();
    // Grows only, except that 0 resets it: after 5, a 3 leaves 5, an 8 gives 8 and a 0 gives 0.
    context->highValue = value ? std::max(context->highValue, value) : 0;
    return 1;
}

uint32_t IGuOn133(const void*, void*) {
    FrameBroadcast(UI_MSG_GUILD_133, nullptr, nullptr);
    return 1;
}

#define GU_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
// The rows follow the message ids from 0x115 to 0x133 without a gap. Messages 0x11d, 0x124 and
// 0x12f share one handler template, each with its own member; the extra parentheses keep its comma
// from splitting the macro's arguments.
const MsgRecvDef s_guCliMsgRecv[] = {
    GU_ROW(s_guRecv115, IGuOnAlliance),
    GU_ROW(s_guRecv116, IGuOnAllianceRemove),
    GU_ROW(s_guRecv117, IGuOnJoin),
    GU_ROW(s_guRecv118, IGuOnLeave),
    GU_ROW(s_guRecv119, IGuOnLocation),
    GU_ROW(s_guRecv11a, IGuOnLocationsEnd),
    GU_ROW(s_guRecv11b, IGuOnAuthLink),
    GU_ROW(s_guRecv11c, IGuOnRank),
    GU_ROW(s_guRecv11d, (IGuOnGuildValue<&Guild::value124, UI_MSG_GUILD_VALUE124>)),
    GU_ROW(s_guRecv11e, IGuOnEvent),
    GU_ROW(s_guRecv11f, IGuOnDescribe),
    GU_ROW(s_guRecv120, IGuOnDescribeFull),
    GU_ROW(s_guRecv121, IGuOnFaction),
    GU_ROW(s_guRecv122, IGuOnInvite),
    GU_ROW(s_guRecv123, IGuOnInviteRemove),
    GU_ROW(s_guRecv124, (IGuOnGuildValue<&Guild::value40, UI_MSG_GUILD_VALUE40>)),
    GU_ROW(s_guRecv125, IGuOnLevel),
    GU_ROW(s_guRecv126, IGuOnMember),
    GU_ROW(s_guRecv127, IGuOnMemberRemove),
    GU_ROW(s_guRecv128, IGuOnUpdateCharacter),
    GU_ROW(s_guRecv129, IGuOnUpdateApply),
    GU_ROW(s_guRecv12a, IGuOnUpdateNote),
    GU_ROW(s_guRecv12b, IGuOnUpdateValue),
    GU_ROW(s_guRecv12c, IGuOnUpdateRank),
    GU_ROW(s_guRecv12d, IGuOnHall),
    GU_ROW(s_guRecv12e, IGuOnAnnouncement),
    GU_ROW(s_guRecv12f, (IGuOnGuildValue<&Guild::value112, UI_MSG_GUILD_VALUE112>)),
    GU_ROW(s_guRecv130, IGuOnLeaveAll),
    GU_ROW(s_guRecv131, IGuOnResult),
    GU_ROW(s_guRecv132, IGuOnHighValue),
    GU_ROW(s_guRecv133, IGuOn133),
};
#undef GU_ROW
// One row for each id from 0xb2 to 0xbe. A message added to or dropped from the table stops the
// build until this number is changed as well.
static_assert(std::size(s_guCliMsgSend) == 13);
// One row for each id from 0x115 to 0x133.
static_assert(std::size(s_guCliMsgRecv) == 31);

} // namespace

// Hands over pointers to both tables with their row counts; the tables are static, so they stay
// valid for the whole run.
void GuildMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_guCliMsgSend,
                       uint32_t(std::size(s_guCliMsgSend)), s_guCliMsgRecv,
                       uint32_t(std::size(s_guCliMsgRecv)));
}

// Gives the same table that is registered, with its row count; count must not be null.
const MsgRecvDef* GuildMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_guCliMsgRecv));
    return s_guCliMsgRecv;
}

const MsgSendDef* GuildMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_guCliMsgSend));
    return s_guCliMsgSend;
}

// The roster, the invitations and the guild history.
#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <new>

using GuildClient::Event;
using GuildClient::Invitation;
using GuildClient::KeyValue;
using GuildClient::Member;
using GuildClient::MemberUpdate;

namespace {

// The last freed id first, else the next id past the table (slot 0 stays empty).
template <class T> uint32_t IGuTakeId(TArray<T*>* byId, TArray<uint32_t>* freeIds) {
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

Member* IGuMemberFind(GuildCliContext* context, const char16_t* name) {
    Member probe{};
    std::memcpy(probe.name, name, sizeof(probe.name));
    probe.name[GUILD_PLAYER_NAME_CHARS - 1] = 0;
    probe.SetKey();
    return context->roster.byName.Find(probe);
}

void IGuRankCount(GuildCliContext* context, uint32_t rank, int delta) {
    if (rank < GUILD_RANKS)
        context->roster.rankCount[rank] += uint32_t(delta);
}

void IGuInviteRemoveAt(GuildCliContext* context, uint32_t inviteId, bool announce) {
    GuildCliContext::Invites& invites = context->invites;
    Invitation* invitation = invites.byId[inviteId];
    if (invitation->type < GUILD_INVITE_TYPES)
        --invites.typeCount[invitation->type];
    MemFree(invitation);
    invites.byId[inviteId] = nullptr;
    invites.freeIds.Add(inviteId);
    if (announce)
        IGuCliBroadcastWords(UI_MSG_GUILD_INVITE_REMOVED, {inviteId});
}

} // namespace

void IGuCliMemberAdd(GuildCliContext* context, const GuCliMemberFields& fields) {
    IGuCliMemberRemove(context, fields.name);
    GuildCliContext::Roster& roster = context->roster;
    auto* member = new (MemAlloc(sizeof(Member), MEM_FLAG_ZERO)) Member{};
    StrCopy(member->name, fields.name, GUILD_PLAYER_NAME_CHARS);
    StrCopy(member->character, fields.character[0] ? fields.character : fields.name,
            GUILD_PLAYER_NAME_CHARS);
    StrCopy(member->thirdName, fields.thirdName, GUILD_PLAYER_NAME_CHARS);
    StrCopy(member->note, fields.note, GUILD_NOTE_CHARS);
    member->value = fields.value;
    member->received = TimeGetMs();
    member->timeValue = fields.timeValue;
    member->rank = fields.rank;
    member->value2 = fields.value2;
    member->SetKey();
    member->memberId = IGuTakeId(&roster.byId, &roster.freeIds);
    roster.byId[member->memberId] = member;
    roster.byName.Add(member);
    ++roster.count;
    IGuRankCount(context, member->rank, 1);
    const GuildCliMemberAddedMsg payload = {member->name, member->GetHash()};
    FrameBroadcast(UI_MSG_GUILD_MEMBER_ADDED, &payload, nullptr);
}

void IGuCliMemberRemove(GuildCliContext* context, const char16_t* name) {
    Member* member = IGuMemberFind(context, name);
    if (!member)
        return;
    GuildCliContext::Roster& roster = context->roster;
    const uint32_t memberId = member->memberId;
    roster.freeIds.Add(memberId);
    roster.byId[memberId] = nullptr;
    --roster.count;
    IGuRankCount(context, member->rank, -1);
    roster.byName.Remove(member);
    member->~Member();
    MemFree(member);
    IGuCliBroadcastWords(UI_MSG_GUILD_MEMBER_REMOVED, {memberId});
}

MemberUpdate* IGuCliMemberUpdate(GuildCliContext* context) {
    if (!context->memberUpdate)
        context->memberUpdate =
            static_cast<MemberUpdate*>(MemAlloc(sizeof(MemberUpdate), MEM_FLAG_ZERO));
    return context->memberUpdate;
}

void IGuCliMemberApply(GuildCliContext* context, const char16_t* name) {
    MemberUpdate* update = context->memberUpdate;
    if (!update) {
        LogMsg(LOG_ERROR, "GuildCliOnMemberApply (name): context->memberUpdate");
        return;
    }
    // An update for a name the roster lacks waits for the next apply.
    Member* member = IGuMemberFind(context, name);
    if (!member)
        return;
    const GuildCliMemberChangedMsg payload = {member->name, member->received, member->value2};
    if (update->flags & GuildClient::MEMBER_UPDATE_CHARACTER)
        StrCopy(member->character, update->character, GUILD_PLAYER_NAME_CHARS);
    if (update->flags & GuildClient::MEMBER_UPDATE_NOTE)
        StrCopy(member->note, update->note, GUILD_NOTE_CHARS);
    if (update->flags & GuildClient::MEMBER_UPDATE_VALUE) {
        member->value = update->value;
        member->received = TimeGetMs();
        member->value2 = update->value2;
    }
    if (update->flags & GuildClient::MEMBER_UPDATE_RANK) {
        IGuRankCount(context, member->rank, -1);
        member->rank = update->rank;
        IGuRankCount(context, member->rank, 1);
    }
    FrameBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, &payload, nullptr);
    MemFree(update);
    context->memberUpdate = nullptr;
}

void IGuCliInviteAdd(GuildCliContext* context, const GuCliInviteFields& fields) {
    GuildCliContext::Invites& invites = context->invites;
    auto* invitation = static_cast<Invitation*>(MemAlloc(sizeof(Invitation), MEM_FLAG_ZERO));
    StrCopy(invitation->guildName, fields.guildName, GUILD_NAME_CHARS);
    StrCopy(invitation->tag, fields.tag, GUILD_TAG_CHARS + 1);
    StrCopy(invitation->inviter, fields.inviter, GUILD_PLAYER_NAME_CHARS);
    invitation->value2 = fields.value2;
    invitation->received = TimeGetMs();
    invitation->value1 = fields.value1;
    invitation->type = fields.type;
    invitation->key = fields.key;
    invitation->inviteId = IGuTakeId(&invites.byId, &invites.freeIds);
    invites.byId[invitation->inviteId] = invitation;
    if (invitation->type < GUILD_INVITE_TYPES)
        ++invites.typeCount[invitation->type];
    const GuildCliInviteMsg payload = {invitation};
    FrameBroadcast(UI_MSG_GUILD_INVITE_ADDED, &payload, nullptr);
}

void IGuCliInviteRemoveKey(GuildCliContext* context, const KeyValue& key, uint32_t type) {
    TArray<Invitation*>& byId = context->invites.byId;
    for (uint32_t id = 1; id < byId.Count(); ++id) {
        if (byId[id] && byId[id]->type == type && byId[id]->key == key) {
            IGuInviteRemoveAt(context, id, true);
            return;
        }
    }
}

void IGuCliInviteRemoveType(GuildCliContext* context, uint32_t type, bool announce) {
    TArray<Invitation*>& byId = context->invites.byId;
    for (uint32_t id = 1; id < byId.Count(); ++id)
        if (byId[id] && byId[id]->type == type)
            IGuInviteRemoveAt(context, id, announce);
}

void IGuCliEventAdd(GuildCliContext* context, uint32_t value, const char16_t* text) {
    auto* event = new (MemAlloc(sizeof(Event), MEM_FLAG_ZERO)) Event{};
    event->value = value;
    StrCopy(event->text, text, GUILD_EVENT_CHARS);
    event->position = context->events.byPosition.Add(event);
    context->events.list.LinkTail(event);
    const GuildCliEventMsg payload = {event};
    FrameBroadcast(UI_MSG_GUILD_EVENT, &payload, nullptr);
}

// ----- Queries

const Member* GuildCliMemberGet(uint32_t memberId) {
    const TArray<Member*>& byId = IGuCliGet()->roster.byId;
    return memberId < byId.Count() ? byId[memberId] : nullptr;
}

const Member* GuildCliEnumMembers(uint32_t* position) {
    const TArray<Member*>& byId = IGuCliGet()->roster.byId;
    for (uint32_t id = *position; id < byId.Count(); ++id) {
        if (byId[id]) {
            *position = id + 1;
            return byId[id];
        }
    }
    *position = byId.Count();
    return nullptr;
}

uint32_t GuildCliCountMembersFromRank3() {
    const uint32_t* counts = IGuCliGet()->roster.rankCount;
    return counts[3] + counts[4] + counts[5];
}

const Invitation* GuildCliInviteGet(uint32_t inviteId) {
    const TArray<Invitation*>& byId = IGuCliGet()->invites.byId;
    return inviteId < byId.Count() ? byId[inviteId] : nullptr;
}

uint32_t GuildCliInviteGetCount(uint32_t type) {
    return type < GUILD_INVITE_TYPES ? IGuCliGet()->invites.typeCount[type] : 0;
}

const uint8_t* GuildCliInviteGetKey(uint32_t inviteId) {
    const Invitation* invitation = GuildCliInviteGet(inviteId);
    return invitation ? invitation->key.bytes : nullptr;
}

const Invitation* GuildCliInviteEnum(uint32_t* position) {
    const TArray<Invitation*>& byId = IGuCliGet()->invites.byId;
    for (uint32_t id = *position; id < byId.Count(); ++id) {
        if (byId[id]) {
            *position = id + 1;
            return byId[id];
        }
    }
    *position = byId.Count();
    return nullptr;
}

const Event* GuildCliEventGet(uint32_t position) {
    const TArray<Event*>& byPosition = IGuCliGet()->events.byPosition;
    return position < byPosition.Count() ? byPosition[position] : nullptr;
}

// The roster of the own guild.
#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <new>

using GuildClient::Member;
using GuildClient::MemberUpdate;

namespace {

// The index is searched with a key object, so a temporary Member carries the name. The copy has a
// fixed size: name must point at a buffer of at least GUILD_PLAYER_NAME_CHARS characters, as the
// message records provide, and not at a shorter string. The last character is forced to 0.
Member* IGuMemberFind(GuildCliContext* context, const char16_t* name) {
    Member probe{};
    std::memcpy(probe.name, name, sizeof(probe.name));
    probe.name[GUILD_PLAYER_NAME_CHARS - 1] = 0;
    // The key is a pointer to the record's own name buffer, so a copied Member would still refer
    // to the buffer of the old one.
    probe.SetKey();
    return context->roster.byName.Find(probe);
}

// Ranks outside the table are skipped for both signs, which keeps adding and removing in balance.
// A delta of -1 wraps as an unsigned number, so a count of 5 becomes 4.
void IGuRankCount(GuildCliContext* context, uint32_t rank, int delta) {
    if (rank < GUILD_RANKS)
        context->roster.rankCount[rank] += uint32_t(delta);
}

} // namespace

void IGuCliMemberAdd(GuildCliContext* context, const GuCliMemberFields& fields) {
    // A known name is replaced: the UI hears of the removal and then of the addition, and the new
    // record takes over the id just freed.
    IGuCliMemberRemove(context, fields.name);
    GuildCliContext::Roster& roster = context->roster;
    auto* member = new (MemAlloc(sizeof(Member), MEM_FLAG_ZERO)) Member{};
    StrCopy(member->name, fields.name, GUILD_PLAYER_NAME_CHARS);
    // Without a character name the member's own name is shown in its place.
    StrCopy(member->character, fields.character[0] ? fields.character : fields.name,
            GUILD_PLAYER_NAME_CHARS);
    StrCopy(member->thirdName, fields.thirdName, GUILD_PLAYER_NAME_CHARS);
    StrCopy(member->note, fields.note, GUILD_NOTE_CHARS);
    member->value = fields.value;
    member->received = TimeGetMs();
    member->timeValue = fields.timeValue;
    member->rank = fields.rank;
    member->value2 = fields.value2;
    // The key must be set before the name index takes the member.
    member->SetKey();
    member->memberId = IGuCliTakeId(&roster.byId, &roster.freeIds);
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
    // Kept aside because the message goes out after the record is freed.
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

// The update messages fill one pending record piece by piece. Zeroed memory starts it with no
// flags set.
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
    // Holds the values from before the update, so it must be built before the fields change. The
    // name pointer stays good, as an update does not touch the name.
    const GuildCliMemberChangedMsg payload = {member->name, member->received, member->value2};
    if (update->flags & GuildClient::MEMBER_UPDATE_CHARACTER)
        StrCopy(member->character, update->character, GUILD_PLAYER_NAME_CHARS);
    if (update->flags & GuildClient::MEMBER_UPDATE_NOTE)
        StrCopy(member->note, update->note, GUILD_NOTE_CHARS);
    // The value, its time of arrival and value2 change together under one flag.
    if (update->flags & GuildClient::MEMBER_UPDATE_VALUE) {
        member->value = update->value;
        member->received = TimeGetMs();
        member->value2 = update->value2;
    }
    if (update->flags & GuildClient::MEMBER_UPDATE_RANK) {
        // The old rank is counted down before it is overwritten, then the new one is counted up.
        IGuRankCount(context, member->rank, -1);
        member->rank = update->rank;
        IGuRankCount(context, member->rank, 1);
    }
    FrameBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, &payload, nullptr);
    // The next update message starts afresh, with no flags left over.
    MemFree(update);
    context->memberUpdate = nullptr;
}

// ----- Queries

const Member* GuildCliMemberGet(uint32_t memberId) {
    const TArray<Member*>& byId = IGuCliGet()->roster.byId;
    return memberId < byId.Count() ? byId[memberId] : nullptr;
}

// Walks in id order from a position of 0 and skips freed slots; at the end the position is the
// table size.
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

// Ranks run from 0 to 5, so this counts the upper three, leader included.
uint32_t GuildCliCountMembersFromRank3() {
    const uint32_t* counts = IGuCliGet()->roster.rankCount;
    return counts[3] + counts[4] + counts[5];
}

/*
 * Creates, finds and empties the guild client's state. IGuCliGet takes the context from the
 * thread's property slot and falls back to a single process-wide one. The clear functions take
 * records out of their lists and key indexes before freeing them, then reset the tables and
 * counters that go with them, and send no UI messages. IGuCliFullClear runs them in turn, and the
 * destroy procedure builds on it.
 */
#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

using GuildClient::AllianceRecord;
using GuildClient::Event;
using GuildClient::Guild;
using GuildClient::Invitation;
using GuildClient::Member;

namespace {

GuildCliContext* s_guCliShared = nullptr;

} // namespace

void* GuildCliContextCreate() {
    return new (MemAlloc(sizeof(GuildCliContext), MEM_FLAG_ZERO)) GuildCliContext{};
}

void GuildCliContextDestroy(void* value) {
    auto* context = static_cast<GuildCliContext*>(value);
    if (!context)
        return;
    IGuCliFullClear(context);
    IGuCliGuildsClear(context);
    // The full clear leaves the locations alone, so their table is emptied here.
    context->locations.entries.Clear();
    context->~GuildCliContext();
    MemFree(context);
}

GuildCliContext* IGuCliGet() {
    if (auto* context = static_cast<GuildCliContext*>(PropGet(PROP_SLOT_GUILD_CLI)))
        return context;
    // Created on first use and kept for later calls.
    if (!s_guCliShared)
        s_guCliShared = static_cast<GuildCliContext*>(GuildCliContextCreate());
    return s_guCliShared;
}

Guild* IGuCliGuild(GuildCliContext* context, uint32_t guild) {
    // With own guild 5, a call for 0 reads slot 5. Without an own guild it gives null, as an empty
    // slot or an id past the table does.
    if (!guild)
        guild = context->ownGuildId;
    if (!guild || guild >= context->guilds.byId.Count())
        return nullptr;
    return context->guilds.byId[guild];
}

void IGuCliAllianceClear(GuildCliContext* context) {
    while (AllianceRecord* record = context->alliances.Head()) {
        context->allianceIndex.Remove(record);
        context->alliances.Unlink(record);
        record->~AllianceRecord();
        MemFree(record);
    }
    // The own guild's record is held outside the list, so the loop above does not reach it.
    if (AllianceRecord* own = context->ownAlliance) {
        context->allianceIndex.Remove(own);
        own->~AllianceRecord();
        MemFree(own);
        context->ownAlliance = nullptr;
    }
}

void IGuCliGuildsClear(GuildCliContext* context) {
    GuildCliContext::Guilds& guilds = context->guilds;
    for (Guild*& guild : guilds.byId) {
        if (guild) {
            // Taken out of the index while the record and its key still exist.
            guilds.byKey.Remove(guild);
            guild->~Guild();
            guilds.pool.Free(guild);
        }
        guild = nullptr;
    }
    guilds.byId.Clear();
    guilds.byKey.UnlinkAll();
    guilds.pool.Clear();
}

void IGuCliEventsClear(GuildCliContext* context) {
    for (Event* event : context->events.byPosition) {
        context->events.list.Unlink(event);
        event->~Event();
        MemFree(event);
    }
    context->events.byPosition.Clear();
}

void IGuCliRosterClear(GuildCliContext* context) {
    GuildCliContext::Roster& roster = context->roster;
    for (Member* member : roster.byId) {
        // Removed members leave null slots behind.
        if (!member)
            continue;
        roster.byName.Remove(member);
        member->~Member();
        MemFree(member);
    }
    // With both id tables empty, IGuCliTakeId starts again at 1.
    roster.byId.Clear();
    roster.freeIds.Clear();
    roster.count = 0;
    for (uint32_t& count : roster.rankCount)
        count = 0;
}

void IGuCliInvitesClear(GuildCliContext* context) {
    GuildCliContext::Invites& invites = context->invites;
    // Invitations are plain data made without a constructor, so none is destroyed here. Slots of
    // removed invitations are null.
    for (Invitation* invitation : invites.byId)
        MemFree(invitation);
    invites.byId.Clear();
    invites.freeIds.Clear();
    for (uint32_t& count : invites.typeCount)
        count = 0;
}

void IGuCliFullClear(GuildCliContext* context) {
    context->ownCharName[0] = 0;
    context->authLink = 0;
    context->ownGuildId = 0;
    context->highValue = 0;
    context->ownRank = 0;
    context->hall = GUILD_HALL_NONE;
    context->announcement[0] = 0;
    context->author[0] = 0;
    context->ownGuildKey = {};
    IGuCliAllianceClear(context);
    IGuCliEventsClear(context);
    IGuCliGuildsClear(context);
    IGuCliInvitesClear(context);
    IGuCliRosterClear(context);
    // A half-collected update must not reach a member of the next roster.
    MemFree(context->memberUpdate);
    context->memberUpdate = nullptr;
}

// The own alliance: its leading guild, records and faction points.
#include "Kv/Guild/Cli/GuCliApi.h"

#include "Kv/Guild/Cli/GuCliContext.h"

using GuildClient::AllianceRecord;
using GuildClient::Guild;

// Answers questions about the own alliance from the context's alliance list and its separate own
// record, and changes neither. The leading guild is looked for at the head of the list only; the
// own record stands in where the head does not lead or a search finds nothing. Points are summed
// over the list from the faction of its first guild.
uint32_t GuildCliGetAllianceLeader() {
    GuildCliContext* context = IGuCliGet();
    const AllianceRecord* first = context->alliances.Head();
    if (first && first->relation == GUILD_RELATION_LEADING)
        return first->guildId;
    return context->ownAlliance ? context->ownAlliance->guildId : 0;
}

bool GuildCliIsAllianceLeader() {
    GuildCliContext* context = IGuCliGet();
    // The own id must not be 0 here, because the leader query gives 0 for no leader and the two
    // would then compare equal.
    return context->ownGuildId && context->ownRank == GUILD_RANK_LEADER &&
           GuildCliGetAllianceLeader() == context->ownGuildId;
}

namespace {

const AllianceRecord* IGuAllianceFind(uint32_t guild) {
    GuildCliContext* context = IGuCliGet();
    // Guild 0 means the own record and skips the list, where records hold id 0 after GuildCliReset
    // and the first would match.
    if (guild) {
        for (const AllianceRecord* rec = context->alliances.Head(); rec;
             rec = context->alliances.Next(rec))
            if (rec->guildId == guild)
                return rec;
    }
    const AllianceRecord* own = context->ownAlliance;
    return own && (!guild || own->guildId == guild) ? own : nullptr;
}

} // namespace

const uint8_t* GuildCliAllianceGetKey(uint32_t guild) {
    const AllianceRecord* rec = IGuAllianceFind(guild);
    return rec ? rec->GetValue().bytes : nullptr;
}

uint32_t GuildCliAllianceGetRelation(uint32_t guild) {
    const AllianceRecord* rec = IGuAllianceFind(guild);
    return rec ? rec->relation : 0;
}

const AllianceRecord* GuildCliAllianceEnum(const AllianceRecord* record) {
    GuildCliContext* context = IGuCliGet();
    // Null starts the walk. With an empty list the own record is the whole walk, and the next test
    // ends it.
    if (!record)
        return context->alliances.IsEmpty() ? context->ownAlliance : context->alliances.Head();
    if (record == context->ownAlliance)
        return nullptr;
    return context->alliances.Next(record);
}

void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points) {
    GuildCliContext* context = IGuCliGet();
    *faction = GUILD_FACTION_UNKNOWN;
    *points = 0;
    const AllianceRecord* first = context->alliances.Head();
    if (!first) {
        if (context->ownAlliance) {
            if (const Guild* guild = IGuCliGuild(context, context->ownAlliance->guildId)) {
                if (context->ownAlliance->guildId) {
                    *faction = guild->faction;
                    *points = guild->factionPoints;
                }
            }
        }
        return;
    }
    const Guild* lead = first->guildId ? IGuCliGuild(context, first->guildId) : nullptr;
    if (!lead)
        return;
    *faction = lead->faction;
    for (const AllianceRecord* rec = first; rec; rec = context->alliances.Next(rec)) {
        const Guild* guild = rec->guildId ? IGuCliGuild(context, rec->guildId) : nullptr;
        // The first guild passes through the same test. With relations above 1, 100 points of the
        // lead, 50 of a guild of its faction and 30 of another faction give 150.
        if (guild && rec->relation > 1 && guild->faction == *faction)
            *points += guild->factionPoints;
    }
}

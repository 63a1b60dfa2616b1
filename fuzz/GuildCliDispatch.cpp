// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the guild client's handlers, the
// client's state carried from one message to the next (guild descriptions, the alliance,
// locations, roster and pending member update, invitations, history). The first byte sets
// how the rest is cut into receives. Server data never stops the program: after each input
// the tables keep to their limits and their counts agree with their entries.
#include "GameMsgFuzz.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"

#include "Base/Rtl/Time.h"

namespace {

constexpr FuzzGameModule s_fuzzGuModule = {PROP_SLOT_GUILD_CLI, GuildCliContextCreate,
                                           GuildCliContextDestroy, 0x66, GuildMsgGetRecvDefs};

void FuzzGuSend(const void*, uint32_t) {}

bool FuzzGuSetUp() {
    FuzzGameModuleSetUp(s_fuzzGuModule);
    TimeUseContextClock();
    const uint64_t fileTime = TimeSecondsToFileTime(1000);
    TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
    GuildCliTestSetSend(FuzzGuSend);
    return true;
}

// Commands over whatever the stream built.
void FuzzGuCommands() {
    GuildCliInviteAccept(1, 1);
    GuildCliSetAnnouncement(u"a", 1);
    GuildCliAllianceLeave(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzGuReady = FuzzGuSetUp();
    if (!s_fuzzGuReady || !FuzzGameModuleRun(s_fuzzGuModule, data, size, FuzzGuCommands))
        return 0;

    GuildCliContext* gu = IGuCliGet();
    FuzzCheck(gu->ownRank < GUILD_RANKS);
    FuzzCheck(gu->guilds.byId.Count() <= 0x10000);
    for (uint32_t id = 0; id < gu->guilds.byId.Count(); ++id) {
        const GuildClient::Guild* guild = gu->guilds.byId[id];
        FuzzCheck(!guild || guild->guildId == id);
        FuzzCheck(!guild || StrLen(guild->tag) <= GUILD_TAG_CHARS);
    }
    // Roster: counts agree with the entries, every member found by its name.
    uint32_t members = 0, ranks[GUILD_RANKS] = {};
    uint32_t position = 0;
    while (const GuildClient::Member* member = GuildCliEnumMembers(&position)) {
        ++members;
        FuzzCheck(member->rank < GUILD_RANKS);
        ++ranks[member->rank];
        FuzzCheck(GuildCliMemberGet(member->memberId) == member);
    }
    FuzzCheck(members == gu->roster.count);
    for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank)
        FuzzCheck(ranks[rank] == gu->roster.rankCount[rank]);
    FuzzCheck(GuildCliMemberGet(0) == nullptr && GuildCliInviteGet(0) == nullptr);
    uint32_t types[GUILD_INVITE_TYPES] = {};
    position = 0;
    while (const GuildClient::Invitation* invitation = GuildCliInviteEnum(&position)) {
        FuzzCheck(invitation->type < GUILD_INVITE_TYPES);
        ++types[invitation->type];
    }
    for (uint32_t type = 0; type < GUILD_INVITE_TYPES; ++type)
        FuzzCheck(types[type] == GuildCliInviteGetCount(type));
    for (uint32_t i = 0; const GuildClient::Event* event = GuildCliEventGet(i); ++i)
        FuzzCheck(event->position == i);
    const GuildCliContext::Locations& locations = gu->locations;
    FuzzCheck(locations.sideCount[0] + locations.sideCount[1] == locations.entries.Count());
    if (locations.complete)
        for (const GuildClient::LocationEntry& entry : locations.entries)
            FuzzCheck(GuildCliLocationFind(entry.locationId) != nullptr);
    for (const GuildClient::AllianceRecord* rec = GuildCliAllianceEnum(nullptr); rec;
         rec = GuildCliAllianceEnum(rec))
        FuzzCheck(!rec->guildId || rec->guildId < gu->guilds.byId.Count());
    return 0;
}

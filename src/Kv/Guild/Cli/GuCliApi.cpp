#include "Kv/Guild/Cli/GuCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

struct GuCliGuild {
    uint32_t id;
    char16_t tag[GUILD_TAG_CHARS + 1];
    uint32_t level;
    GuildCliTabard tabard;
    uint32_t flags;
    uint32_t value;
};

struct GuCliStandIn {
    uint32_t ownGuild = 0;
    TArray<GuCliGuild> guilds{8};
};

GuCliStandIn& IGuCliState() {
    static GuCliStandIn state;
    return state;
}

// Id 0 names the own guild.
const GuCliGuild* IGuCliFind(uint32_t guild) {
    GuCliStandIn& state = IGuCliState();
    const uint32_t id = guild ? guild : state.ownGuild;
    if (!id)
        return nullptr;
    for (const GuCliGuild& rec : state.guilds)
        if (rec.id == id)
            return &rec;
    return nullptr;
}

} // namespace

uint32_t GuildCliGetOwnGuildId() {
    return IGuCliState().ownGuild;
}

const char16_t* GuildCliGuildGetTag(uint32_t guild) {
    const GuCliGuild* rec = IGuCliFind(guild);
    return rec ? rec->tag : nullptr;
}

const GuildCliTabard* GuildCliGuildGetTabard(uint32_t guild) {
    const GuCliGuild* rec = IGuCliFind(guild);
    return rec && rec->level >= GUILD_TABARD_LEVEL ? &rec->tabard : nullptr;
}

bool GuildCliGuildIsFlagged(uint32_t guild) {
    const GuCliGuild* rec = guild ? IGuCliFind(guild) : nullptr;
    return rec && (rec->flags & 1);
}

uint32_t GuildCliGuildGetValue(uint32_t guild) {
    const GuCliGuild* rec = guild ? IGuCliFind(guild) : nullptr;
    return rec ? rec->value : 0;
}

void GuildCliTestReset() {
    IGuCliState().ownGuild = 0;
    IGuCliState().guilds.Clear();
}

void GuildCliTestSetOwnGuild(uint32_t guild) {
    IGuCliState().ownGuild = guild;
}

void GuildCliTestDescribe(uint32_t guild, const char16_t* tag, uint32_t level,
                          const GuildCliTabard& tabard, uint32_t flags, uint32_t value) {
    ASSERT_MSG(guild, "guild");
    GuCliGuild rec{};
    rec.id = guild;
    StrCopy(rec.tag, tag ? tag : u"", GUILD_TAG_CHARS + 1);
    rec.level = level;
    rec.tabard = tabard;
    rec.flags = flags;
    rec.value = value;
    for (GuCliGuild& old : IGuCliState().guilds) {
        if (old.id == guild) {
            old = rec;
            return;
        }
    }
    IGuCliState().guilds.Add(rec);
}

void GuildCliOnConnect() {}

void GuildCliOnReconnect() {}

void GuildCliReset() {}

uint32_t GuildCliGetHighValue() {
    return 0;
}

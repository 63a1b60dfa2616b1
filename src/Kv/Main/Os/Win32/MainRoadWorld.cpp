/*
 * Takes a snapshot of the client's state and writes it to the log as a single line.
 * MainRoadLogWorld probes low agent and player ids, reads the hotkeys of the controlled agent,
 * walks the chat log and then formats everything at once. It reads through the client APIs and
 * keeps no state between calls.
 */
#include "Kv/Main/Os/Win32/MainRoadWorld.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include <string>

namespace {

// The road's world is small: its agents and players have low ids.
constexpr uint32_t MAIN_ROAD_WORLD_AGENTS = 256;
constexpr uint32_t MAIN_ROAD_WORLD_PLAYERS = 64;

// The printable characters of a text; a coded text's own words drop out, its literals stay.
std::string MainRoadWorldNarrow(const char16_t* text) {
    // A null text gives an empty string, and characters outside 0x20 to 0x7E are skipped, not
    // replaced.
    std::string out;
    for (const char16_t* c = text; c && *c; ++c)
        if (*c >= 0x20 && *c < 0x7F)
            out += char(*c);
    return out;
}

} // namespace

void MainRoadLogWorld() {
    uint32_t characters = 0, items = 0;
    // Probing starts at id 1 and stops at 255, so an agent with a higher id is not counted.
    for (AgentId agent = 1; agent < MAIN_ROAD_WORLD_AGENTS; ++agent) {
        uint32_t def = 0;
        void* data = nullptr;
        if (!AgentGetDef(agent, &def, &data))
            continue;
        characters += def == KV_AGENTDEF_CHAR;
        items += def == KV_AGENTDEF_ITEM;
    }
    std::string players;
    for (uint32_t player = 1; player < MAIN_ROAD_WORLD_PLAYERS; ++player) {
        const char16_t* name = CharCliPlayerGetName(player);
        // A player is listed only with both a name and an agent.
        if (!name || !*name || !CharCliPlayerGetAgent(player))
            continue;
        if (!players.empty())
            players += ", ";
        players += MainRoadWorldNarrow(name);
    }
    std::string bar;
    const AgentId own = CharCliAgentGetControlled();
    for (uint32_t key = 0; key < CHAR_SKILL_HOTKEYS; ++key) {
        uint32_t skill = 0, copy = 0;
        // Without a controlled agent the skill stays 0, so the bar still prints one 0 per hotkey.
        if (own)
            SkillHotKeyGetSkill(own, key, &skill, &copy);
        if (key)
            bar += ' ';
        bar += std::to_string(skill);
    }
    uint32_t lines = 0;
    std::string chat;
    if (ChatLogExists()) {
        uint32_t index = 0, channel = 0;
        uint64_t time = 0;
        while (const char16_t* line = ChatLogEnum(&index, &channel, &time)) {
            // The old count is tested, so the first line gets no separator while still being
            // counted.
            if (lines++)
                chat += "; ";
            chat += '"' + MainRoadWorldNarrow(line) + '"';
        }
    }
    const uint32_t party = PartyCliGetOwnPartyId();
    LogMsg(LOG_PERF,
           "Road: the world: %u characters (players %s), %u items on the ground, skill bar %s, "
           "party of %u, %u chat lines: %s",
           characters, players.empty() ? "none" : players.c_str(), items, bar.c_str(),
           party ? PartyCliGetPlayerCount(party) : 0, lines, chat.c_str());
}

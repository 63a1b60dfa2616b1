// The help guide's context: the missions the player recently entered and the skills
// the player recently used, newest first, which the guide lists as links to the web
// help. The game view adds a mission on each map entry; skill use adds the skill.
// Both survive the guide's window and live until the account changes.
//
// Also the guide's window: a search box for the web help and a scrolling page of links
// to its pages, grouped by topic, each group hidden while none of its pages is there.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t HELP_GUIDE_MISSIONS_MAX = 5;
constexpr uint32_t HELP_GUIDE_SKILLS_MAX = 18;
// Recent skills listed at most (those on the skill bar are left out first).
constexpr uint32_t HELP_GUIDE_SKILLS_SHOWN = 10;
constexpr uint32_t HELP_ENTRY_GROUP_TYPES = 6;
constexpr uint32_t HELP_GUIDE_BAR_SKILLS = 8;

// Broadcast when a recent list changed (no payload).
constexpr uint32_t UI_MSG_HELP_GUIDE_MISSIONS = 0x10000194;
constexpr uint32_t UI_MSG_HELP_GUIDE_SKILLS = 0x10000195;

struct HelpGuideMission {
    TLink<HelpGuideMission> link;
    uint32_t missionId;
    uint32_t missionMap;
};
struct HelpGuideSkill {
    TLink<HelpGuideSkill> link;
    uint32_t skillId;
};

void HelpGuideContextCreate();
void HelpGuideContextReset();
void HelpGuideContextDestroy();

// Puts the value at the head of its list (moving it there when listed, dropping the
// oldest when full) and broadcasts the list's message; nothing when it is the head
// already. Ids past the tables (the server's) are logged and dropped.
void HelpGuideAddMission(uint32_t missionId, uint32_t missionMap);
void HelpGuideAddSkill(uint32_t skillId);

const TList<HelpGuideMission>& HelpGuideGetMissions();
const TList<HelpGuideSkill>& HelpGuideGetSkills();
// The recent skills not on the skill bar (its eight skills), newest first, at most
// HELP_GUIDE_SKILLS_SHOWN; returns the count.
uint32_t HelpGuideListRecentSkills(const uint32_t barSkills[HELP_GUIDE_BAR_SKILLS],
                                   uint32_t skills[HELP_GUIDE_SKILLS_SHOWN]);

// Text id of the kind of a mission entry: by the mission record's type and the map (0 an
// outpost, 1 explorable); 3 with a logged error where the kind has no text on that map,
// the map is neither or the mission is unknown.
uint32_t HelpGuideGetMissionKindText(uint32_t missionId, uint32_t missionMap);
uint32_t HelpGuideGetMissionKindTextByType(uint32_t type, uint32_t missionMap, uint32_t missionId);
// The help entry of a mission: its name and its kind.
const char16_t* HelpGuideBuildMissionEntry(uint32_t missionId, uint32_t missionMap);

// The web help's search for the text, or its start page for an empty text.
void HelpGuideSearch(const char16_t* searchText);

// ---- The window ----

// The dialog's children.
namespace GmHelpGuideChild {
constexpr int32_t SEARCH = 0;      // the search button
constexpr int32_t SEARCH_TEXT = 1; // the edit box
constexpr int32_t SEPARATOR = 2;
constexpr int32_t VIEW = 3; // its page runs GmHelpGuidePageProc
} // namespace GmHelpGuideChild
// The page's children: the groups' lists (item code = group type) and their headings.
namespace GmHelpGuidePageChild {
constexpr int32_t GENERAL_LIST = 0;
constexpr int32_t TOPIC_LIST = 1;
constexpr int32_t GENERAL_HEADING = 2;
constexpr int32_t TOPIC_HEADING = 3;
} // namespace GmHelpGuidePageChild
// A group's children.
namespace HelpEntryGroupChild {
constexpr int32_t HEADER = 0;
constexpr int32_t ENTRIES = 1; // a frame list of web links
} // namespace HelpEntryGroupChild

enum : uint32_t {
    HELP_ENTRY_GROUP_QUESTS = 0,
    HELP_ENTRY_GROUP_GUILDS = 1,
    HELP_ENTRY_GROUP_MISSIONS = 2,
    HELP_ENTRY_GROUP_SKILLS = 3,
    HELP_ENTRY_GROUP_PROFESSIONS = 4,
    HELP_ENTRY_GROUP_GENERAL = 5,
};
// A group's frame style: it has a header that opens and closes it.
constexpr uint32_t HELP_ENTRY_GROUP_STYLE_HEADER = 0x1000;
// Result: uint32_t, whether any of the group's pages is there.
constexpr uint32_t HELP_ENTRY_GROUP_MSG_PAGES_AVAILABLE = FRAME_MSG_EX;
// To the parent: the group's pages became available (1) or none is left (0), as a word.
constexpr uint32_t HELP_ENTRY_GROUP_NOTIFY_AVAILABLE = FRAME_NOTIFY_EX;
constexpr float HELP_GUIDE_GROUP_INDENT = 18;
constexpr float HELP_GUIDE_PAGE_GAP = 12;
constexpr float HELP_GUIDE_SEARCH_MIN_WIDTH = 100;

// The floating dialog "HelpGuide" (the game view pushes the dialog frame on it).
int GmHelpGuideFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmHelpGuidePageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: the group type as a word.
int CHelpEntryGroupFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the groups read of the character and guild clients; the product's reads them, a
// test installs its own (null restores).
struct HelpGuideCalls {
    AgentId (*controlled)();
    uint32_t (*barSkill)(AgentId agent, uint32_t slot);    // 0: an empty slot
    uint32_t (*profession)(AgentId agent, bool secondary); // 0: none
    // The next id after the iterator (from 0), HELP_GUIDE_ENUM_END at the end.
    uint32_t (*questEnum)(uint32_t* iterator);
    const char16_t* (*questName)(uint32_t quest); // coded
    uint32_t (*objectiveEnum)(uint32_t* iterator);
    // The names of the alliance's guilds, then of the guilds that invited the player.
    void (*guildNames)(TArray<const char16_t*>* names);
};
constexpr uint32_t HELP_GUIDE_ENUM_END = 0xFFFFFFFF;
void HelpGuideTestSetCalls(const HelpGuideCalls* calls);

// The help guide's context: the missions the player recently entered and the skills
// the player recently used, newest first, which the guide lists as links to the web
// help. The game view adds a mission on each map entry; skill use adds the skill.
// Both survive the guide's window and live until the account changes.
//
// Also what the guide builds without a window: a mission's help entry and the web search.
#pragma once

#include "Base/Rtl/List.h"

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

// Mission records, the missions of each world and the per-chapter data.
#pragma once

#include <cstdint>

// Valid ids run from 0 to 876.
constexpr uint32_t CONST_MISSIONS = 877; // also "no mission"
constexpr uint32_t CONST_MISSION_WORDS = 31;
constexpr uint32_t CONST_MISSION_WORLDS = 6;
constexpr uint32_t MISSION_CHAPTER_COUNT = 5;
constexpr uint32_t CONST_MISSION_CHAPTERS = MISSION_CHAPTER_COUNT + 1;

// Indexes into ConstMissionData::word; the gaps, such as 6 and 8 to 14, are words without a name
// here.
enum : uint32_t {
    MISSION_WORD_CHAPTER = 0,
    MISSION_WORD_WORLD = 1,
    MISSION_WORD_REGION = 2,
    MISSION_WORD_TYPE = 3,
    MISSION_WORD_FLAGS = 4,
    MISSION_WORD_MAP_FILE = 5,
    MISSION_WORD_PARTY_MAX = 7,
    MISSION_WORD_LINKED = 15,
    MISSION_WORD_COMPASS_IMAGE = 26,
    MISSION_WORD_NAME = 29,
    MISSION_WORD_TEXT2 = 30,
};
constexpr uint32_t MISSION_FLAG_TEAM_COLORS = 0x40000;

struct ConstMissionData {
    uint32_t word[CONST_MISSION_WORDS];
};

struct ConstMissionList {
    uint32_t count;
    const uint32_t* ids;
};

// Holds CONST_MISSIONS in missions where there is no mission; just the first worldCount entries of
// worlds count.
struct ConstMissionChapterData {
    uint32_t missions[3];
    uint32_t worldCount;
    uint32_t worlds[3];
};

// Assert "index < arrsize(s_missionClientData)", "index < arrsize(s_worldMissions)" and
// "index < arrsize(s_missionChapterData)".
const ConstMissionData* ConstMissionGetClientData(uint32_t mission);
// The count pointer must not be null; it receives the length of the returned array, which stays
// owned by the table.
const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count);
const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter);

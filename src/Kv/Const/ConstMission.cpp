/*
 * Gives bounds-checked access to the constant mission records, the mission list of a world and the
 * chapter table; the returned pointers refer to constant tables, so callers own nothing.
 */
#include "Kv/Const/ConstMission.h"

#include "Kv/Const/ConstDataWorld.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t CONST_MISSION_NONE = CONST_MISSIONS;

// Unused world slots are 0, which is also a valid world, so worldCount has to be read first: row 2
// has one world, 2.
const ConstMissionChapterData s_missionChapterData[CONST_MISSION_CHAPTERS] = {
    {{248, 315, 280}, 2, {3, 0}},
    {{55, 316, 148}, 2, {0, 1}},
    {{194, 317, 416}, 1, {2}},
    {{449, 498, 514}, 2, {4, 5}},
    {{CONST_MISSION_NONE, CONST_MISSION_NONE, CONST_MISSION_NONE}, 3, {0, 2, 4}},
    {{CONST_MISSION_NONE, CONST_MISSION_NONE, CONST_MISSION_NONE}, 3, {0, 2, 4}},
};

} // namespace

const ConstMissionData* ConstMissionGetClientData(uint32_t mission) {
    ASSERT_MSG(mission < CONST_MISSIONS, "index < arrsize(s_missionClientData)");
    return &g_constMissions[mission];
}

const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count) {
    ASSERT_MSG(world < CONST_MISSION_WORLDS, "index < arrsize(s_worldMissions)");
    *count = g_constWorldMissions[world].count;
    return g_constWorldMissions[world].ids;
}

const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter) {
    ASSERT_MSG(chapter < CONST_MISSION_CHAPTERS, "index < arrsize(s_missionChapterData)");
    return &s_missionChapterData[chapter];
}

/*
 * Holds one shared record of the map kind, the mission's constant data and the camera, which the
 * getters read without asking the mission client again. AvMapInitialize fills the map part and
 * AvMapSetCamera the camera part, so distances are measured from the eye last set.
 */
#include "Kv/AgentView/AvMap.h"

#include "Engine/Map/Map.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"

namespace {

struct AvMapState {
    uint32_t kind = MISSION_MAP_OUTPOST;
    const ConstMissionData* mission = nullptr;
    Coord3f eye = {};
    Coord2f facing = {};
};

AvMapState s_avMap;

} // namespace

void AvMapInitialize() {
    s_avMap.kind = MissionCliGetMap();
    // The mission client's "none" has no record.
    const uint32_t mission = MissionCliGetMission();
    s_avMap.mission = mission < CONST_MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// The camera values stay as they were.
void AvMapShutdown() {
    s_avMap.kind = AV_MAP_KIND_NONE;
    s_avMap.mission = nullptr;
}

uint32_t AvMapGetKind() {
    return s_avMap.kind;
}

uint32_t AvMapGetMissionFlags() {
    return s_avMap.mission ? s_avMap.mission->word[MISSION_WORD_FLAGS] : 0;
}

uint32_t AvMapGetMissionRegion() {
    return s_avMap.mission ? s_avMap.mission->word[MISSION_WORD_REGION] : 0;
}

void AvMapSetCamera(const Coord3f& eye, const Coord3f& lookAt) {
    s_avMap.eye = eye;
    // Height is dropped before normalizing: an eye at 0, 0 looking at 3, 4 faces 0.6, 0.8.
    Coord2f facing = {lookAt.x - eye.x, lookAt.y - eye.y};
    MathNormalize(&facing);
    s_avMap.facing = facing;
}

const Coord3f& AvGetCameraEye() {
    return s_avMap.eye;
}

const Coord2f& AvGetCameraFacing() {
    return s_avMap.facing;
}

float AvGetCameraDistance(const Coord3f& point) {
    const float dx = point.x - s_avMap.eye.x, dy = point.y - s_avMap.eye.y,
                dz = point.z - s_avMap.eye.z;
    float d = dx * dx + dy * dy + dz * dz;
    // Keeps zero away from the root; offsets 3, 4, 12 give 169 and then about 13.
    if (d <= 0)
        return 0;
    MathFastSqrt(d);
    return d;
}

Coord3f* AvGetGroundPoint(Coord3f* out, const Coord2f& position, uint32_t plane) {
    const MapPoint point = {position.x, position.y, plane};
    // Stays the result when the query writes no altitude.
    float z = 0;
    MapQueryAltitude(point, 1.0f, &z, nullptr);
    *out = {position.x, position.y, z};
    return out;
}

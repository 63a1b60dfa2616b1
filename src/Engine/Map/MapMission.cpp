/*
 * Reads the start points and the loading camera from a packed payload and answers queries on them.
 * Creation sets the defaults, and the import then replaces the camera but appends to the start
 * lists, so the zero starts stay at index 0. The first two lists share one record layout, while
 * the third holds bare points.
 */
#include "Engine/Map/MapMission.h"

#include "Base/Rtl/Err.h"

#include <cstring>

namespace {

// Two 4-byte coordinates, a 1-byte angle and a 4-byte value, packed without padding.
constexpr uint32_t MAP_MISSION_RECORD_BYTES = 13;
constexpr uint32_t MAP_MISSION_POINT_BYTES = 8;

uint32_t IMapMissionLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float IMapMissionLoadFloat(const uint8_t* p) {
    uint32_t bits = IMapMissionLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

void MapMissionCreate(MapMission* mission) {
    ASSERT_MSG(mission, "mission");
    for (TArray<MapMissionStart>& list : mission->starts)
        list.Add({0, 0, 0, 0});
    mission->loadCameraPos = {0, 0, -7000};
    mission->loadCameraTarget = {0, 1, 0};
}

// A foreign signature or version is refused before anything is changed. After the header the
// result is true, even if lists are missing.
bool MapMissionImport(MapMission* mission, uint32_t bytes, const void* data) {
    ASSERT_MSG(mission, "mission");
    if (bytes < MAP_MISSION_HEADER_BYTES || !data)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    if (IMapMissionLoad32(p) != MAP_MISSION_SIGNATURE || p[4] != MAP_MISSION_VERSION)
        return false;
    mission->loadCameraPos = {IMapMissionLoadFloat(p + 5), IMapMissionLoadFloat(p + 9),
                              IMapMissionLoadFloat(p + 13)};
    mission->loadCameraTarget = {IMapMissionLoadFloat(p + 17), IMapMissionLoadFloat(p + 21),
                                 IMapMissionLoadFloat(p + 25)};
    p += MAP_MISSION_HEADER_BYTES;

    for (uint32_t kind = 0; kind < 2; ++kind) {
        // A payload may end before any list, and what was read so far stays.
        if (end - p < 2)
            return true;
        uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        if (uint64_t(count) * MAP_MISSION_RECORD_BYTES > uint64_t(end - p))
            continue;
        for (uint32_t i = 0; i < count; ++i, p += MAP_MISSION_RECORD_BYTES) {
            auto x = int32_t(IMapMissionLoad32(p));
            auto y = int32_t(IMapMissionLoad32(p + 4));
            // The signed byte spreads half a turn each way over 127 steps: 127 gives pi, -127
            // gives -pi and 64 about 1.583.
            auto angle = int8_t(p[8]);
            mission->starts[kind].Add(
                {float(x), float(y), float(angle) * 3.1415927f / 127.0f, IMapMissionLoad32(p + 9)});
        }
    }
    if (end - p < 2)
        return true;
    uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    p += 2;
    if (uint64_t(count) * MAP_MISSION_POINT_BYTES > uint64_t(end - p))
        return true;
    // These points store floats, not integers, and have no angle or value, so both are set to 0.
    for (uint32_t i = 0; i < count; ++i, p += MAP_MISSION_POINT_BYTES)
        mission->starts[2].Add({IMapMissionLoadFloat(p), IMapMissionLoadFloat(p + 4), 0.0f, 0});
    return true;
}

void MapMissionGetVectors(const MapMission* mission, Coord3f* pos, Coord3f* target) {
    ASSERT_MSG(mission, "mission");
    if (pos)
        *pos = mission->loadCameraPos;
    if (target)
        *target = mission->loadCameraTarget;
}

const MapMissionStart* MapMissionGetStart(const MapMission* mission, uint32_t kind,
                                          uint32_t index) {
    ASSERT_MSG(kind < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    const TArray<MapMissionStart>& list = mission->starts[kind];
    // The index is tested at run time and may be too large; the kind must be valid.
    return index < list.Count() ? list.Ptr() + index : nullptr;
}

uint32_t MapMissionGetStartCount(const MapMission* mission, uint32_t kind) {
    ASSERT_MSG(kind < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return mission->starts[kind].Count();
}

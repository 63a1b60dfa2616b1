/*
 * Answers the world map's questions about a mission by combining the words of its constant record
 * with the state of the client: faction, visibility flags, map rectangle, icon position and the
 * list of ports. Mission records are read through one replaceable lookup, so a test can supply its
 * own. Two values mean that there is no answer: CONST_MISSIONS in place of a mission, and infinite
 * coordinates in place of a position. An all-zero rectangle likewise counts as absent.
 */
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/Err.h"
#include "Engine/Map/Map.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <limits>

namespace {

// While null, records come from ConstMissionGetClientData. The frontier's control points follow
// this override too, since they read records and factions through the functions below.
GmMapMissionDataProc s_gmMapMissionData = nullptr;

// The mission must have a record, because the result is dereferenced at once.
const uint32_t* GmMapRecord(uint32_t mission) {
    const ConstMissionData* data =
        s_gmMapMissionData ? s_gmMapMissionData(mission) : ConstMissionGetClientData(mission);
    return data->word;
}

GmMapRect GmMapRecordRect(const uint32_t* record, uint32_t word) {
    return {record[word], record[word + 1], record[word + 2], record[word + 3]};
}

bool GmMapRectIsZero(const GmMapRect& rect) {
    return !rect.x0 && !rect.y0 && !rect.x1 && !rect.y1;
}

// The rectangle of the current map kind, the other one when that is all zero.
GmMapRect GmMapRecordMapRect(const uint32_t* record) {
    const bool outpost = MissionCliGetMap() == GM_MAP_MAP_KIND_OUTPOST;
    const GmMapRect first = GmMapRecordRect(
        record, outpost ? GM_MAP_WORD_OUTPOST_RECT : GM_MAP_WORD_EXPLORABLE_RECT);
    if (!GmMapRectIsZero(first))
        return first;
    // This one may be all zero as well, so callers that need a real rectangle have to test the
    // result.
    return GmMapRecordRect(record, outpost ? GM_MAP_WORD_EXPLORABLE_RECT : GM_MAP_WORD_OUTPOST_RECT);
}

// The character's location bit set; a bit beyond the set is not set.
bool GmMapHasLocationBit(uint32_t mission) {
    // Each word holds 32 missions: mission 70 is bit 6 of word 2. The size test must stay in
    // front, since it guards the access to the array.
    const TArray<uint32_t>* bits = CharCliGetLocationBits();
    const uint32_t word = mission >> 5;
    return word < bits->Count() && ((*bits)[word] >> (mission & 31)) & 1;
}

// Infinity cannot be mistaken for a real position, whereas (0, 0) could.
Coord2f GmMapNoPosition() {
    return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
}

} // namespace

void GmMapTestSetMissionData(GmMapMissionDataProc proc) {
    s_gmMapMissionData = proc;
}

const ConstMissionData* GmMapGetMissionData(uint32_t mission) {
    return s_gmMapMissionData ? s_gmMapMissionData(mission) : ConstMissionGetClientData(mission);
}

// A faction written in the record wins. Otherwise the holder depends on the current border: with a
// threshold of 5, a border of 4 gives faction 1 and a border of 5 gives faction 0. A zero
// threshold means the location never changes hands and belongs to nobody.
uint32_t GmMapGetLocationFaction(uint32_t mission) {
    const uint32_t* record = GmMapRecord(mission);
    if (record[MISSION_WORD_WORLD] != GM_MAP_FACTION_WORLD)
        return GM_MAP_FACTION_NONE;
    const uint32_t faction = record[GM_MAP_WORD_FACTION];
    if (faction != GM_MAP_FACTION_NONE)
        return faction;
    const uint32_t threshold = record[GM_MAP_WORD_FACTION_THRESHOLD];
    if (!threshold)
        return GM_MAP_FACTION_NONE;
    return GuildCliGetFactionBorder() < threshold ? 1 : 0;
}

uint32_t GmMapFactionTeamColor(uint32_t faction) {
    switch (faction) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 5;
    }
}

GmMapLocationFlags GmMapGetLocationFlags(uint32_t mission) {
    const uint32_t* record = GmMapRecord(mission);
    // Both the mission and its record are replaced, so the location bit and the active quest below
    // are checked for the successor. Only one step is followed, even if the successor has this
    // flag as well.
    if (record[MISSION_WORD_FLAGS] & GM_MAP_MISSION_FLAG_SUCCESSOR) {
        mission = record[GM_MAP_WORD_SUCCESSOR];
        ASSERT_MSG(mission != CONST_MISSIONS, "MISSIONS != testMissionData.successor");
        record = GmMapRecord(mission);
    }
    // The type decides which flags may be set at all; visibility then removes some of them. Type
    // 2, for instance, can yield only GM_MAP_LOCATION_FLAG_C.
    bool a, b, c;
    switch (record[MISSION_WORD_TYPE]) {
    case 2:
        a = false, b = false, c = true;
        break;
    case 14:
        a = false, b = false, c = false;
        break;
    case 17:
    case 18:
        a = false, b = true, c = false;
        break;
    default:
        a = true, b = true, c = true;
        break;
    }
    const uint32_t flags = record[MISSION_WORD_FLAGS];
    GmMapLocationFlags result = {};
    result.locked = !(flags & GM_MAP_MISSION_FLAG_KNOWN) && !GmMapHasLocationBit(mission);
    const bool noIcon = !record[GM_MAP_WORD_ICON_X] && !record[GM_MAP_WORD_ICON_Y];
    // A missing icon hides only the types for which b is set, so type 2 can be shown without one.
    const bool hidden = (flags & GM_MAP_MISSION_FLAG_HIDDEN) || result.locked || (b && noIcon);
    if (a && !hidden)
        result.flags |= GM_MAP_LOCATION_FLAG_A;
    if (b && !hidden)
        result.flags |= GM_MAP_LOCATION_FLAG_B;
    // The target of the active quest gets this flag even when it is hidden or locked.
    if (c && (mission == GmMapGetActiveQuestMap() || !hidden))
        result.flags |= GM_MAP_LOCATION_FLAG_C;
    return result;
}

GmMapRect GmMapGetMissionMapRect(uint32_t mission) {
    return GmMapRecordMapRect(GmMapRecord(mission));
}

uint32_t GmMapGetActiveQuestMap() {
    // Preset to CONST_MISSIONS so that a quest without a map still reads as none.
    uint32_t quest = 0, map = CONST_MISSIONS;
    CharCliPoint marker;
    if (!CharCliQuestGetActive(&quest, &marker, &map))
        return CONST_MISSIONS;
    return map;
}

// The corner (world.x0, world.y1) lands exactly on (x0, y0) of the rectangle. For an empty or
// inverted rectangle there is no scale to apply, and every position yields that corner.
Coord2f GmMapWorldToMap(const GmMapRect& mapRect, Coord2f worldPosition) {
    if (mapRect.x0 < mapRect.x1 && mapRect.y0 < mapRect.y1) {
        Rect2f world;
        MapGetRect(&world);
        // World y grows upwards, map y downwards from the rectangle's top.
        return {(worldPosition.x - world.x0) / GM_MAP_WORLD_UNITS_PER_PIXEL + float(mapRect.x0),
                (world.y1 - worldPosition.y) / GM_MAP_WORLD_UNITS_PER_PIXEL + float(mapRect.y0)};
    }
    return {float(mapRect.x0), float(mapRect.y0)};
}

Coord2f GmMapGetMissionIconPos(const GmMapRect& currentMapRect, uint32_t mission) {
    // The current rectangle only decides whether there is a position; it plays no part in the
    // result.
    if (mission == CONST_MISSIONS || !(currentMapRect.x0 < currentMapRect.x1) ||
        !(currentMapRect.y0 < currentMapRect.y1))
        return GmMapNoPosition();
    const uint32_t* record = GmMapRecord(mission);
    if (record[MISSION_WORD_WORLD] != MissionCliGetWorld())
        return GmMapNoPosition();
    const uint32_t x = record[GM_MAP_WORD_ICON_X];
    const uint32_t y = record[GM_MAP_WORD_ICON_Y];
    // One non-zero coordinate is enough here, while the frontier's control points require both.
    // Map y grows downwards, so subtracting the lift moves the icon up.
    if (x || y)
        return {float(x), float(y) - GM_MAP_ICON_LIFT};
    // Without an icon, the centre of the mission's rectangle is used. The halves are whole
    // numbers: edges 10 and 21 give 15.
    const GmMapRect rect = GmMapRecordMapRect(record);
    if (GmMapRectIsZero(rect))
        return GmMapNoPosition();
    // Unsigned halves (in 64 bits: the sum of two words may not fit in 32).
    return {float((uint64_t(rect.x0) + rect.x1) / 2), float((uint64_t(rect.y0) + rect.y1) / 2)};
}

bool GmMapShowsFootprints(uint32_t mapKind, uint32_t missionFlags) {
    return mapKind != GM_MAP_MAP_KIND_OUTPOST && !(missionFlags & GM_MAP_MISSION_FLAG_NO_FOOTPRINTS);
}

bool GmMapIsFullyExplored() {
    if (MissionCliIsObserver())
        return true;
    const uint32_t mission = MissionCliGetMission();
    // The range is checked before the lookup, so a mission number outside the table is never used
    // to fetch a record.
    const ConstMissionData* data = mission < CONST_MISSIONS ? GmMapGetMissionData(mission) : nullptr;
    return data && data->word[MISSION_WORD_COMPASS_IMAGE] &&
           (MissionCliGetMissionFlags() & GM_MAP_MISSION_FLAG_NO_FOOTPRINTS) &&
           MissionCliGetMap() != MISSION_MAP_OUTPOST;
}

// Fills the list in a fixed order: chapter ports from the highest chapter down, then the home
// port, then the extra port. An observer gets an empty list.
void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList) {
    ASSERT_MSG(sourceWorld < GM_MAP_WORLDS, "sourceWorld < WORLDS");
    ASSERT_MSG(portList, "portList");
    portList->Clear();
    if (MissionCliIsObserver())
        return;
    const uint32_t homePort = ConstMissionGetChapterData(0)->missions[0];
    if (CharCliIsPvpCharacter()) {
        if (sourceWorld != 3 && homePort != CONST_MISSIONS)
            portList->Add(homePort);
    } else {
        // Bit n of the mask stands for chapter n. Bit 0 is not read, as chapter 0 supplies the
        // home port. The unsigned counter stops at 1 and so cannot wrap.
        const uint32_t mask = MissionCliGetPvmChapterMask();
        for (uint32_t chapter = MISSION_CHAPTER_COUNT; chapter >= 1; --chapter) {
            if (!(mask & (1u << chapter)))
                continue;
            const uint32_t port = ConstMissionGetChapterData(chapter)->missions[0];
            if (port != CONST_MISSIONS && GmMapHasLocationBit(port))
                portList->Add(port);
        }
        // The home chapter's port only goes beside another one.
        if (portList->Count() && homePort != CONST_MISSIONS)
            portList->Add(homePort);
    }
    // The extra port joins only when a listed port lies in its world and its location bit is set;
    // an empty list therefore never receives it.
    const uint32_t extraWorld = GmMapRecord(GM_MAP_EXTRA_PORT)[MISSION_WORD_WORLD];
    for (uint32_t i = 0; i < portList->Count(); ++i) {
        if (GmMapRecord((*portList)[i])[MISSION_WORD_WORLD] == extraWorld) {
            if (GmMapHasLocationBit(GM_MAP_EXTRA_PORT))
                portList->Add(GM_MAP_EXTRA_PORT);
            // Needed for more than speed: the port just added lies in extraWorld itself, so going
            // on would find it and add it again without end.
            break;
        }
    }
}

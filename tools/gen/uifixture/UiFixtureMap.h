// The world map's part of the placeholder archive: the explored ramp, the frontier's two
// faction textures and synthetic chunk images at world 1's chunk ids (a truncated one, one
// that is no image, one the archive lacks), and the locations of both factions on world
// 2's mission list, for the map tests to put in the mission records they read.
#pragma once

#include "UiFixtureGen.h"

#include "Kv/Const/ConstMission.h"

#include <cstdint>
#include <vector>

namespace uifix {

constexpr uint32_t MAP_RAMP_FILE = 52024;
constexpr uint32_t MAP_RAMP_WIDTH = 64; // alpha 255 x / 63 in column x, white
constexpr uint32_t MAP_RAMP_HEIGHT = 4;
constexpr uint32_t MAP_FACTION_TEXTURE[2] = {265588, 265590};
constexpr uint32_t MAP_FACTION_ARGB[2] = {0xFFE04020, 0xFF2040E0};
constexpr uint32_t MAP_FACTION_TEXTURE_SIDE = 32;

// World 1 has 4 x 8 chunks; the fixture fills its first two rows.
constexpr uint32_t MAP_CHUNK_WORLD = 1;
constexpr uint32_t MAP_CHUNK_SIDE = 32; // texels of a chunk image

enum class MapChunkKind : uint32_t {
    Image,     // a 32 x 32 BMP of the row's colour
    Truncated, // the same cut to half its bytes
    NotImage,  // 100 bytes that are no image
    Missing,   // named by the world's chunk list, not in the archive
    NoFile,    // the world's chunk list names no file
};

struct MapChunkRow {
    uint32_t x, y;
    MapChunkKind kind;
    uint32_t argb;
};
const std::vector<MapChunkRow>& MapChunkRows();

// The ramp, the faction textures and the chunk images (at the ids world 1's list names).
std::vector<File> MapFiles();

// A location of world 2's list with a faction and an icon position (map pixels).
struct MapLocation {
    uint32_t mission;
    uint32_t faction; // 0, 1, or 4 for none
    uint32_t iconX, iconY;
};
// Six locations in two groups of three, one per faction, 410 map pixels apart: mirror
// images about x = 1205, so the frontier runs down that line between two raster columns
// (a line on a column would be a row of exact zeros, which cross nothing), opaque. One
// more of faction 1 has no icon x (never a control point). The rest of the list keeps
// its records (no faction).
std::vector<MapLocation> MapLocations();
// The record of a location: the constant table's with world 2, the faction, threshold 0
// and the icon position.
ConstMissionData MapMissionRecord(const MapLocation& location);

} // namespace uifix

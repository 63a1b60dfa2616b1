/*
 * Builds the map fixture in memory: image files for a ramp, two faction textures and a grid of map
 * chunks, plus mission positions and patched mission records. MapFiles walks the MapChunkRows
 * table and turns each row that has a name and content into a File. MapLocations pairs fixed
 * positions with real mission ids, and MapMissionRecord turns such a location into a full record.
 */
#include "UiFixtureMap.h"

#include "Base/Rtl/File.h"
#include "Kv/Const/ConstWorld.h"

namespace uifix {

namespace {

// Low byte first, as BMP fields are stored, whatever the host's byte order: 32 gives 20 00.
void UiFixMapPut16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void UiFixMapPut32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// A 32-bit BMP with an alpha mask, white, alpha rising from 0 in the left column to 255
// in the right one.
std::vector<uint8_t> UiFixMapRamp() {
    // The pixel data starts at byte 122: a 14-byte file header, then the 108-byte info header.
    constexpr uint32_t headers = 14 + 108;
    const uint32_t pixels = MAP_RAMP_WIDTH * MAP_RAMP_HEIGHT * 4;
    std::vector<uint8_t> out = {'B', 'M'};
    UiFixMapPut32(&out, headers + pixels);
    UiFixMapPut32(&out, 0);
    UiFixMapPut32(&out, headers);
    UiFixMapPut32(&out, 108);
    UiFixMapPut32(&out, MAP_RAMP_WIDTH);
    UiFixMapPut32(&out, MAP_RAMP_HEIGHT);
    UiFixMapPut16(&out, 1);
    UiFixMapPut16(&out, 32);
    UiFixMapPut32(&out, 3); // BI_BITFIELDS
    UiFixMapPut32(&out, pixels);
    UiFixMapPut32(&out, 2835);
    UiFixMapPut32(&out, 2835);
    UiFixMapPut32(&out, 0);
    UiFixMapPut32(&out, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        UiFixMapPut32(&out, mask);
    // Only 70 header bytes are written so far (14 + 40 + 16 of masks), so this zeroes the other
    // 52. Without it the pixels would start before the offset given above.
    out.resize(headers, 0);
    for (uint32_t y = 0; y < MAP_RAMP_HEIGHT; ++y) {
        for (uint32_t x = 0; x < MAP_RAMP_WIDTH; ++x)
            UiFixMapPut32(&out, (255 * x / (MAP_RAMP_WIDTH - 1)) << 24 | 0xFFFFFFu);
    }
    // BMP rows run bottom up for a positive height, but every row here is the same, so the order
    // does not matter.
    return out;
}

} // namespace

const std::vector<MapChunkRow>& MapChunkRows() {
    static const std::vector<MapChunkRow> s_rows = {
        {0, 0, MapChunkKind::Image, 0xFF336699},
        {1, 0, MapChunkKind::Image, 0xFF669933},
        {2, 0, MapChunkKind::Truncated, 0xFF993366},
        {3, 0, MapChunkKind::Missing, 0},
        {0, 1, MapChunkKind::NoFile, 0},
        {1, 1, MapChunkKind::Image, 0xFF996633},
        {2, 1, MapChunkKind::NotImage, 0},
        {3, 1, MapChunkKind::Image, 0xFF339966},
    };
    return s_rows;
}

std::vector<File> MapFiles() {
    std::vector<File> files;
    File ramp;
    ramp.fileId = MAP_RAMP_FILE;
    ramp.bytes = UiFixMapRamp();
    files.push_back(ramp);
    for (uint32_t faction = 0; faction < 2; ++faction) {
        File texture;
        texture.fileId = MAP_FACTION_TEXTURE[faction];
        // An empty rectangle, since its ends are excluded: no pixel is cleared and the whole
        // texture keeps the faction's colour.
        const uint32_t none[4] = {};
        texture.bytes = MakeBmpClear(MAP_FACTION_TEXTURE_SIDE, MAP_FACTION_TEXTURE_SIDE,
                                     MAP_FACTION_ARGB[faction], none);
        files.push_back(texture);
    }
    for (const MapChunkRow& row : MapChunkRows()) {
        const char16_t* name = ConstWorldMapGetChunkFile(MAP_CHUNK_WORLD, {row.x, row.y});
        if (!name || row.kind == MapChunkKind::Missing || row.kind == MapChunkKind::NoFile)
            continue;
        File chunk;
        // The name yields both the file id and the stream, and both must reach the archive entry.
        chunk.fileId = ExtractArchiveFileId(name, &chunk.stream);
        switch (row.kind) {
        case MapChunkKind::Image:
            chunk.bytes = MakeBmp(MAP_CHUNK_SIDE, MAP_CHUNK_SIDE, row.argb);
            break;
        case MapChunkKind::Truncated:
            chunk.bytes = MakeBmp(MAP_CHUNK_SIDE, MAP_CHUNK_SIDE, row.argb);
            // The header still declares the full size, so a reader runs out of pixel data partway.
            chunk.bytes.resize(chunk.bytes.size() / 2);
            break;
        default:
            // Filler that lacks the leading "BM", so it cannot pass for a bitmap.
            chunk.bytes.assign(100, 0x5A);
            break;
        }
        files.push_back(chunk);
    }
    return files;
}

std::vector<MapLocation> MapLocations() {
    uint32_t count = 0;
    const uint32_t* list = ConstMissionGetWorldMissions(2, &count);
    const MapLocation rows[7] = {
        {0, 0, 1000, 1000}, {0, 0, 1000, 1150}, {0, 0, 1050, 850}, {0, 1, 1410, 1000},
        {0, 1, 1410, 1150}, {0, 1, 1360, 850},  {0, 1, 0, 1000},
    };
    std::vector<MapLocation> locations;
    // Stops at the shorter of the two lists: with 3 missions in the world, only the first 3
    // positions are used.
    for (uint32_t i = 0; i < 7 && i < count; ++i) {
        MapLocation location = rows[i];
        location.mission = list[i];
        locations.push_back(location);
    }
    return locations;
}

// Patches a copy, so the constant table stays unchanged. The mission must have client data,
// because the pointer is dereferenced unchecked.
ConstMissionData MapMissionRecord(const MapLocation& location) {
    // Words of the mission client record: world 1, faction threshold 10, faction 11,
    // icon x and y 16 and 17.
    ConstMissionData record = *ConstMissionGetClientData(location.mission);
    record.word[MISSION_WORD_WORLD] = 2;
    record.word[10] = 0;
    record.word[11] = location.faction;
    record.word[16] = location.iconX;
    record.word[17] = location.iconY;
    return record;
}

} // namespace uifix

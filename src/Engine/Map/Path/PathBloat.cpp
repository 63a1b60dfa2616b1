// A Stripped Path chunk becomes a Bloated one: the planes built from the map's other
// modules, the prop planes' owners, the obstacle grid from the zones, and the stored
// checksum compared with that of the planes and the grid as built here.
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Crc.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Zone/Zones.h"

#include <cstring>

namespace {

uint32_t IPathBloatLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct PathStripped {
    uint32_t sequence;
    uint32_t startCount;
    const uint8_t* starts; // the count and the points, as stored
    uint32_t stored;
};

bool IPathBloatRead(const void* stripData, uint32_t stripDataLength, PathStripped* s) {
    if (!stripData)
        return false;
    const auto* p = static_cast<const uint8_t*>(stripData);
    const uint8_t* end = p + stripDataLength;
    // Nine header bytes: the magic in 0 to 3, the version in 4 and the sequence in 5 to 8. The
    // length is tested first so that no load runs past the end.
    if (end - p < 9 || IPathBloatLoad32(p) != PATH_MAGIC || p[4] != PATH_VERSION)
        return false;
    s->sequence = IPathBloatLoad32(p + 5);
    p += 9;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 7, nullptr) || end - p < 2)
        return false;
    s->startCount = uint32_t(p[0] | p[1] << 8);
    // p still stands on the count here, so its two bytes are part of the sum: 3 points need 3 * 8
    // + 2 = 26 bytes.
    if (uint64_t(s->startCount) * 8 + 2 > uint64_t(end - p))
        return false;
    // Points into the caller's bytes, which must stay in place as long as s is used.
    s->starts = p;
    p += 2 + uint64_t(s->startCount) * 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 14, nullptr) || end - p < 5)
        return false;
    s->stored = IPathBloatLoad32(p);
    // Steps over the checksum and the one byte after it, which is not looked at.
    p += 5;
    return MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr);
}

// The CRC of what was appended after the sub-chunk's length field.
uint32_t IPathBloatCrc(const TArray<uint8_t>& out, uint32_t lengthPos) {
    return CrcCompute(0, out.Ptr() + lengthPos + 4, out.Count() - lengthPos - 4);
}

} // namespace

// Appends to out and on failure cuts it back to its length at entry. terrain and props are
// required, zones may be null, and a checksum that differs is recorded in the chunk without
// failing the call.
bool PathBloat(uint32_t materialLevel, const Rect2f& mapRect, uint32_t mapFlags,
               const TrnTerrain* terrain, const CollData* collision, const Props* props,
               Zones* zones, const void* stripData, uint32_t stripDataLength,
               MsProgress* progress, TArray<uint8_t>* out) {
    PathStripped s;
    if (!IPathBloatRead(stripData, stripDataLength, &s) || !terrain || !props)
        return false;
    uint32_t start = out->Count();
    MsChunkPut32(out, PATH_MAGIC);
    // The version takes four bytes here against one in the Stripped header, so the header grows
    // from 9 to 12 bytes.
    MsChunkPut32(out, PATH_VERSION);
    MsChunkPut32(out, s.sequence);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 7, 2 + 8 * s.startCount, nullptr, out);
    out->Add(s.starts, 2 + 8 * s.startCount);

    TArray<PathStartPoint> starts;
    starts.SetCount(s.startCount);
    for (uint32_t i = 0; i < s.startCount; ++i) {
        // The first 2 bytes are the count, so point 1 has x at byte 10 and y at 14; memcpy moves
        // the bit patterns with no conversion.
        uint32_t x = IPathBloatLoad32(s.starts + 2 + 8 * i);
        uint32_t y = IPathBloatLoad32(s.starts + 6 + 8 * i);
        std::memcpy(&starts[i].x, &x, 4);
        std::memcpy(&starts[i].y, &y, 4);
    }
    TArray<IPath::BuildSegment> segments{4};
    TArray<IPath::BuildPortalInput> portals{16};
    TArray<IPath::BuildSeed> seeds{10};
    TArray<uint16_t> owners{128};
    progress->Push(0.2f);
    bool ok = PathBuildInput(materialLevel, mapRect, mapFlags, s.startCount, starts.Ptr(), terrain,
                             props, collision, progress, &segments, &portals, &seeds, &owners);
    progress->Pop();
    uint32_t at;
    uint32_t checksum = 0;
    if (ok) {
        MsChunkWriteBegin(MAP_STAGE_BLOAT, 8, 0, &at, out);
        progress->Push(0.8f);
        ok = PathBuildPlanes(MAP_STAGE_BLOAT, owners.Count(), segments.Count(), segments.Ptr(),
                             portals.Count(), portals.Ptr(), seeds.Count(), seeds.Ptr(), progress,
                             out);
        progress->Pop();
        MsChunkWriteEnd(MAP_STAGE_BLOAT, at, out);
        // Taken before the next sub-chunk is begun, because IPathBloatCrc runs to the end of out.
        checksum = IPathBloatCrc(*out, at);
    }
    if (!ok) {
        out->Shrink(start);
        return false;
    }

    MsChunkWriteBegin(MAP_STAGE_BLOAT, 12, 2 + 2 * owners.Count(), nullptr, out);
    MsChunkPut16(out, owners.Count());
    for (uint16_t owner : owners)
        MsChunkPut16(out, owner);

    TArray<ZnPlacement> placements{64};
    // Without zones the list stays empty and sub-chunk 13 is still written, with no circles.
    if (zones)
        ZonesGetPlacements(zones, 2, true, &placements);
    TArray<PathObstacle> circles;
    circles.SetCount(placements.Count());
    for (uint32_t i = 0; i < placements.Count(); ++i)
        circles[i] = {placements[i].position.x, placements[i].position.y, placements[i].radius};
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 13, 0, &at, out);
    PathObstacleWrite(mapRect, circles.Count(), circles.Ptr(), out);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, out);
    // The two CRCs are joined by exclusive or; the start points and the owners have no part in the
    // checksum.
    checksum ^= IPathBloatCrc(*out, at);

    MsChunkWriteBegin(MAP_STAGE_BLOAT, 14, 5, nullptr, out);
    MsChunkPut32(out, s.stored);
    out->Add(uint8_t(s.stored != checksum));
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 255, 0, nullptr, out);
    return true;
}

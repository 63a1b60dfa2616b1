// Until the plane build comes, a Stripped Path chunk becomes a Bloated one without
// planes: the start points carried over, no prop layers, an empty obstacle grid, and
// the stored checksum compared with that of what was written (so the map reports its
// paths out of sync with the servers').
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Crc.h"
#include "Engine/Map/MsChunk.h"

namespace {

void IPathStandInPut32(TArray<uint8_t>* out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    out->Add(bytes, 4);
}

uint32_t IPathStandInLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes one sub-chunk with the payload bytes; the CRC of the payload goes out.
uint32_t IPathStandInChunk(uint32_t tag, const uint8_t* payload, uint32_t bytes,
                           TArray<uint8_t>* out) {
    MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, bytes, nullptr, out);
    if (bytes)
        out->Add(payload, bytes);
    return CrcCompute(0, payload, bytes);
}

} // namespace

bool PathBloatWithoutPlanes(const void* stripData, uint32_t stripDataLength, MsProgress* progress,
                            TArray<uint8_t>* out) {
    if (!stripData && stripDataLength)
        return false;
    const auto* p = static_cast<const uint8_t*>(stripData);
    const uint8_t* end = p + stripDataLength;
    // Header: magic, version byte, sequence.
    if (end - p < 9 || IPathStandInLoad32(p) != PATH_MAGIC || p[4] != PATH_VERSION)
        return false;
    uint32_t sequence = IPathStandInLoad32(p + 5);
    p += 9;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 7, nullptr) || end - p < 2)
        return false;
    uint32_t startCount = uint32_t(p[0] | p[1] << 8);
    if (uint64_t(startCount) * 8 + 2 > uint64_t(end - p))
        return false;
    const uint8_t* starts = p;
    p += 2 + uint64_t(startCount) * 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 14, nullptr) || end - p < 5)
        return false;
    uint32_t stored = IPathStandInLoad32(p);
    p += 5;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr))
        return false;

    progress->Push(1.0f);
    IPathStandInPut32(out, PATH_MAGIC);
    IPathStandInPut32(out, PATH_VERSION);
    IPathStandInPut32(out, sequence);
    IPathStandInChunk(7, starts, 2 + startCount * 8, out);
    const uint8_t noPlanes[4] = {0, 0, 0, 0};
    uint32_t checksum = IPathStandInChunk(8, noPlanes, 4, out);
    const uint8_t noProps[2] = {0, 0};
    IPathStandInChunk(12, noProps, 2, out);
    const uint8_t emptyGrid[6] = {0, 0, 0, 0, 0, 0};
    checksum ^= IPathStandInChunk(13, emptyGrid, 6, out);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 14, 5, nullptr, out);
    IPathStandInPut32(out, stored);
    out->Add(uint8_t(stored != checksum));
    IPathStandInChunk(255, nullptr, 0, out);
    progress->Pop();
    return true;
}

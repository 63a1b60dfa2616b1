/*
 * Turns a map's VisData payload into a record of run-length coded block tops and lays them over a
 * chunk's terrain blocks. MapVisDataImport checks the header, sizes the offset table from the
 * map's extents and walks each listed chunk once, so that MapVisDataApplyHeights can later decode
 * a list straight into the caller's blocks. Importing also sets the visibility margin, which is
 * shared state outside the record. The caller owns the record and gives it back through
 * MapVisDataDestroy.
 */
#include "Engine/Map/MapVisData.h"

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapVis.h"

#include <cstring>
#include <new>

namespace {

constexpr float MAP_VISDATA_CHUNK_SIZE = 3072.0f;
constexpr uint32_t MAP_VISDATA_NO_BLOCK = 0xFFFFFFFF;
// No code read yet: out of the byte range.
constexpr uint32_t MAP_VISDATA_NO_CODE = 0x100;

// Assembled byte by byte, least significant first, so an offset in the blob need not be aligned.
uint32_t IMapVisRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float IMapVisReadFloat(const uint8_t* p) {
    uint32_t bits = IMapVisRead32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Whether one chunk's coded list at the offset lies within the blob and its runs
// within the 256 blocks (the walk of IMapVisDecode without the heights).
bool IMapVisCheck(const TArray<uint8_t>& blob, uint32_t offset) {
    uint32_t size = blob.Count();
    // The first test keeps the subtraction from wrapping; the 8 bytes are the list's base and step
    // floats.
    if (offset >= size || size - offset < 8)
        return false;
    const uint8_t* p = blob.Ptr() + offset + 8;
    const uint8_t* end = blob.Ptr() + size;
    uint32_t previous = MAP_VISDATA_NO_CODE;
    uint32_t i = 0;
    while (i < MAP_VISDATA_BLOCKS) {
        if (p == end)
            return false;
        uint32_t code = *p++;
        ++i;
        if (code != previous) {
            previous = code;
            continue;
        }
        // A code equal to the one before it is followed by a count of further repeats: 5 5 3 7
        // gives five blocks of 5, then one of 7. A pair that fills block 256 still needs its count
        // byte, which must then be 0.
        if (p == end)
            return false;
        uint32_t count = *p++;
        if (count > MAP_VISDATA_BLOCKS - i)
            return false;
        i += count;
        // Forgetting the code keeps the next byte from pairing with a finished run.
        previous = MAP_VISDATA_NO_CODE;
    }
    return true;
}

// Lowers the blocks' tops by one chunk's coded list at the offset; stops (false) where
// the list would run past the blob or a run past the 256th block.
bool IMapVisDecode(const TArray<uint8_t>& blob, uint32_t offset, MapVisBlock* blocks) {
    uint32_t size = blob.Count();
    if (offset >= size || size - offset < 8)
        return false;
    const uint8_t* p = blob.Ptr() + offset;
    const uint8_t* end = blob.Ptr() + size;
    float base = IMapVisReadFloat(p);
    float step = IMapVisReadFloat(p + 4);
    p += 8;
    uint32_t previous = MAP_VISDATA_NO_CODE;
    uint32_t i = 0;
    while (i < MAP_VISDATA_BLOCKS) {
        if (p == end)
            return false;
        uint32_t code = *p++;
        float height = float(double(code) * double(step) + double(base));
        // Code 0 gives no height. With base 0 and step -10, code 12 is -120: a top of -50 becomes
        // -120, one of -300 stays.
        if (code && blocks[i].top > height)
            blocks[i].top = height;
        ++i;
        if (code != previous) {
            previous = code;
            continue;
        }
        if (p == end)
            return false;
        uint32_t count = *p++;
        if (count > MAP_VISDATA_BLOCKS - i)
            return false;
        if (code)
            for (uint32_t k = i; k < i + count; ++k)
                if (blocks[k].top > height)
                    blocks[k].top = height;
        i += count;
        previous = MAP_VISDATA_NO_CODE;
    }
    return true;
}

// A part chunk counts as a whole one: an extent of 10000 gives 3.26, so 4.
uint32_t IMapVisChunks(float low, float high) {
    return MathFloatToUnsignedCeil((high - low) / MAP_VISDATA_CHUNK_SIZE);
}

} // namespace

MapVisData* MapVisDataImport(const MapParams& params, uint32_t bytes, const void* data) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes < MAP_VISDATA_HEADER_BYTES || !p || IMapVisRead32(p) != MAP_VISDATA_SIGNATURE ||
        IMapVisRead32(p + 4) != MAP_VISDATA_VERSION)
        return nullptr;
    float margin = IMapVisReadFloat(p + 8);
    uint32_t size = IMapVisRead32(p + 12);
    if (size > bytes - MAP_VISDATA_HEADER_BYTES)
        return nullptr;
    uint32_t chunksX = IMapVisChunks(params.minX, params.maxX);
    uint32_t chunksY = IMapVisChunks(params.minY, params.maxY);
    uint64_t entries = uint64_t(chunksX) * chunksY;
    if (entries * 4 > size)
        return nullptr;
    // MemAlloc with placement new pairs with the destructor call and MemFree in MapVisDataDestroy;
    // delete must not be used on the record.
    auto* record = new (MemAlloc(sizeof(MapVisData))) MapVisData;
    record->chunksX = chunksX;
    record->chunksY = chunksY;
    record->heights.Add(p + MAP_VISDATA_HEADER_BYTES, size);
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t offset = IMapVisRead32(record->heights.Ptr() + 4 * e);
        if (offset != MAP_VISDATA_NO_BLOCK && !IMapVisCheck(record->heights, offset)) {
            MapVisDataDestroy(record);
            return nullptr;
        }
    }
    // Set only once every list has passed, so a refused payload leaves the margin as it was.
    MapVisSetMargin(margin);
    return record;
}

void MapVisDataApplyHeights(const MapVisData* record, const MapVisChunk& chunk,
                            MapVisBlock blocks[MAP_VISDATA_BLOCKS]) {
    if (!record || chunk.x >= record->chunksX || chunk.y >= record->chunksY)
        return;
    uint32_t offset = IMapVisRead32(record->heights.Ptr() + 4 * (chunk.x + record->chunksX * chunk.y));
    if (offset == MAP_VISDATA_NO_BLOCK)
        return;
    // Checked at import; a list that went bad since changes nothing past its bounds.
    IMapVisDecode(record->heights, offset, blocks);
}

void MapVisDataDestroy(MapVisData* record) {
    if (!record)
        return;
    record->~MapVisData();
    MemFree(record);
}

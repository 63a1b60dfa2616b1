/*
 * Sets up the map's rectangle, flags and identity, either from whole-chunk dimensions or from a
 * stored payload. The import reads into a local record, checks the rectangle, adjusts the flags
 * and masks the identity, and copies the result out at the end. Both ways may also switch the
 * model module's material mode, which is state outside the record.
 */
#include "Engine/Map/MapParams.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t IMapParamsLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float IMapParamsLoadFloat(const uint8_t* p) {
    uint32_t bits = IMapParamsLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// On chunk boundaries and within the extent, so later grids and float conversions
// never see a value they would have to assert on.
bool IMapParamsCoordOk(float v) {
    if (!std::isfinite(v) || std::fabs(v) > float(MAP_PARAMS_MAX_EXTENT))
        return false;
    // Rounded and multiplied back: a tiny value whose quotient underflows is no multiple.
    float chunks = std::nearbyint(v / float(MAP_CHUNK_DIMS));
    return chunks * float(MAP_CHUNK_DIMS) == v;
}

bool IMapParamsSideOk(float min, float max) {
    // Corners at -64 and 64 chunks each pass alone, but their span of 128 chunks is refused, since
    // it must stay below the limit.
    return IMapParamsCoordOk(min) && IMapParamsCoordOk(max) && min < max &&
           max - min < float(MAP_PARAMS_MAX_EXTENT);
}

} // namespace

void MapParamsSetDims(MapParams* params, const Coord2f& dims) {
    ASSERT_MSG(params, "params");
    ASSERT_MSG(dims.x >= 0 && dims.y >= 0 && dims.x < 1e9f && dims.y < 1e9f, "dims");
    // Adding a half rounds to the nearest chunk, and the asserts below then demand that nothing
    // was rounded away.
    int cx = int(dims.x / float(MAP_CHUNK_DIMS) + 0.5f);
    int cy = int(dims.y / float(MAP_CHUNK_DIMS) + 0.5f);
    ASSERT_MSG(float(cx) * float(MAP_CHUNK_DIMS) == dims.x, "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERT_MSG(float(cy) * float(MAP_CHUNK_DIMS) == dims.y, "chunkDims.y * CHUNK_DIMS == dims.y");
    // An odd count puts the extra chunk on the positive side: 5 chunks run from -6144 to 9216.
    params->minX = -float(cx / 2) * float(MAP_CHUNK_DIMS);
    params->minY = -float(cy / 2) * float(MAP_CHUNK_DIMS);
    params->maxX = float(cx - cx / 2) * float(MAP_CHUNK_DIMS);
    params->maxY = float(cy - cy / 2) * float(MAP_CHUNK_DIMS);
    params->flags = 3u << 24 | MAP_PARAMS_FLAG_ALT_MATERIAL;
    ModelSetMaterialMode(true);
    std::memset(params->guid, 0, sizeof(params->guid));
}

bool MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t bytes,
                     const void* data) {
    ASSERT_MSG(params, "params");
    ASSERT_MSG(fileName, "filename");
    // 16 bytes is refused outright; the body needs 41.
    if (bytes == 16 || bytes < MAP_PARAMS_BYTES || !data)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (IMapParamsLoad32(p) != MAP_PARAMS_SIGNATURE || p[4] != MAP_PARAMS_VERSION)
        return false;
    // Filled in place of the caller's record, which thus stays untouched on a refusal.
    MapParams read;
    read.minX = IMapParamsLoadFloat(p + 5);
    read.minY = IMapParamsLoadFloat(p + 9);
    read.maxX = IMapParamsLoadFloat(p + 13);
    read.maxY = IMapParamsLoadFloat(p + 17);
    if (!IMapParamsSideOk(read.minX, read.maxX) || !IMapParamsSideOk(read.minY, read.maxY))
        return false;
    read.flags = IMapParamsLoad32(p + 21);
    for (uint32_t i = 0; i < 4; ++i)
        read.guid[i] = IMapParamsLoad32(p + 25 + 4 * i);

    // Level 0 is raised to 1 and turns the material mode off, so flags 0x00000005 become
    // 0x01000005.
    if (read.flags < 0x01000000) {
        read.flags |= 0x01000000;
        ModelSetMaterialMode(false);
    }
    if (MapParamsGetMaterialLevel(read) >= 3)
        read.flags |= MAP_PARAMS_FLAG_ALT_MATERIAL;

    ASSERT_MSG(fileName[0], "filename[0]");
    // The same key is mixed into all four words by exclusive or, so applying it again would
    // restore the stored ones.
    uint32_t key = StrHashI(fileName);
    for (uint32_t& word : read.guid)
        word ^= key;
    *params = read;
    return true;
}

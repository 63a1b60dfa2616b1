#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/MsChunk.h"

#include <cstring>

namespace {

uint32_t ICubeMapRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float ICubeMapReadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

HHandle ICubeMapLoadTexture(uint32_t bytes, const uint8_t* data) {
    uint8_t*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    if (GrImageLoad(bytes, data, &faces, &format, &dims, &levels))
        return GrTextureCubeCreate(faces, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
    return GrTextureCubeCreateColor(CUBE_MAP_WHITE, 0);
}

bool ICubeMapRead(CubeMapData* record, uint32_t bytes, const uint8_t* p) {
    const uint8_t* end = p + bytes;
    if (bytes < 8 || ICubeMapRead32(p) != CUBE_MAP_SIGNATURE ||
        ICubeMapRead32(p + 4) != CUBE_MAP_VERSION)
        return false;
    p += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 0, nullptr) || end - p < 2)
        return false;
    const uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    p += 2;
    record->samples.SetAlloc(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t(end - p) < CUBE_MAP_SAMPLE_HEADER_BYTES)
            return false;
        CubeMapSample sample = {};
        const uint32_t size = ICubeMapRead32(p);
        sample.position = {ICubeMapReadF(p + 4), ICubeMapReadF(p + 8), ICubeMapReadF(p + 12)};
        sample.flags = ICubeMapRead32(p + 16);
        p += CUBE_MAP_SAMPLE_HEADER_BYTES;
        const uint32_t index = record->samples.Add(sample);
        if (uint32_t(end - p) < size)
            return false;
        record->samples[index].texture = ICubeMapLoadTexture(size, p);
        p += size;
    }
    return MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr);
}

} // namespace

CubeMapData* CubeMapImport(uint32_t bytes, const void* data, const char16_t*) {
    CubeMapData* record = CubeMapCreate();
    if (data && ICubeMapRead(record, bytes, static_cast<const uint8_t*>(data)))
        return record;
    CubeMapDestroy(record);
    return nullptr;
}

/*
 * Parses the cube map chunk into a record, making one cube texture per sample as it goes.
 * ICubeMapRead fills the record and may stop halfway; CubeMapImport then destroys it with the
 * textures made so far. A bad image costs only its own sample, because ICubeMapLoadTexture
 * substitutes a plain cube.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/MsChunk.h"

namespace {

HHandle ICubeMapLoadTexture(uint32_t bytes, const uint8_t* data) {
    uint8_t*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    if (!GrImageLoad(bytes, data, &faces, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
        return GrTextureCubeCreateColor(CUBE_MAP_WHITE, 0);
    }
    // A cube texture takes power-of-two sides of at least 4, as a cube file must.
    const char* fault = dims.x < 4 || dims.y < 4                     ? "dimensions too small"
                        : !MathIsPow2(dims.x) || !MathIsPow2(dims.y) ? "dimensions not a power of two"
                                                                     : nullptr;
    if (fault) {
        // The faces still belong to this function here; on the success path below they pass to the
        // texture. A 2x64 image is reported as too small, a 48x48 one as not a power of two.
        MemFree(faces);
        LogMsg(LOG_ERROR, "CubeMap sample cube texture %ux%u: %s.", dims.x, dims.y, fault);
        return GrTextureCubeCreateColor(CUBE_MAP_WHITE, 0);
    }
    return GrTextureCubeCreate(faces, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

bool ICubeMapRead(CubeMapData* record, uint32_t bytes, const uint8_t* data) {
    MsReader r = {data, data + bytes};
    uint32_t count = 0;
    if (!r.Counted(CUBE_MAP_SIGNATURE, CUBE_MAP_VERSION, &count))
        return false;
    record->samples.SetAlloc(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Has(CUBE_MAP_SAMPLE_HEADER_BYTES))
            return false;
        CubeMapSample sample = {};
        uint32_t size = 0;
        r.Read32(&size);
        r.ReadF(&sample.position.x);
        r.ReadF(&sample.position.y);
        r.ReadF(&sample.position.z);
        r.Read32(&sample.flags);
        // The sample joins the record before its texture exists, so that a texture stored in it is
        // within reach of CubeMapDestroy if a later sample fails.
        const uint32_t index = record->samples.Add(sample);
        if (!r.Has(size))
            return false;
        record->samples[index].texture = ICubeMapLoadTexture(size, r.cursor);
        r.cursor += size;
    }
    // The closing tag must match as well, otherwise the whole import fails even though every
    // sample was read.
    return r.Tag(MAP_STAGE_STRIP, 255);
}

} // namespace

CubeMapData* CubeMapImport(uint32_t bytes, const void* data, const char16_t*) {
    CubeMapData* record = CubeMapCreate();
    if (data && ICubeMapRead(record, bytes, static_cast<const uint8_t*>(data)))
        return record;
    CubeMapDestroy(record);
    return nullptr;
}

/*
 * Owns the life of a cube map record and answers the texture queries on it. CubeMapGetNearest
 * lends a handle that CubeMapDestroy later closes, while CubeMapGetDefault duplicates one for the
 * caller to close.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrShape.h"

#include <new>

CubeMapData* CubeMapCreate() {
    return new (MemAlloc(sizeof(CubeMapData))) CubeMapData;
}

void CubeMapDestroy(CubeMapData* record) {
    for (CubeMapSample& sample : record->samples)
        HandleCloseIfValid(sample.texture);
    HandleCloseIfValid(record->defaultTexture);
    record->~CubeMapData();
    MemFree(record);
}

HHandle CubeMapGetNearest(CubeMapData* record, const Coord3f& point) {
    if (!record->samples.Count()) {
        // Made once and stored in the record, so later queries return the same handle and
        // CubeMapDestroy closes it.
        if (!record->defaultTexture)
            record->defaultTexture = GrTextureCubeCreateColor(CUBE_MAP_GREY, 0);
        return record->defaultTexture;
    }
    const CubeMapSample* best = nullptr;
    float bestSq = 0;
    for (const CubeMapSample& sample : record->samples) {
        const float dx = sample.position.x - point.x;
        const float dy = sample.position.y - point.y;
        const float dz = sample.position.z - point.z;
        const float sq = dx * dx + dy * dy + dz * dz;
        // The null test takes the first sample unconditionally. Squared distances order samples
        // just as true ones do, so no root is needed.
        if (!best || sq < bestSq) {
            best = &sample;
            bestSq = sq;
        }
    }
    return best->texture;
}

HHandle CubeMapGetDefault(CubeMapData* record, uint32_t selector) {
    if (!record || selector != 1 || !record->samples.Count())
        return nullptr;
    const CubeMapSample& first = record->samples[0];
    if (!(first.flags & CUBE_MAP_FLAG_DEFAULT) || !first.texture)
        return nullptr;
    return HandleDuplicate(first.texture);
}

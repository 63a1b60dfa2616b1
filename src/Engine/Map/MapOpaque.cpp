/*
 * Keeps a chunk's payload as a private copy and notes the chunk type of each object destroyed, up
 * to a fixed limit. The log is shared by all objects until it is reset.
 */
#include "Engine/Map/MapOpaque.h"

#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t MAP_OPAQUE_DESTROYED_MAX = 64;
uint32_t s_mapOpaqueDestroyed[MAP_OPAQUE_DESTROYED_MAX];
uint32_t s_mapOpaqueDestroyedCount;

} // namespace

MapOpaque* MapOpaqueCreate(uint32_t chunkType) {
    // Zeroed memory gives an empty object its null data and zero size.
    auto* object = static_cast<MapOpaque*>(MemAlloc(sizeof(MapOpaque), MEM_FLAG_ZERO));
    object->chunkType = chunkType;
    return object;
}

MapOpaque* MapOpaqueImport(uint32_t chunkType, uint32_t bytes, const void* data) {
    MapOpaque* object = MapOpaqueCreate(chunkType);
    if (data && bytes) {
        object->data = static_cast<uint8_t*>(MemDup(data, bytes));
        object->bytes = bytes;
    }
    return object;
}

void MapOpaqueDestroy(MapOpaque* object) {
    if (!object)
        return;
    // Once 64 types are noted, later ones are left out of the log, but their objects are still
    // freed.
    if (s_mapOpaqueDestroyedCount < MAP_OPAQUE_DESTROYED_MAX)
        s_mapOpaqueDestroyed[s_mapOpaqueDestroyedCount++] = object->chunkType;
    MemFree(object->data);
    MemFree(object);
}

uint32_t MapOpaqueGetDestroyed(const uint32_t** chunkTypes) {
    *chunkTypes = s_mapOpaqueDestroyed;
    return s_mapOpaqueDestroyedCount;
}

void MapOpaqueResetDestroyed() {
    s_mapOpaqueDestroyedCount = 0;
}

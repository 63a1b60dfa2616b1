#include "Engine/Map/MapOpaque.h"

#include "Base/Rtl/Mem.h"

MapOpaque* MapOpaqueCreate(uint32_t chunkType) {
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
    MemFree(object->data);
    MemFree(object);
}

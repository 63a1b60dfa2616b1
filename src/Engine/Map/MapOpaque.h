// Stand-in object of a map module whose code has not come yet: it keeps its chunk's
// payload as it came, so a map loads, converts and destroys with every chunk in place.
// Each module's own code replaces its rows of the chunk table.
#pragma once

#include <cstdint>

struct MapOpaque {
    uint32_t chunkType;
    uint32_t bytes;
    uint8_t* data; // a copy; null when empty
};

MapOpaque* MapOpaqueCreate(uint32_t chunkType);
// Null data gives an empty object.
MapOpaque* MapOpaqueImport(uint32_t chunkType, uint32_t bytes, const void* data);
void MapOpaqueDestroy(MapOpaque* object);

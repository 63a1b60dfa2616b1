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

// The chunk types of the stand-ins destroyed since the last reset, in order (the
// first 64), so the order in which a map or a bloat state is torn down can be read.
uint32_t MapOpaqueGetDestroyed(const uint32_t** chunkTypes);
void MapOpaqueResetDestroyed();

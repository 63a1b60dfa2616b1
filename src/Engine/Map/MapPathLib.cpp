// The facade's questions handed to the library wrapper of the current map.
#include "Engine/Map/MapPathLib.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Path/PeApi.h"

namespace {

bool IMapPathLibHasMesh(MapData* map) {
    return PeHasMesh(map->pathEngine);
}

bool IMapPathLibAltitude(MapData* map, const MapPoint& point, float* altitude) {
    return PeQueryAltitude(map->pathEngine, point, altitude);
}

// The facade's paths are corner to corner, as the planes give them.
void IMapPathLibPath(MapData* map, const PathPoint& from, const PathPoint& to, float,
                     uint32_t maxCount, uint32_t* count, PathPoint* points) {
    PeFindPath(map->pathEngine, from, to, false, maxCount, count, points);
}

void IMapPathLibWalk(MapData* map, const PathPoint& from, const Coord2f& vector, bool stop,
                     uint32_t maxCount, uint32_t* count, PathPoint* points) {
    PeWalk(map->pathEngine, from, vector, stop, maxCount, count, points);
}

const MapPathLibQueries s_mapPathLib = {IMapPathLibHasMesh, IMapPathLibAltitude, IMapPathLibPath,
                                        IMapPathLibWalk};

} // namespace

void MapPathLibInstall() {
    g_mapPathLib = &s_mapPathLib;
}

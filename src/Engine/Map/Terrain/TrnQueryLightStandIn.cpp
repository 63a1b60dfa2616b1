// Stand-in until the light textures exist: no light texture, so never full alpha.
// Goes when the light-texture query is built.
#include "Engine/Map/Terrain/TrnQuery.h"

bool TrnQueryLightAlphaIsFull(const TrnTerrain*, const Coord2f&) {
    return false;
}

// The map's environment cube for the player models' cube slot; null without a map or a
// flagged cube map, and the default cube file is used.
#include "Engine/Map/Map.h"
#include "Kv/Composite/CpsInt.h"

HGrTexture ICompositeMapCube() {
    return MapGetCubeMapDefault(1);
}

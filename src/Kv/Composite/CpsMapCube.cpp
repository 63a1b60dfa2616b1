// The map's environment cube for the player models' cube slot. The map facade does not
// answer it yet: no map cube, so the default cube file is used.
#include "Kv/Composite/CpsInt.h"

HGrTexture ICompositeMapCube() {
    return nullptr;
}

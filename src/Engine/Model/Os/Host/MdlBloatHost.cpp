// The host build has no file layer: the bloat has nowhere to write unless a store is set.
#include "Engine/Model/MdlBloat.h"

const MdlBloatStore* IMdlBloatPlatformStore() {
    return nullptr;
}

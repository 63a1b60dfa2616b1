// No file layer off Windows: cluster files come from the record cache alone.
#include "Engine/Model/MdlCluster.h"

HFile IMdlClusterOpen(const char16_t*) {
    return nullptr;
}
